// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The data components on each engine: the connection string, opening,
// reading, the field types, the messages of refused statements, and writes
// through a dataset. The suite runs once on files and once on the server.

#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "expectedmessages.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace testsupport;

namespace {
// The connection string for a database of the run: a file's as the program
// writes it, or the server location as it stands; extra goes at the end.
QString connectionFor(const QString &location, const QString &extra = QString())
{
    if (databasesOnServer())
        return location + extra;
    // Neither form adds a separator before extra, so it must bring its own, as ";Mode=Read" does.
    return QStringLiteral("Provider=SQLite;Data Source=\"%1\";Jet OLEDB:Engine Type=5;Extended Properties=\"\"%2")
        .arg(location, extra);
}
} // namespace

// Exercises connection strings, TADOConnection, TADOQuery with its fields, and TDataSource against
// real databases. A typical test creates a database in a temporary folder, acts through the
// components, then reads the outcome with queryFile, by location and not through the connection
// under test, so that it sees what really reached the database. databasesOnServer() tells which
// engine the run uses: tests that make sense on one engine skip on the other, and shared tests
// pick the expected messages by it.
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
        // A ";" within quotes belongs to the value; a plain split would cut the path to /tmp/a.
        QTest::newRow("quoted separator") << "Data Source=\"/tmp/a;b.db\"" << QStringList{"Data Source=/tmp/a;b.db"};
        // Within quotes a doubled quote stands for one, so "say ""hi""" reads as say "hi".
        QTest::newRow("doubled quote") << "Data Source=\"say \"\"hi\"\"\"" << QStringList{"Data Source=say \"hi\""};
        // An apostrophe does not open a quoted value; if it did, the rest of the string would be
        // swallowed.
        QTest::newRow("apostrophe in key") << "Jet OLEDB:Don't Copy Locale on Compact=False"
                                           << QStringList{"Jet OLEDB:Don't Copy Locale on Compact=False"};
        // Empty pieces are dropped: splitting this text at ";" gives four pieces, of which two are
        // pairs.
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
        // Written bare, this value would be split in two. The rows below hold other characters
        // that need quoting to survive, such as quotes and spaces at the ends.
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
        // The value stands between two other pairs, so quoting that ends too early or too late
        // would damage Mode as well.
        const QList<QPair<QString, QString>> pairs{{QStringLiteral("Provider"), QStringLiteral("SQLite")},
                                                  {QStringLiteral("Data Source"), value},
                                                  {QStringLiteral("Mode"), QStringLiteral("Share Deny None")}};
        QCOMPARE(parseConnectionString(formatConnectionString(pairs)), pairs);
    }

    // Three malformed texts: a piece without "=", a quote that is not closed, and a pair whose key
    // is empty.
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
        // setConnectionString takes the text without complaint; the error comes when the
        // connection is opened.
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!c.Connected());
    }

    void unknownProvider()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        QString text = connectionFor(path);
        // Replaces just the first pair, up to its ";". The rest still leads to a database that
        // exists, so the provider is the one thing left to refuse.
        text.replace(QRegularExpression(QStringLiteral("^Provider=[^;]*")), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0"));
        c.setConnectionString(text);
        try {
            c.Open();
            QFAIL("an unknown provider connected");
        } catch (const EOleException &e) {
            // The message has to name the provider it did not know.
            QVERIFY(e.message().contains(QLatin1String("Microsoft.Jet.OLEDB.4.0")));
        }
    }

    void missingFileIsNotCreated()
    {
        if (databasesOnServer())
            QSKIP("a file that is not there: a server location names no file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("absent.db"));
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        // By default SQLite creates a file that is absent, so the engine has to refuse it instead;
        // the next check shows that no empty file was left behind.
        QVERIFY_THROWS_EXCEPTION(EOleException, c.Open());
        QVERIFY(!QFile::exists(path));
    }

    void notADatabase()
    {
        if (databasesOnServer())
            QSKIP("a file that is not a database: a server location names no file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file must not be empty, since SQLite takes an empty file for a new database. These
        // bytes are long enough for a header but do not hold SQLite's, and closing the file writes
        // them out before it is opened as a database.
        f.write(QByteArray(4096, 'x'));
        f.close();
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        try {
            c.Open();
            QFAIL("a text file opened as a database");
        } catch (const EOleException &e) {
            QVERIFY2(e.message().contains(QLatin1String("not a database")), qPrintable(e.message()));
        }
    }

    void readOnlyMode()
    {
        // The order of these locals matters here and in the tests below: they are destroyed in
        // reverse, so the query goes before its connection, and the connection before the folder
        // that holds its file.
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(connectionFor(path, QStringLiteral(";Mode=Read")));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("DELETE FROM customer");
        try {
            q.ExecSQL();
            QFAIL("a read-only connection deleted");
        } catch (const EOleException &e) {
            // The server says why in its words; the file's engine in its own.
            if (databasesOnServer())
                QVERIFY2(e.message().contains(QLatin1String("read-only transaction")), qPrintable(e.message()));
        }
        // The refusal alone would not prove that nothing was deleted, so the five sample customers
        // are counted too.
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // Each engine's declared types and the field types and values they give;
    // a row for the other engine is skipped.
    void fieldTypes_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("file: TEXT") << false << "TEXT" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: VARCHAR(30)") << false << "VARCHAR(30)" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: NVARCHAR") << false << "NVARCHAR" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: CHAR") << false << "CHAR" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: CLOB") << false << "CLOB" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: INTEGER") << false << "INTEGER" << "1" << int(ftInteger) << "1";
        QTest::newRow("file: SMALLINT") << false << "SMALLINT" << "1" << int(ftSmallint) << "1";
        // SQLite stores integers the same way whatever their column is called, so the difference
        // between ftInteger, ftSmallint and ftLargeint has to come from the declared type.
        QTest::newRow("file: BIGINT") << false << "BIGINT" << "1" << int(ftLargeint) << "1";
        QTest::newRow("file: NUMERIC") << false << "NUMERIC" << "1.5" << int(ftFloat) << "1.5";
        QTest::newRow("file: REAL") << false << "REAL" << "1.5" << int(ftFloat) << "1.5";
        // The text column stays empty for a blob, because fieldTypes() compares its bytes instead.
        QTest::newRow("file: BLOB") << false << "BLOB" << "x'00ff'" << int(ftBlob) << "";
        // With no declared type the stored value decides, so this and the next two rows give three
        // field types for one declaration.
        QTest::newRow("file: no type, text value") << false << "" << "'a'" << int(ftWideString) << "a";
        QTest::newRow("file: no type, integer value") << false << "" << "1" << int(ftLargeint) << "1";
        QTest::newRow("file: no type, real value") << false << "" << "1.5" << int(ftFloat) << "1.5";
        QTest::newRow("server: text") << true << "text" << "'é'" << int(ftWideString) << "é";
        QTest::newRow("server: varchar") << true << "varchar(30)" << "'a b'" << int(ftWideString) << "a b";
        QTest::newRow("server: citext") << true << "citext" << "'Aé'" << int(ftWideString) << "Aé";
        // The server pads char(3) with spaces, and the padding has to arrive: 'ab' is read as
        // three characters.
        QTest::newRow("server: char") << true << "char(3)" << "'ab'" << int(ftWideString) << "ab ";
        // A domain shows as the type beneath it. fieldTypes() creates this one before the table.
        QTest::newRow("server: domain over text") << true << "tembrel_name" << "'x'" << int(ftWideString) << "x";
        QTest::newRow("server: int2") << true << "smallint" << "-3" << int(ftSmallint) << "-3";
        QTest::newRow("server: int4") << true << "integer" << "2147483647" << int(ftInteger) << "2147483647";
        // This is 2^53 + 1, which a double cannot hold: passing through one would give
        // 9007199254740992.
        QTest::newRow("server: int8") << true << "bigint" << "9007199254740993" << int(ftLargeint) << "9007199254740993";
        QTest::newRow("server: float8") << true << "double precision" << "1.5" << int(ftFloat) << "1.5";
        QTest::newRow("server: numeric") << true << "numeric(10,2)" << "12.25" << int(ftFloat) << "12.25";
        // A boolean read as text gives 1, not the word true.
        QTest::newRow("server: bool") << true << "boolean" << "true" << int(ftBoolean) << "1";
        QTest::newRow("server: date") << true << "date" << "'2026-12-21'" << int(ftDate) << "2026-12-21";
        QTest::newRow("server: bytea") << true << "bytea" << "'\\x00ff'" << int(ftBlob) << "";
        QTest::newRow("server: uuid") << true << "uuid" << "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'" << int(ftString)
                                      << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
    }
    void fieldTypes()
    {
        QFETCH(bool, server);
        QFETCH(QString, declared);
        QFETCH(QString, value);
        QFETCH(int, type);
        QFETCH(QString, text);
        if (server != databasesOnServer())
            QSKIP(server ? "a server's type: runs with the suite's databases on a server"
                         : "a file's declared type: runs with the suite's databases in files");
        QTemporaryDir dir;
        const QString location = createEmptyDatabase(dir);
        // The declared type and the value are pasted in as SQL, which is why the data rows carry
        // their own quotes. The domain is created on the server runs alone and must come before
        // the table that may use it.
        execOnFile(location, QStringLiteral("%1CREATE TABLE t (c %2); INSERT INTO t VALUES (%3);")
                                 .arg(server ? QStringLiteral("CREATE DOMAIN tembrel_name AS text; ") : QString(),
                                      declared, value));
        TADOConnection c;
        c.setConnectionString(connectionFor(location));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT c, c AS d FROM t");
        // c.Open() is not called: opening the query opens its connection on the way.
        q.Open();
        // Asked for as "C" and found as c, so names are matched without regard to case.
        TField *f = q.FieldByName(QStringLiteral("C"));
        QCOMPARE(int(f->DataType()), type);
        QCOMPARE(f->info().table, QStringLiteral("t"));
        QCOMPARE(f->info().origin, QStringLiteral("c"));
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        if (type == ftBlob)
            QCOMPARE(f->Value().toBlob(), QByteArray("\x00\xff", 2));
        else
            QCOMPARE(f->AsString(), text);
    }

    void snapshotAndFields()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        TADOQuery q;
        q.setName(QStringLiteral("Q"));
        q.setConnection(&c);
        // The two lines must be joined with white space between them, or "customer" and "order"
        // would run into one word.
        q.SQL() << QStringLiteral("SELECT * FROM customer") << QStringLiteral("order by custNo");
        q.Open();
        QCOMPARE(q.RecordCount(), 5);
        QCOMPARE(q.FieldByName(QStringLiteral("custno"))->AsInteger(), 1);
        // The lookup has to fold É as well as ASCII letters.
        QCOMPARE(q.FieldByName(QStringLiteral("ANNÉE"))->AsInteger(), 1990);
        // Last() sets Eof while the cursor still stands on the last row, so its fields can be
        // read.
        q.Last();
        QCOMPARE(q.Fields(0)->AsInteger(), 7);
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Émilie"));
        QVERIFY(q.Eof());
        // A static snapshot: rows written later do not show until the query reopens.
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (8, 'Neuf')"));
        QCOMPARE(q.RecordCount(), 5);
        // Closing and opening runs the query again, and the count goes from 5 to 6.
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
        // With a rollback journal a reader's lock holds up a commit, so a long read cannot go on
        // beside writes. In WAL mode a reader keeps the state it began with while others write.
        QTest::newRow("rollback journal") << "DELETE" << false;
        QTest::newRow("WAL") << "WAL" << true;
    }
    void featuresOfTheFile()
    {
        QFETCH(QString, journal);
        QFETCH(bool, snapshots);
        if (databasesOnServer())
            QSKIP("a file's journal modes: runs with the suite's databases in files");
        QTemporaryDir dir;
        const QString path = createCustomerFile(dir, sampleCustomers());
        // Set before c opens the file. WAL mode is recorded in the file itself, so the later
        // connection finds it there.
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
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
        // The customer added during the test has number 301 and so meets this condition: a count
        // made outside the snapshot would be one too high.
        QTest::newRow("a query") << "SELECT * FROM customer WHERE CustNo > 20";
        // No subquery can hold it: counted by stepping it.
        QTest::newRow("explain") << "EXPLAIN SELECT Nom FROM customer WHERE Ville = 'Lyon' UNION SELECT Ville FROM "
                                    "customer WHERE Nom LIKE 'D%' UNION SELECT societe FROM customer ORDER BY 1";
    }
    void countsInTheSnapshot()
    {
        QFETCH(QString, sql);
        if (databasesOnServer())
            QSKIP("a WAL file's snapshot: runs with the suite's databases in files");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, 300);
        // Counted before the write and apart from c, as the number that both the count and the
        // walk must give afterwards.
        const int rows = int(queryFile(path, sql).size());
        // With 128 rows or fewer the open would already have read everything, and the later write
        // would prove nothing about rows still to come.
        QVERIFY2(rows > 128, "fewer rows than the open reads at once");
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << sql;
        q.Open();
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom, Ville) VALUES (301, 'Dupré', 'Lyon')"));
        // The count is asked for before the walk, so the loop below also shows that counting does
        // not lose or repeat rows of the open read.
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
        // The condition matches no row, yet the refusal is not about that: a DELETE returns no
        // result set at all.
        QTest::newRow("no rows returned") << "DELETE FROM customer WHERE 1 = 0" << "CommandText ne renvoie pas un ensemble de résultats";
        QTest::newRow("engine message") << "SELECT * FROM nowhere"
                                        << (databasesOnServer()
                                                ? expected::frenchNoTable(QStringLiteral("nowhere"))
                                                      + QStringLiteral(" (PostgreSQL : relation \"nowhere\" does not exist)")
                                                : expected::sqliteNoTable(QStringLiteral("nowhere")));
        // One statement at a time on both engines, whatever hides a ";" or follows
        // the end; no message: the statement opens, with its one row.
        const QString one = QStringLiteral("Une seule instruction SQL est admise à la fois");
        QTest::newRow("two statements") << "SELECT 1; DELETE FROM customer" << one;
        // The search for the end must pass over the ";" within the literal and still find the one
        // after it.
        QTest::newRow("after a literal holding a semicolon") << "SELECT 'a;b' AS x; DELETE FROM customer" << one;
        QTest::newRow("a literal after the end") << "SELECT 1; 'x'" << one;
        // One ";" may close the statement, but a second one counts as another statement even with
        // nothing before it.
        QTest::newRow("two semicolons") << "SELECT 1;;" << one;
        QTest::newRow("semicolon in a literal") << "SELECT ';' AS x" << "";
        QTest::newRow("semicolon in a quoted name") << "SELECT 1 AS \"a;b\"" << "";
        QTest::newRow("semicolon in a comment") << "SELECT 1 /* ; DELETE FROM customer */" << "";
        QTest::newRow("one semicolon at the end") << "SELECT 1;" << "";
        QTest::newRow("spaces after the end") << "SELECT 1; \n" << "";
    }
    void errors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << sql;
        try {
            q.Open();
            // With a message expected, getting this far is the failure.
            QVERIFY2(message.isEmpty(), "the query opened");
            QCOMPARE(q.RecordCount(), 1);
        } catch (const EOleException &e) {
            QCOMPARE(e.message(), message);
            QVERIFY(!q.Active());
        }
        // Counted after each data row, so a DELETE placed behind a harmless SELECT is shown not to
        // have run.
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // Refused as a query, the statement has not run; run as a command, it does.
    void statementThatReturnsNoRowsIsNotRunAsQuery()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("DELETE FROM customer");
        try {
            q.Open();
            QFAIL("a DELETE opened as a query");
        } catch (const EOleException &e) {
            QCOMPARE(e.message(), QStringLiteral("CommandText ne renvoie pas un ensemble de résultats"));
        }
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
        // The same query object is used again, so the refused Open must leave it fit for use.
        // ExecSQL returns the number of rows affected.
        QCOMPARE(q.ExecSQL(), 5);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"0"});
    }

    void closedDataSet()
    {
        // No connection is set, so the closed state has to be noticed before one is needed. The
        // component's name begins the message.
        TADOQuery q;
        q.setName(QStringLiteral("ADOQuery1"));
        try {
            q.RecordCount();
            QFAIL("a closed dataset counted");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("ADOQuery1: Impossible d'effectuer cette opération sur un ensemble de données fermé"));
        }
    }

    // Writes through the dataset reach the database, the row found by its
    // primary key or, on a file without one, by all its values (NULL
    // included). On the server nothing tells a row without a key from one
    // alike (ctid changes with every update): edits and deletes are refused
    // there, inserts go in.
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
        const QString path = createEmptyDatabase(dir);
        execOnFile(path, QStringLiteral("CREATE TABLE customer (CustNo integer %1, Nom text, Zip text);"
                                        "INSERT INTO customer VALUES (1, 'Un', NULL), (2, 'Deux', '75001');")
                             .arg(withKey ? QStringLiteral("PRIMARY KEY") : QString()));
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
        TADOQuery q;
        q.setConnection(&c);
        q.SQL() << QStringLiteral("SELECT * FROM customer ORDER BY CustNo");
        q.Open();
        // Connected after the open, so the events it collects come from the edits.
        QSignalSpy events(&q, &TDataSet::dataEvent);

        // The one combination in which a row cannot be told from its like: no key, on the server.
        const bool refused = !withKey && databasesOnServer();
        // Runs a step that must succeed or, where refused is true, must throw. QFAIL and QVERIFY2
        // return from the lambda and not from the test, so the lines after a failed step still
        // run.
        auto write = [&](const std::function<void()> &step) {
            if (!refused) {
                step();
                return;
            }
            try {
                step();
                QFAIL("the write went in");
            } catch (const EDatabaseError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("n'a pas de clé primaire")), qPrintable(e.message()));
            }
        };
        q.Edit();
        // The apostrophe has to survive the UPDATE that Post makes. Without a key, the row is also
        // looked for by its NULL Zip, which needs IS NULL, since a comparison with NULL by "=" is
        // not true in SQL.
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("O'Un"));
        write([&] { q.Post(); });
        // The refused Post leaves the edit pending, so it is dropped before a row is added.
        if (refused)
            q.Cancel();
        q.Append();
        q.FieldByName(QStringLiteral("CustNo"))->setValue(3);
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Trois"));
        q.Post();
        // Record numbers start at 1, so this is the row 'Deux'.
        q.setRecNo(2);
        write([&] { q.Delete(); });
        QCOMPARE(queryFile(path, QStringLiteral("SELECT * FROM customer ORDER BY CustNo")),
                 refused ? QStringList({"1|Un|NULL", "2|Deux|75001", "3|Trois|NULL"})
                         : QStringList({"1|O'Un|NULL", "3|Trois|NULL"}));
        // The dataset's own count must follow its writes without reopening: 2 + 1 - 1 = 2, or 3
        // where the delete was refused.
        QCOMPARE(q.RecordCount(), refused ? 3 : 2);
        QVERIFY(!events.isEmpty());

        // A row gone from the database is reported, and the edit is kept.
        execOnFile(path, QStringLiteral("DELETE FROM customer WHERE CustNo = 3"));
        // The open dataset still has row 3 after the outside delete, and Last() lands on it.
        q.Last();
        q.Edit();
        q.FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Perdu ?"));
        // An UPDATE that finds no row is not an SQL error, so the dataset has to notice it and
        // throw instead of taking the write as done.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Post());
        QCOMPARE(q.State(), dsEdit);
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Perdu ?"));
        // Cancel brings back the value from before the edit, though the row is gone from the
        // database.
        q.Cancel();
        QCOMPARE(q.FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Trois"));
    }

    void refusedInsertKeepsValues()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(connectionFor(path));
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
            // The program's French explanation comes first, naming the column.
            QVERIFY2(e.message().startsWith(expected::frenchUnique(QStringLiteral("CustNo"))), qPrintable(e.message()));
            // Then the engine's own words.
            QVERIFY2(e.message().contains(databasesOnServer() ? QLatin1String("duplicate key") : QLatin1String("UNIQUE")),
                     qPrintable(e.message()));
        }
        // The dataset is still inserting and holds what was typed, so the refusal loses nothing.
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
        c.setConnectionString(connectionFor(path));
        // Created with new because the test deletes the query while the data source still refers
        // to it.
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
        // The first two, one for this second opening and one for the new assignment: 2 + 1 + 1 =
        // 4. Setting the dataset to null adds none.
        QCOMPARE(changes.size(), 4); // opened, then assigned while open
        // The source must drop its reference when the dataset is destroyed, or DataSet() would
        // give a dangling pointer.
        delete q;
        QCOMPARE(source.DataSet(), nullptr);
    }
};

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
