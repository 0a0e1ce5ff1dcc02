// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "expectedmessages.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

namespace {
QString sqliteConnection(const QString &path, const QString &extra = QString())
{
    return QStringLiteral("Provider=SQLite;Data Source=\"%1\";Jet OLEDB:Engine Type=5;Extended Properties=\"\"%2")
        .arg(path, extra);
}
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectionString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("plain") << "Provider=SQLite;Data Source=a.db" << QStringList{"Provider=SQLite", "Data Source=a.db"};
        QTest::newRow("empty value") << "Extended Properties=\"\";Mode=Read" << QStringList{"Extended Properties=", "Mode=Read"};
        QTest::newRow("quoted separator") << "Data Source=\"/tmp/a;b.db\"" << QStringList{"Data Source=/tmp/a;b.db"};
        QTest::newRow("doubled quote") << "Data Source=\"say \"\"hi\"\"\"" << QStringList{"Data Source=say \"hi\""};
        QTest::newRow("apostrophe in key") << "Jet OLEDB:Don't Copy Locale on Compact=False"
                                           << QStringList{"Jet OLEDB:Don't Copy Locale on Compact=False"};
        QTest::newRow("trailing separator") << "A=1;;B=2;" << QStringList{"A=1", "B=2"};
    }
    void connectionString()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pairs);
        QStringList got;
        for (const auto &[k, v] : parseConnectionString(text))
            got << k + QLatin1Char('=') + v;
        QCOMPARE(got, pairs);
    }

    // What the writer gives, the parser reads back unchanged.
    void connectionStringRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "/tmp/a.db";
        QTest::newRow("separator") << "/tmp/clients;2024.db";
        QTest::newRow("double quotes") << "/tmp/\"a\".db";
        QTest::newRow("both") << "clients;2024 \"a\".db";
        QTest::newRow("spaces at the ends") << "  a.db ";
        QTest::newRow("empty") << "";
        QTest::newRow("equals") << "a=b.db";
        QTest::newRow("only a quote") << "\"";
        QTest::newRow("only spaces") << "   ";
        QTest::newRow("tabs at the ends") << "\ta.db\t";
        QTest::newRow("separators at the ends") << ";a.db;";
        QTest::newRow("quoted at both ends") << "\"a.db\"";
    }
    void connectionStringRoundTrip()
    {
        QFETCH(QString, value);
        const QList<QPair<QString, QString>> pairs{{QStringLiteral("Provider"), QStringLiteral("SQLite")},
                                                  {QStringLiteral("Data Source"), value},
                                                  {QStringLiteral("Mode"), QStringLiteral("Share Deny None")}};
        QCOMPARE(parseConnectionString(formatConnectionString(pairs)), pairs);
    }

    void badConnectionString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no equals") << "Provider";
        QTest::newRow("unterminated quote") << "Data Source=\"abc";
        QTest::newRow("empty key") << "=x";
    }
    void badConnectionString()
    {
        QFETCH(QString, text);
        TADOConnection c;
        c.setConnectionString(text);
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!c.Connected());
    }

    void unknownProvider()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path);
        try {
            c.Open();
            QFAIL("an unknown provider connected");
        } catch (const EOleException &e) {
            QVERIFY(e.message().contains(QLatin1String("Microsoft.Jet.OLEDB.4.0")));
        }
    }

    void missingFileIsNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("absent.db"));
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!QFile::exists(path));
    }

    void notADatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        try {
            c.Open();
            QFAIL("a text file opened as a database");
        } catch (const EOleException &e) {
            QVERIFY2(e.message().contains(QLatin1String("not a database")), qPrintable(e.message()));
        }
    }

    void readOnlyMode()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path, QStringLiteral(";Mode=Read")));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("DELETE FROM customer");
        QVERIFY_THROWS_EXCEPTION(EOleException, q.ExecSQL());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    void fieldTypes_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("type");
        QTest::newRow("TEXT") << "TEXT" << "'a'" << int(ftWideString);
        QTest::newRow("VARCHAR(30)") << "VARCHAR(30)" << "'a'" << int(ftWideString);
        QTest::newRow("NVARCHAR") << "NVARCHAR" << "'a'" << int(ftWideString);
        QTest::newRow("CHAR") << "CHAR" << "'a'" << int(ftWideString);
        QTest::newRow("CLOB") << "CLOB" << "'a'" << int(ftWideString);
        QTest::newRow("INTEGER") << "INTEGER" << "1" << int(ftInteger);
        QTest::newRow("SMALLINT") << "SMALLINT" << "1" << int(ftSmallint);
        QTest::newRow("BIGINT") << "BIGINT" << "1" << int(ftLargeint);
        QTest::newRow("NUMERIC") << "NUMERIC" << "1.5" << int(ftFloat);
        QTest::newRow("REAL") << "REAL" << "1.5" << int(ftFloat);
        QTest::newRow("BLOB") << "BLOB" << "x'00'" << int(ftBlob);
        QTest::newRow("no type, text value") << "" << "'a'" << int(ftWideString);
        QTest::newRow("no type, integer value") << "" << "1" << int(ftLargeint);
        QTest::newRow("no type, real value") << "" << "1.5" << int(ftFloat);
    }
    void fieldTypes()
    {
        QFETCH(QString, declared);
        QFETCH(QString, value);
        QFETCH(int, type);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.db"));
        execOnFile(path, QStringLiteral("CREATE TABLE t (c %1); INSERT INTO t VALUES (%2);").arg(declared, value));
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT c FROM t");
        q.Open();
        QCOMPARE(int(q.FieldByName(QStringLiteral("C"))->DataType()), type);
    }

    void snapshotAndFields()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setName(QStringLiteral("Q"));
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT * FROM customer") << QStringLiteral("order by custNo");
        q.Open();
        QCOMPARE(q.RecordCount(), 5);
        QCOMPARE(q.FieldByName(QStringLiteral("custno"))->AsInteger(), 1);
        QCOMPARE(q.FieldByName(QStringLiteral("ANNÉE"))->AsInteger(), 1990);
        q.Last();
        QCOMPARE(q.Fields(0)->AsInteger(), 7);
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Émilie"));
        QVERIFY(q.Eof());
        // A static snapshot: rows written later do not show until the query reopens.
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (8, 'Neuf')"));
        QCOMPARE(q.RecordCount(), 5);
        q.Close();
        q.Open();
        QCOMPARE(q.RecordCount(), 6);
    }

    // What the engine says it can do is what it does: a snapshot of its own
    // only where the file lets a read go on beside writes.
    void featuresOfTheFile_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("snapshots");
        QTest::newRow("rollback journal") << "DELETE" << false;
        QTest::newRow("WAL") << "WAL" << true;
    }
    void featuresOfTheFile()
    {
        QFETCH(QString, journal);
        QFETCH(bool, snapshots);
        QTemporaryDir dir;
        const QString path = createCustomerFile(dir, sampleCustomers());
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        db::Engine &engine = c.engine();
        const db::Features can = engine.features();
        QCOMPARE(can.snapshotReads, snapshots);
        QVERIFY(can.keyedReads);
        if (can.snapshotReads)
            QVERIFY(engine.prepareSnapshot(QStringLiteral("SELECT * FROM customer")));
        // Rows read by key where the table has rowids, not through a view.
        execOnFile(path, QStringLiteral("CREATE VIEW lyon AS SELECT * FROM customer WHERE Ville = 'Lyon'"));
        QVERIFY(engine.prepareKeyed(QStringLiteral("SELECT * FROM customer ORDER BY Nom")));
        QVERIFY(!engine.prepareKeyed(QStringLiteral("SELECT * FROM lyon")));
    }

    // On a WAL file the rows come from a snapshot as they are asked for, and
    // the count from the same snapshot, whatever the read: a write made since
    // shows in neither.
    void countsInTheSnapshot_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("a query") << "SELECT * FROM customer WHERE CustNo > 20";
        // No subquery can hold it: counted by stepping it.
        QTest::newRow("explain") << "EXPLAIN SELECT Nom FROM customer WHERE Ville = 'Lyon' UNION SELECT Ville FROM "
                                    "customer WHERE Nom LIKE 'D%' UNION SELECT societe FROM customer ORDER BY 1";
    }
    void countsInTheSnapshot()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, 300);
        const int rows = int(queryFile(path, sql).size());
        QVERIFY2(rows > 128, "fewer rows than the open reads at once");
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << sql;
        q.Open();
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom, Ville) VALUES (301, 'Dupré', 'Lyon')"));
        QCOMPARE(q.RecordCount(), rows);
        int read = 0;
        for (q.First(); !q.Eof(); q.Next())
            ++read;
        QCOMPARE(read, rows);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows returned") << "DELETE FROM customer WHERE 0" << "CommandText ne renvoie pas un ensemble de résultats";
        QTest::newRow("engine message") << "SELECT * FROM nowhere" << testsupport::expected::sqliteNoTable("nowhere");
        QTest::newRow("two statements") << "SELECT 1; DELETE FROM customer" << "Une seule instruction SQL est admise à la fois";
    }
    void errors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << sql;
        try {
            q.Open();
            QFAIL("the query opened");
        } catch (const EOleException &e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(!q.Active());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    void closedDataSet()
    {
        TADOQuery q;
        q.setName(QStringLiteral("ADOQuery1"));
        try {
            q.RecordCount();
            QFAIL("a closed dataset counted");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("ADOQuery1: Impossible d'effectuer cette opération sur un ensemble de données fermé"));
        }
    }

    // Writes through the dataset reach the file, located by primary key or, without one, by all values.
    void writesThroughDataSet_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("primary key") << true;
        QTest::newRow("no key") << false;
    }
    void writesThroughDataSet()
    {
        QFETCH(bool, withKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.db"));
        execOnFile(path, QStringLiteral("CREATE TABLE customer (CustNo INTEGER %1, Nom TEXT);"
                                        "INSERT INTO customer VALUES (1, 'Un'), (2, 'Deux');")
                             .arg(withKey ? QStringLiteral("PRIMARY KEY") : QString()));
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT * FROM customer ORDER BY CustNo");
        q.Open();
        QSignalSpy events(&q, &TDataSet::dataEvent);

        q.Edit();
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("O'Un"));
        q.Post();
        q.Append();
        q.FieldByName(QStringLiteral("CustNo"))->setValue(3);
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Trois"));
        q.Post();
        q.setRecNo(2);
        q.Delete();
        QCOMPARE(queryFile(path, QStringLiteral("SELECT * FROM customer ORDER BY CustNo")),
                 (QStringList{"1|O'Un", "3|Trois"}));
        QCOMPARE(q.RecordCount(), 2);
        QVERIFY(!events.isEmpty());

        // A row gone from the file is reported, and the edit is kept.
        execOnFile(path, QStringLiteral("DELETE FROM customer WHERE CustNo = 3"));
        q.Last();
        q.Edit();
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Perdu ?"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Post());
        QCOMPARE(q.State(), dsEdit);
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Perdu ?"));
        q.Cancel();
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Trois"));
    }

    void refusedInsertKeepsValues()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT CustNo, Nom FROM customer");
        q.Open();
        q.Insert();
        q.Fields(0)->setValue(1); // taken
        q.Fields(1)->setValue(QStringLiteral("Doublon"));
        try {
            q.Post();
            QFAIL("a duplicate key was posted");
        } catch (const EOleException &e) {
            QVERIFY2(e.message().contains(QLatin1String("UNIQUE")), qPrintable(e.message()));
        }
        QCOMPARE(q.State(), dsInsert);
        QCOMPARE(q.Fields(1)->AsString(), QStringLiteral("Doublon"));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // The data source tells its controls of activation, moves and edits, not of closing.
    void dataSourceNotifications()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(sqliteConnection(path));
        auto *q = new TADOQuery;
        q->setConnection(&c);
        q->SQL() << QStringLiteral("SELECT * FROM customer");
        TDataSource source;
        QSignalSpy changes(&source, &TDataSource::DataChange);
        source.setDataSet(q);
        QCOMPARE(changes.size(), 0); // closed dataset
        q->Open();
        QCOMPARE(changes.size(), 1);
        q->Next();
        QCOMPARE(changes.size(), 2);
        q->Close();
        QCOMPARE(changes.size(), 2);
        q->Open();
        source.setDataSet(nullptr);
        source.setDataSet(q);
        QCOMPARE(changes.size(), 4); // opened, then assigned while open
        delete q;
        QCOMPARE(source.DataSet(), nullptr);
    }
};

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
