// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Names on the server as other programs leave them: a table spelled with
// capitals, two tables whose names differ only in case, a column spelled
// otherwise in another table, a table shadowed by the search path. The grid
// and the record form must reach the same table, or refuse, naming the tables.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "main.h"
#include "serverdatabase.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/exceptions.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "useractions.h"

#include <QRegularExpression>
#include <QTest>

using namespace testsupport;
using namespace browsedriver;

namespace {
// The schema a location of server::createDatabase() works in.
QString schemaOf(const QString &location)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("search_path=([^,;]+)")).match(location);
    return m.captured(1);
}

QString count(const QString &location, const QString &table)
{
    return queryFile(location, QStringLiteral("SELECT count(*) FROM %1").arg(table)).value(0);
}

// The browse window and the hidden record form, as the program makes them.
// The grid's titles, then its rows, each row's cells joined by '|', once
// sql is opened on the grid's query.
QStringList gridAfter(TDBGrid *grid, const QString &sql)
{
    TADOQuery *q = QueryOfGrid(grid);
    q->Close();
    q->SQL() = QStringList{sql};
    q->Open();
    QAbstractItemModel *m = grid->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    QStringList titles, lines;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    lines << titles.join(QLatin1Char('|'));
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->data(m->index(r, c)).toString();
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

struct Windows {
    explicit Windows(const QString &location) : browse(std::make_unique<TForm1>(location)), hidden(std::make_unique<TmainFormulaire>())
    {
        mainFormulaire = hidden.get();
        browse->show();
    }
    ~Windows()
    {
        hidden.reset();
        browse.reset();
    }
    std::unique_ptr<TForm1> browse;
    std::unique_ptr<TmainFormulaire> hidden;
};
} // namespace

