// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A filter whose text holds a word or a mark of SQL ("group", "join", a
// comma...) on a table of 24,000 rows, in a rollback-journal file or on the
// server: the rows are still read by key as they are shown, not the whole
// result before the first screen; and the grid shows the statement's rows.
// Where the word is the statement's own code, the rows are right too.

#include "ADOSqlExecute.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace testsupport;
using namespace browsedriver;

namespace {

constexpr int tableRows = 24000;

// Each word in half of the names, each name once: "Dupont, Jean 100001",
// "Martin 100002 Groupe", ..., "Martin 100046 Groupe Joinville Distinction
// Fortin". Every order (the file's French one, the server's) agrees on them.
QString fillTable()
{
    const QString names = QStringLiteral(
        "CASE i % 2 WHEN 1 THEN 'Dupont, Jean ' ELSE 'Martin ' END || (100000 + i)"
        " || CASE (i / 2) % 2 WHEN 1 THEN ' Groupe' ELSE '' END"
        " || CASE (i / 4) % 2 WHEN 1 THEN ' Joinville' ELSE '' END"
        " || CASE (i / 8) % 2 WHEN 1 THEN ' Distinction' ELSE '' END"
        " || CASE (i / 16) % 2 WHEN 1 THEN ' de la Réunion' ELSE '' END"
        " || CASE (i / 32) % 2 WHEN 1 THEN ' Fortin' ELSE '' END");
    const QString insert = QStringLiteral(
        "INSERT INTO customer (CustNo, \"Année\", Ville, Nom, societe, Adresse) "
        "SELECT i, 1950 + i % 70, CASE i % 3 WHEN 0 THEN 'Paris' WHEN 1 THEN 'Lyon' ELSE 'Brest' END, %1, "
        "'Société ' || i, i || ' rue Neuve' ").arg(names);
    if (databasesOnServer())
        return insert + QStringLiteral("FROM generate_series(1, %1) AS i; ANALYZE customer").arg(tableRows);
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(tableRows)
        + insert + QStringLiteral("FROM n");
}

// More rows than this in memory: the result was read whole when it opened.
constexpr int readByKey = 1000;
// A result this small may be read whole at open on the server: more rows
// than this tell the two roads apart there.
constexpr int smallResult = 10000;

// A column's texts once every row is drawn: rows whose keys are still being
// listed show when they come, so wait for them as the window does.
QStringList drawnTexts(TDBGrid *grid, const QString &title)
{
    QAbstractItemModel *m = grid->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    const TDataSet *d = QueryOfGrid(grid);
    for (int r = 0; d && r < m->rowCount(); r += 64)
        (void)d->cellValue(r, 0);
    return columnTexts(grid, title);
}

} // namespace

class TestFilterWords : public DatabaseFixture
{
    Q_OBJECT
public:
    TestFilterWords() : DatabaseFixture(noDatabase) {}

private Q_SLOTS:
    void initTestCase()
    {
        // Made once: no test writes. A file in SQLite's default journal mode.
        location = createCustomerDatabase(dir, {});
        execOnFile(location, fillTable());
        if (!databasesOnServer())
            QCOMPARE(queryFile(location, QStringLiteral("PRAGMA journal_mode")), QStringList{"delete"});
    }