class TestPostgresNames : public ServerFixture
{
    Q_OBJECT
private Q_SLOTS:
    // "Customer", made with quotes by another program: read, ordered and added to.
    void tableWithCapitals()
    {
        QTemporaryDir dir;
        const QString location = createEmptyDatabase(dir);
        createCustomerTable(location, sampleCustomers());
        execOnFile(location, QStringLiteral("ALTER TABLE customer RENAME TO \"Customer\""));
        DialogRecorder dialogs;
        Windows w(location);
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 5);
        clickTitle(w.browse->DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(columnTexts(w.browse->DBGrid1(), QStringLiteral("Nom")),
                 (QStringList{"d'Artagnan", "Dupont", "Durand", "Émilie", "Martin"}));

        QPointer<TmainFormulaire> form = startCustomer(QStringLiteral("Ici"));
        QVERIFY(form);
        QCOMPARE(textOf(form, QStringLiteral("custNo")), QStringLiteral("8"));
        QCOMPARE(apply(form, dialogs), QStringList());
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe FROM \"Customer\" WHERE \"CustNo\" = 8")), QStringList{"Ici"});
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 6);
        QCOMPARE(errorTexts(dialogs), QStringList());
    }

    // customer and "Customer" side by side: which one is meant cannot be told.
    void twoTablesOneName()
    {
        QTemporaryDir dir;
        const QString location = createEmptyDatabase(dir);
        createCustomerTable(location, sampleCustomers());
        execOnFile(location, QStringLiteral("CREATE TABLE \"Customer\" (LIKE customer INCLUDING ALL);"
                                            "INSERT INTO \"Customer\" SELECT * FROM \"customer\" WHERE \"CustNo\" < 3"));
        const QString refusal = QStringLiteral("Le nom « %1 » désigne plusieurs tables du serveur : %2.\"Customer\", %2.customer. "
                                               "Rien n'y est lu ni écrit tant qu'une seule table porte ce nom.");
        const QString schema = schemaOf(location);
        DialogRecorder dialogs;
        Windows w(location);
        QCOMPARE(errorTexts(dialogs), QStringList{refusal.arg(QStringLiteral("customer"), schema)});
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 0);

        const qsizetype before = dialogs.shown().size();
        QPointer<TmainFormulaire> form = startCustomer(QStringLiteral("Ici"));
        QVERIFY(form);
        QCOMPARE(errorTexts(dialogs, before), QStringList{QStringLiteral("Impossible de lire le plus grand numéro de client.")});
        QCOMPARE(apply(form, dialogs).size(), 1);
        QCOMPARE(textOf(form, QStringLiteral("societe")), QStringLiteral("Ici"));
        // The record form's INSERT, had it a number, is refused the same way.
        QString error;
        QVERIFY(!ExecuteSql(w.browse->ADOConnection1, QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (8,'Ici','')"), &error));
        QCOMPARE(error + QLatin1Char('.'), refusal.arg(QStringLiteral("CUSTOMER"), schema));
        QCOMPARE(count(location, QStringLiteral("\"customer\"")), QStringLiteral("5"));
        QCOMPARE(count(location, QStringLiteral("\"Customer\"")), QStringLiteral("2"));
    }

    // "VILLE" in another table of the search path has nothing to do with customer's "Ville".
    void columnSpelledOtherwiseElsewhere()
    {
        QTemporaryDir dir;
        const QString location = createEmptyDatabase(dir);
        createCustomerTable(location, sampleCustomers());
        execOnFile(location, QStringLiteral("CREATE TABLE villes (\"VILLE\" text, \"NOM\" text);"
                                            "INSERT INTO villes VALUES ('Paris', 'x')"));
        DialogRecorder dialogs;
        Windows w(location);
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 5);
        clickTitle(w.browse->DBGrid1(), QStringLiteral("Ville"));
        QCOMPARE(columnTexts(w.browse->DBGrid1(), QStringLiteral("Ville")),
                 (QStringList{"Lyon", "Marseille", "Paris", "Paris", "Saint-Étienne"}));
        clickTitle(w.browse->DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 5);
        QCOMPARE(errorTexts(dialogs), QStringList());
    }

    // The first schema of the search path that has the name decides, for reading and writing alike.
    void shadowedBySearchPath()
    {
        QTemporaryDir dir;
        const QString first = createEmptyDatabase(dir);
        const QString second = createEmptyDatabase(dir);
        createCustomerTable(second, sampleCustomers().mid(0, 2));
        createCustomerTable(first, sampleCustomers());
        execOnFile(first, QStringLiteral("ALTER TABLE customer RENAME TO \"Customer\""));
        QString both = first;
        both.replace(QStringLiteral("search_path=%1,").arg(schemaOf(first)),
                     QStringLiteral("search_path=%1,%2,").arg(schemaOf(first), schemaOf(second)));
        QVERIFY(both != first);

        DialogRecorder dialogs;
        Windows w(both);
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 5);
        QPointer<TmainFormulaire> form = startCustomer(QStringLiteral("Ici"));
        QVERIFY(form);
        QCOMPARE(textOf(form, QStringLiteral("custNo")), QStringLiteral("8"));
        QCOMPARE(apply(form, dialogs), QStringList());
        QCOMPARE(count(first, QStringLiteral("\"Customer\"")), QStringLiteral("6"));
        QCOMPARE(count(second, QStringLiteral("customer")), QStringLiteral("2"));
        QCOMPARE(w.browse->DBGrid1()->model()->rowCount(), 6);
    }

    // Statements with joins, aliases and qualified names opened on the grid:
    // the server shows the titles and rows the file shows for the same rows.
    void joinsAsOnTheFile_data()
    {
        QTest::addColumn<QString>("sql"); // %1: the table's schema ("main" in the file)
        QTest::newRow("join, ON without brackets")
            << "SELECT customer.* FROM customer JOIN customer AS other ON other.CustNo = customer.CustNo + 1 "
               "order by customer.CustNo";
        QTest::newRow("left join, aliases without AS")
            << "SELECT c.Nom, o.Ville FROM customer c LEFT JOIN customer o ON o.CustNo = c.CustNo + 2 ORDER BY c.CustNo";
        QTest::newRow("USING") << "SELECT customer.Nom, other.Ville FROM customer JOIN customer other USING (CustNo) "
                                  "ORDER BY CustNo DESC";
        QTest::newRow("subquery in ON")
            << "SELECT customer.CustNo, other.Nom FROM customer JOIN customer AS other "
               "ON other.CustNo = (SELECT max(x.CustNo) FROM customer x WHERE x.Ville = customer.Ville) ORDER BY customer.CustNo";
        QTest::newRow("alias named like a column")
            << "SELECT Nom.CustNo, Nom.Ville FROM customer AS Nom WHERE Nom.CustNo > 2 ORDER BY Nom.CustNo";
        QTest::newRow("schema.table.column")
            << "SELECT %1.customer.Nom, %1.customer.CustNo FROM %1.customer ORDER BY %1.customer.CustNo";
        QTest::newRow("aliases the statement gives")
            << "SELECT Nom AS ville, Ville AS ort FROM customer ORDER BY CustNo";
    }
    void joinsAsOnTheFile()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        const QString file = createCustomerFile(dir, sampleCustomers(), QStringLiteral("file.db"));
        DialogRecorder dialogs;
        QStringList onFile, onServer;
        {
            Windows w(file);
            onFile = gridAfter(w.browse->DBGrid1(), sql.arg(QStringLiteral("main")));
        }
        {
            Windows w(location);
            onServer = gridAfter(w.browse->DBGrid1(), sql.arg(schemaOf(location)));
        }
        QVERIFY2(onFile.size() > 2, qPrintable(onFile.join(QLatin1Char('\n'))));
        QCOMPARE(onServer, onFile);
        QCOMPARE(errorTexts(dialogs), QStringList());
    }

    // A column no table has, after an alias: the message names it as the server does.
    void missingColumnNamed()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        Windows w(location);
        const QStringList before = gridAfter(w.browse->DBGrid1(), QStringLiteral("SELECT * FROM customer ORDER BY CustNo"));
        QString message;
        try {
            gridAfter(w.browse->DBGrid1(), QStringLiteral("SELECT customer.* FROM customer JOIN customer AS other "
                                                          "ON other.CustNom = customer.CustNo"));
        } catch (const EOleException &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(expected::frenchNoColumn(QStringLiteral("custnom")) + QStringLiteral(" (PostgreSQL : ")),
                 qPrintable(message));
        QCOMPARE(gridAfter(w.browse->DBGrid1(), QStringLiteral("SELECT * FROM customer ORDER BY CustNo")), before);
    }
};

QTEST_MAIN(TestPostgresNames)
#include "tst_postgres_names.moc"