    // "Contient" on Nom, a word typed key by key: the first screen is read
    // by key, and the grid ends up with every row of the memo's statement.
    void typedWordReadByKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a comma") << "Dupont, Jean";
        QTest::newRow("group") << "group";
        QTest::newRow("join") << "join";
        QTest::newRow("distinct") << "distinct";
        QTest::newRow("union") << "union";
        QTest::newRow("for") << "for";
    }
    void typedWordReadByKey()
    {
        QFETCH(QString, typed);
        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(3);
        typeText(form.filtre(), typed);

        const QString sql = QStringLiteral("SELECT * FROM customer WHERE Nom LIKE '%") + typed + QStringLiteral("%' order by Nom");
        QCOMPARE(form.Memo1()->toPlainText(), sql + QLatin1Char('\n'));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q && q->Active());
        QVERIFY2(q->rowsInMemory() < readByKey, qPrintable(QString::number(q->rowsInMemory())));

        QStringList expected;
        for (const QString &row : queryFile(location, sql))
            expected << row.section(QLatin1Char('|'), 3, 3);
        QVERIFY(expected.size() > smallResult && expected.size() < tableRows);
        QCOMPARE(q->RecordCount(), expected.size());
        QCOMPARE(drawnTexts(form.DBGrid1(), QStringLiteral("Nom")), expected);
        QVERIFY(dialogs.shown().isEmpty());
    }

    // Statements opened on the grid: words in literals, comments and quoted
    // names are read by key; real joins, unions and limits read right rows.
    void statementWords_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("a comma in a literal") << "SELECT * FROM customer WHERE Nom LIKE '%Dupont, Jean%' order by CustNo" << true;
        QTest::newRow("join in a literal") << "SELECT * FROM customer WHERE Nom LIKE '%join%' order by CustNo DESC" << true;
        QTest::newRow("words in comments")
            << "SELECT * FROM customer -- group, join\nWHERE Nom LIKE '%Groupe%' /* union */ order by CustNo" << true;
        QTest::newRow("a quoted table")
            << "SELECT * FROM \"customer\" WHERE \"Nom\" LIKE '%for%' order by \"CustNo\"" << true;
        if (!databasesOnServer())
            QTest::newRow("a bracketed table") << "SELECT * FROM [customer] WHERE Nom LIKE '%union%' order by CustNo" << true;
        QTest::newRow("a join")
            << "SELECT customer.* FROM customer JOIN customer AS other ON (other.CustNo = customer.CustNo + 1) "
               "WHERE other.Nom LIKE '%Groupe Joinville%' order by customer.CustNo" << false;
        QTest::newRow("a comma-join")
            << "SELECT customer.* FROM customer, customer AS other WHERE other.CustNo = customer.CustNo - 1 "
               "AND other.Nom LIKE '%Réunion Fortin%' order by customer.CustNo" << false;
        QTest::newRow("a union")
            << "SELECT * FROM customer WHERE Nom LIKE '%Groupe Joinville Distinction%' "
               "UNION SELECT * FROM customer WHERE Nom LIKE '%Réunion Fortin%' "
               "order by CustNo" << false;
        QTest::newRow("a grouping")
            << "SELECT * FROM customer WHERE Nom LIKE '%Groupe Joinville%' GROUP BY CustNo order by CustNo" << false;
        if (databasesOnServer())
            QTest::newRow("rows locked") << "SELECT * FROM customer WHERE Nom LIKE '%Fortin%' order by CustNo FOR SHARE" << false;
        QTest::newRow("a limit") << "SELECT * FROM customer WHERE Nom LIKE '%Réunion%' order by CustNo LIMIT 500" << false;
    }
    void statementWords()
    {
        QFETCH(QString, sql);
        QFETCH(bool, byKey);
        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q);
        q->Close();
        q->SQL() = QStringList{sql};
        q->Open();
        QVERIFY(q->Active());
        if (byKey)
            QVERIFY2(q->rowsInMemory() < readByKey, qPrintable(QString::number(q->rowsInMemory())));

        QStringList expected;
        for (const QString &row : queryFile(location, sql))
            expected << row.section(QLatin1Char('|'), 0, 0);
        QVERIFY(expected.size() > 100);
        QCOMPARE(q->RecordCount(), expected.size());
        QCOMPARE(drawnTexts(form.DBGrid1(), QStringLiteral("CustNo")), expected);
        QVERIFY(dialogs.shown().isEmpty());
    }

private:
    QString location;
};

QTEST_MAIN(TestFilterWords)
#include "tst_filterwords.moc"
