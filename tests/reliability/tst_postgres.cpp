// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The PostgreSQL engine on a real server: the program's statements give what
// they give on the file, writes reach the server, failures read clearly, and
// two connections adding customers at once lose nothing.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "main.h"
#include "serverdatabase.h"
#include "db/postgres/postgresorder.h"
#include "expectedmessages.h"
#include "databasefixture.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QProcess>
#include <QTest>
#include <thread>

using namespace testsupport;

namespace {
// Opens a session of its own for the caller, who owns it. Tests that play two programs call this
// twice on one location. Queries are given the raw pointer, so the connection must outlive every
// query set on it.
std::unique_ptr<TADOConnection> connectTo(const QString &location)
{
    auto c = std::make_unique<TADOConnection>();
    // A file's path becomes the program's own connection string for it.
    c->setConnectionString(TForm1::connectionStringFor(location));
    c->Open();
    return c;
}

// One query's whole answer copied into plain values, so it stays readable after the connection is
// closed and answers from two engines can be compared directly. In names, types and text, entry i
// describes column i; rows holds one string per record.
struct Result {
    QStringList names; // in lower case, to compare expressions' names too
    // Exact field types, for tests that look at the server alone; the comparison with the file
    // uses only names and text.
    QList<int> types;
    QList<bool> text; // wide-string fields, on which the filter panel depends
    QStringList rows;
};

// Runs one statement on a fresh connection and copies everything out before that connection closes
// on return.
Result read(const QString &location, const QString &sql)
{
    auto c = connectTo(location);
    // Declared after the connection, so it is destroyed first, while the connection it points to
    // still exists.
    TADOQuery q;
    q.setConnection(c.get());
    q.SQL() << sql;
    q.Open();
    Result r;
    // Columns are described before any row is read, so an empty result still has its names and
    // types to compare.
    for (int i = 0; i < q.FieldCount(); ++i) {
        r.names << q.Fields(i)->FieldName().toLower();
        r.types << int(q.Fields(i)->DataType());
        r.text << (q.Fields(i)->DataType() == ftWideString);
    }
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList cells;
        // A null is spelled out so that it differs from an empty text: the values 8, null and ''
        // give "8|NULL|".
        for (int i = 0; i < q.FieldCount(); ++i)
            cells << (q.Fields(i)->IsNull() ? QStringLiteral("NULL") : q.Fields(i)->AsString());
        r.rows << cells.join(QLatin1Char('|'));
    }
    return r;
}
} // namespace

// Here createCustomerDatabase gives a location on the server and createCustomerFile one on disk,
// so a test picks its engine by the helper it calls. Every test makes its own database and relies
// on nothing left by another.
class TestPostgres : public ServerFixture
{
    Q_OBJECT
private Q_SLOTS:
    // The program's statements, as it composes them, on the file and on the server.
    void sameResultsAsFile_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("ordered"); // false: the order of rows (or of equal keys) is unsettled
        QTest::addColumn<bool>("described"); // false: an expression, named and typed by each engine its own way
        // Without ORDER BY, SQL promises no order, so the two engines may return the same rows
        // differently arranged.
        QTest::newRow("design-time query") << "select * from customer " << false << true;
        QTest::newRow("initial query") << "SELECT * FROM customer order by custNo" << true << true;
        // PostgreSQL folds unquoted names to lower case while the column is declared as "CustNo",
        // so a statement in other letter case has to be matched to the real names before it can
        // run.
        QTest::newRow("other letter case") << "SELECT * FROM CUSTOMER order by CustNo DESC" << true << true;
        QTest::newRow("by Nom") << "SELECT * FROM customer order by Nom" << true << true;
        QTest::newRow("by Année") << "SELECT * FROM customer order by Année DESC" << true << true;
        QTest::newRow("starts with") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom DESC" << true << true;
        // SQLite's LIKE ignores the case of ASCII letters but PostgreSQL's LIKE on plain text does
        // not; 'du%' must still find the same names on both.
        QTest::newRow("case-blind LIKE") << "SELECT * FROM customer WHERE Nom LIKE 'du%' order by Nom" << true << true;
        // Several matches may share one Ville, and sorting by Ville leaves the order among them
        // open.
        QTest::newRow("ends with") << "SELECT * FROM customer WHERE Ville LIKE '%RIS' order by Ville" << false << true;
        // The doubled quote is SQL's way to write one quote inside a literal: the pattern looks
        // for d followed by an apostrophe.
        QTest::newRow("contains a quote") << "SELECT * FROM customer WHERE Adresse LIKE '%d''%' order by Adresse" << true << true;
        // The one statement meant to find nothing; the last check of the test recognises it by its
        // zz%.
        QTest::newRow("no match") << "SELECT * FROM customer WHERE societe LIKE 'zz%' order by societe" << true << true;
        // The engines label an aggregate differently, so only the value is compared.
        QTest::newRow("largest number") << "SELECT MAX(custNo) FROM CUSTOMER" << true << false;
        // A backslash is a character like any other in the file's patterns.
        QTest::newRow("backslash inside") << "SELECT * FROM customer WHERE Adresse LIKE '%:\\d%' order by Adresse" << true << true;
        // The pattern that reaches the engine is a percent sign and one backslash. PostgreSQL
        // takes a backslash in LIKE as an escape by default and rejects a pattern that ends with
        // one, whereas SQLite has no default escape character.
        QTest::newRow("backslash at the end") << "SELECT * FROM customer WHERE Adresse LIKE '%\\' order by Adresse" << true << true;
    }
    void sameResultsAsFile()
    {
        QFETCH(QString, sql);
        QFETCH(bool, ordered);
        QFETCH(bool, described);
        QTemporaryDir dir;
        const QString file = createCustomerFile(dir, sampleCustomers());
        const QString server = createCustomerDatabase(dir, sampleCustomers());
        // Gives both copies an address with a backslash in the middle and one at the end,
        // C:\dossier\. The first backslash pattern matches its ":\d" and the second its last
        // character, so neither case depends on the sample data.
        for (const QString &location : {file, server})
            execOnFile(location, QStringLiteral("UPDATE customer SET Adresse = 'C:\\dossier\\' WHERE CustNo = 3"));
        const Result onFile = read(file, sql);
        const Result onServer = read(server, sql);
        // Of the types, only whether a column is a wide string has to agree.
        if (described) {
            QCOMPARE(onServer.names, onFile.names);
            QCOMPARE(onServer.text, onFile.text);
        }
        QStringList fileRows = onFile.rows, serverRows = onServer.rows;
        // Sorting both sides compares the rows as a set with duplicates kept: a missing or doubled
        // row still shows, a different order does not.
        if (!ordered) {
            fileRows.sort();
            serverRows.sort();
        }
        QCOMPARE(serverRows, fileRows);
        // Two empty answers would be equal too, so a statement that matched nothing on either side
        // would prove nothing.
        QVERIFY(!fileRows.isEmpty() || sql.contains(QLatin1String("zz%")));
    }

    // No snapshot held on the server between reads; a plain read of one
    // table with a one-column key is read by key, a view is not.
    void featuresOfTheServer()
    {
        QTemporaryDir dir;
        const QString server = createCustomerDatabase(dir, sampleCustomers());
        // A view has no key of its own, even over a table that has one, which makes it the
        // counter-example for keyed reading.
        execOnFile(server, QStringLiteral("CREATE VIEW lyon AS SELECT * FROM customer WHERE Ville = 'Lyon'"));
        auto c = connectTo(server);
        // Only a reference: the engine is reached through the connection, which must stay alive
        // for the rest of the test.
        db::Engine &engine = c->engine();
        const db::Features can = engine.features();
        QVERIFY(!can.snapshotReads);
        QVERIFY(can.keyedReads);
        QVERIFY(engine.prepareKeyed(QStringLiteral("SELECT * FROM customer ORDER BY Nom")));
        QVERIFY(!engine.prepareKeyed(QStringLiteral("SELECT * FROM lyon")));
    }

    // Checks the exact types, which the comparison with the file leaves out. The list follows the
    // order of the SELECT: Nom first, then CustNo.
    void textIsWideString()
    {
        QTemporaryDir dir;
        const Result r = read(createCustomerDatabase(dir, sampleCustomers()), QStringLiteral("SELECT Nom, CustNo FROM customer"));
        QCOMPARE(r.types, (QList<int>{int(ftWideString), int(ftLargeint)})); // bigint: the file's key is 64-bit
    }

    // MAX over no rows still returns one row, holding null, so "no customer yet" arrives as a null
    // value and not as a missing row.
    void largestNumberOnEmptyTable()
    {
        QTemporaryDir dir;
        auto c = connectTo(createCustomerDatabase(dir, {}));
        // Starts at 5 so that a null afterwards must have been written by the query and cannot be
        // the variable's initial state.
        Variant value(5);
        QueryValue(c.get(), QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, value);
        QVERIFY(value.isNull());
        // Reading a single value must leave no query behind in the shared list of open ones.
        QVERIFY(openQueries->isEmpty());
    }

    void insertThenUpdate()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        auto c = connectTo(location);
        QVERIFY(ExecuteSql(c.get(), QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (8,'O''Neil','1 rue Haute')")));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe, adresse FROM customer WHERE custno = 8")),
                 QStringList{"O'Neil|1 rue Haute"});
        // Setting custNo to the number the row already has is no clash with itself. The empty
        // address must be stored as an empty text: the row then reads "Neil & fils|", where a null
        // would end in "|NULL".
        QVERIFY(ExecuteSql(c.get(), QStringLiteral("UPDATE CUSTOMER SET custNo = 8, societe = 'Neil & fils', Adresse = '' WHERE custNo = 8")));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe, adresse FROM customer WHERE custno = 8")),
                 QStringList{"Neil & fils|"});
        QString error;
        // Number 8 is taken since the first insert, so this one must fail and fill in the error
        // text.
        QVERIFY(!ExecuteSql(c.get(), QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (8,'x','y')"), &error));
        // The French sentence comes first, naming the column as it is declared, with the server's
        // own words after it in brackets. The next two checks look for the server's reason and the
        // value that clashed.
        QVERIFY2(error.startsWith(expected::frenchUnique(QStringLiteral("CustNo")) + QStringLiteral(" (PostgreSQL : ")),
                 qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("duplicate key value violates unique constraint")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("(\"CustNo\")=(8)")), qPrintable(error));
        // Five sample customers plus number 8: the refused insert added nothing.
        QCOMPARE(queryFile(location, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"6"});
    }

    void expressionHasNoBaseColumn()
    {
        QTemporaryDir dir;
        auto c = connectTo(createCustomerDatabase(dir, sampleCustomers()));
        TADOQuery q;
        q.setConnection(c.get());
        q.SQL() << QStringLiteral("SELECT custNo, custNo + 1 AS suivant FROM customer");
        q.Open();
        // The origin is the declared name, CustNo, although the statement wrote custNo.
        QCOMPARE(q.Fields(0)->info().origin, QStringLiteral("CustNo"));
        QCOMPARE(q.Fields(0)->info().table, QStringLiteral("customer"));
        // A computed column belongs to no table column, so both are empty even though it has the
        // alias suivant.
        QVERIFY(q.Fields(1)->info().origin.isEmpty());
        QVERIFY(q.Fields(1)->info().table.isEmpty());
    }

    // Another program holds the row: the statement gives up after the command time-out.
    void lockWaitGivesUp()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        auto holder = connectTo(location);
        // The transaction stays open, so the update that follows keeps its lock on row 1 until the
        // ROLLBACK further down.
        QVERIFY(ExecuteSql(holder.get(), QStringLiteral("BEGIN")));
        QVERIFY(ExecuteSql(holder.get(), QStringLiteral("UPDATE CUSTOMER SET societe = 'Tenu' WHERE custNo = 1")));
        // The time-out is set before any session exists, and nothing opens this connection
        // explicitly: the first statement run on it does.
        TADOConnection c;
        c.setCommandTimeout(1);
        c.setConnectionString(location);
        QString error;
        QVERIFY(!ExecuteSql(&c, QStringLiteral("UPDATE CUSTOMER SET societe = 'Attente' WHERE custNo = 1"), &error));
        QVERIFY2(error.contains(QLatin1String("statement timeout")), qPrintable(error));
        // Once the lock is gone, the waiting connection runs the same kind of update without being
        // reopened here, so a time-out must leave it usable.
        QVERIFY(ExecuteSql(holder.get(), QStringLiteral("ROLLBACK")));
        QVERIFY(ExecuteSql(&c, QStringLiteral("UPDATE CUSTOMER SET societe = 'Enfin' WHERE custNo = 1"), &error));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe FROM customer WHERE custno = 1")), QStringList{"Enfin"});
    }

    void nulCharacterRefused()
    {
        QTemporaryDir dir;
        auto c = connectTo(createCustomerDatabase(dir, sampleCustomers()));
        QString error;
        // libpq takes a statement as text ending at the first null character, so the server would
        // get it cut off after 'a, without the closing quote or the WHERE.
        QVERIFY(!ExecuteSql(c.get(), QStringLiteral("UPDATE CUSTOMER SET societe = 'a") + QChar(0) + QStringLiteral("' WHERE custNo = 1"), &error));
        // Compared in full, so the message has no PostgreSQL part in brackets as the server's
        // refusals do.
        QCOMPARE(error, QStringLiteral("La requête contient un caractère nul"));
    }

    // The server ends the session: that statement fails with its message, the next one reconnects.
    void droppedConnection()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        auto c = connectTo(location);
        Variant pid;
        // The number of the server process behind this connection, needed to end exactly that
        // session from another one.
        QueryValue(c.get(), QStringLiteral("SELECT pg_backend_pid()"), FirstFieldValue, pid);
        // With 60000 the call waits up to a minute for the process to be gone and answers t only
        // then. Without the wait, the next statement could still reach a session that is about to
        // end.
        QCOMPARE(queryFile(location, QStringLiteral("SELECT pg_terminate_backend(%1, 60000)").arg(pid.toInt())), QStringList{"t"});
        QString error;
        QVERIFY(!ExecuteSql(c.get(), QStringLiteral("UPDATE CUSTOMER SET societe = 'x' WHERE custNo = 1"), &error));
        // Either the server's notice that it is terminating the connection or libpq's report that
        // the connection was closed may come through, so both wordings are accepted.
        QVERIFY2(error.contains(QLatin1String("terminat")) || error.contains(QLatin1String("closed")), qPrintable(error));
        QVERIFY(ExecuteSql(c.get(), QStringLiteral("UPDATE CUSTOMER SET societe = 'y' WHERE custNo = 1"), &error));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe FROM customer WHERE custno = 1")), QStringList{"y"});
    }

    // The table is missing: one clear box, and an empty window that still answers.
    void missingTable()
    {
        QTemporaryDir dir;
        DialogRecorder dialogs;
        // The recorder exists before the form, because the form already runs its query while it
        // starts.
        TForm1 form(createEmptyDatabase(dir));
        form.show();
        QCOMPARE(dialogs.texts(), QStringList{expected::frenchNoTable(QStringLiteral("customer"))
                                              + QStringLiteral(" (PostgreSQL : relation \"customer\" does not exist)")});
        // A missing table is not a failed connection: the session stays open, while the grid has
        // no data set and no query stays listed as open.
        QVERIFY(form.ADOConnection1->Connected());
        QCOMPARE(form.DataSource1->DataSet(), nullptr);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        QVERIFY(openQueries->isEmpty());
        form.RefreshQuery(); // nothing to refresh, and no box
        QCOMPARE(dialogs.shown().size(), 1);
    }

    // libpq's own password source is wrong: start-up says so, the window opens empty.
    void wrongPassword()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        const QByteArray saved = qgetenv("PGPASSWORD");
        // qgetenv returns an empty value both for an unset variable and for one set to nothing;
        // this flag tells them apart, so the environment can be put back exactly.
        const bool hadPassword = qEnvironmentVariableIsSet("PGPASSWORD");
        // libpq reads the variable when it connects, so it has to be changed before the form is
        // built.
        qputenv("PGPASSWORD", "not-the-password-0427");
        DialogRecorder dialogs;
        {
            TForm1 form(location);
            form.show();
            // A server that lets local users in without asking connects despite the wrong
            // password. The variable is restored first because QSKIP leaves the function at once.
            if (dialogs.shown().isEmpty() && form.ADOConnection1->Connected()) {
                hadPassword ? qputenv("PGPASSWORD", saved) : qunsetenv("PGPASSWORD");
                QSKIP("the test server does not ask for a password");
            }
            // Start-up shows three boxes in this case, and each of them must give the reason.
            QCOMPARE(dialogs.shown().size(), 3);
            for (const QString &text : dialogs.texts()) {
                QVERIFY2(text.startsWith(QLatin1String("Impossible de se connecter au serveur PostgreSQL : ")), qPrintable(text));
                QVERIFY2(text.contains(QLatin1String("password authentication failed")), qPrintable(text));
                // The password that was tried must not appear in a message on screen.
                QVERIFY(!text.contains(QLatin1String("not-the-password")));
            }
            QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
            QVERIFY(!form.ADOQuery1->Active());
            QVERIFY(form.isVisible());
        }
        // The first form is already destroyed at the end of the block above, so only the new form
        // connects with the restored value.
        hadPassword ? qputenv("PGPASSWORD", saved) : qunsetenv("PGPASSWORD");
        // With the right password again the same location opens.
        DialogRecorder again;
        TForm1 form(location);
        QVERIFY(again.shown().isEmpty());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
    }

    // Both read the same largest number: the first insert wins, the second hears of the clash.
    void clashOnCustomerNumber()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        auto first = connectTo(location), second = connectTo(location);
        Variant a, b;
        QueryValue(first.get(), QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, a);
        QueryValue(second.get(), QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, b);
        // Neither connection has added anything yet, so both see 7 and would both propose 8.
        QCOMPARE(a.toInt(), 7);
        QCOMPARE(b.toInt(), 7);
        const QString insert = QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (8,'%1','')");
        QString error;
        // The two inserts run one after the other on this thread, so which one wins is settled:
        // the key accepts the first 8 and refuses the second.
        QVERIFY(ExecuteSql(first.get(), insert.arg(QStringLiteral("Premier")), &error));
        QVERIFY(!ExecuteSql(second.get(), insert.arg(QStringLiteral("Second")), &error));
        QVERIFY2(error.contains(QLatin1String("duplicate key")), qPrintable(error));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe FROM customer WHERE custno = 8")), QStringList{"Premier"});
    }

    // Two programs propose the same number; the other one saves first. This one
    // is told so, keeps its values and takes the next number; its next Apply
    // goes in and both customers are there.
    void clashShownInRecordForm()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        auto browse = std::make_unique<TForm1>(location);
        auto hidden = std::make_unique<TmainFormulaire>();
        mainFormulaire = hidden.get();
        browse->show();
        // The form could be closed and deleted on its own; a QPointer then turns null instead of
        // dangling.
        QPointer<TmainFormulaire> mine = startCustomer(QStringLiteral("Ici"), QStringLiteral("1 rue Haute"));
        QVERIFY(mine);
        QCOMPARE(textOf(mine, QStringLiteral("custNo")), QStringLiteral("8"));

        auto other = connectTo(location);
        // The number 8 shown in the form is only proposed, not stored, so the other connection
        // still reads 7 as the largest and inserts 8 itself.
        Variant largest;
        QueryValue(other.get(), QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, largest);
        QVERIFY(ExecuteSql(other.get(), QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (%1,'Ailleurs','2 rue Basse')")
                                           .arg(largest.toInt() + 1)));

        QCOMPARE(apply(mine, dialogs),
                 QStringList{QStringLiteral("Le n° 8 a été attribué entre-temps à un autre client : ce client-ci prend "
                                            "le n° 9 et n'est pas encore enregistré ; appuyez de nouveau sur "
                                            "« Appliquer » ou « Enregistrer ».")});
        QCOMPARE(textOf(mine, QStringLiteral("custNo")), QStringLiteral("9"));
        QCOMPARE(textOf(mine, QStringLiteral("societe")), QStringLiteral("Ici"));
        // The customer is still unsaved, so the button must stay available for the second attempt.
        QVERIFY(buttonEnabled(mine, QStringLiteral("bAppliquer")));
        QCOMPARE(apply(mine, dialogs), QStringList());
        QCOMPARE(queryFile(location, QStringLiteral("SELECT custno, societe FROM customer WHERE custno > 7 ORDER BY custno")),
                 (QStringList{"8|Ailleurs", "9|Ici"}));
        hidden.reset();
        browse.reset();
    }

    // Two connections adding at the same time, each its own numbers: every row arrives.
    void simultaneousInsertsLoseNothing()
    {
        QTemporaryDir dir;
        const QString location = createCustomerDatabase(dir, {});
        constexpr int perConnection = 150;
        // One list per thread: each writes only to its own entry, so no lock is needed.
        QStringList failures[2];
        auto add = [&](int parity) {
            // An exception that leaves a thread's function ends the whole program, so a failed
            // connection is caught here and recorded like a failed insert.
            try {
                // Opened inside the thread, because one libpq connection must not be used by two
                // threads at the same time.
                auto c = connectTo(location);
                for (int i = 0; i < perConnection; ++i) {
                    QString error;
                    // Parity 0 gives 1, 3, 5 up to 299 and parity 1 gives 2, 4, 6 up to 300, so
                    // the threads never ask for the same number.
                    const int number = 2 * i + parity + 1;
                    if (!ExecuteSql(c.get(), QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (%1,'S%1','A%1')").arg(number), &error))
                        failures[parity] << error;
                }
            } catch (const Exception &e) {
                failures[parity] << e.message();
            }
        };
        std::thread odd(add, 0), even(add, 1);
        odd.join();
        even.join();
        // Checked only after both joins, when no thread writes to the lists any more and a failed
        // check can leave the function without a thread still running.
        QCOMPARE(failures[0], QStringList());
        QCOMPARE(failures[1], QStringList());
        // Expects 300|300|1|300: the count shows that no row is missing, the distinct count that
        // none is doubled, and the two ends that the numbers are the intended ones.
        QCOMPARE(queryFile(location, QStringLiteral("SELECT count(*), count(DISTINCT custno), min(custno), max(custno) FROM customer")),
                 QStringList{QStringLiteral("%1|%1|1|%1").arg(2 * perConnection)});
    }

    // The generator writes the same customers to the server as to a file, and never over a table.
    void sampleOnServer()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sample.db"));
        const QString location = createEmptyDatabase(dir);
        // Runs the generator as a separate process for 120 customers. A run that does not start or
        // finish within two minutes gives -1, which differs from both the 0 of success and the 1
        // of a refusal.
        auto generate = [](const QString &target) {
            QProcess p;
            p.start(QStringLiteral(TEMBREL_SAMPLE_TOOL), {target, QStringLiteral("120")});
            if (!p.waitForFinished(120000))
                return -1;
            return p.exitCode();
        };
        QCOMPARE(generate(file), 0);
        QCOMPARE(generate(location), 0);
        // The columns are listed by name, so both answers put them in the same order and whole
        // rows can be compared as text.
        const QString columns = QStringLiteral("SELECT custno, \"Année\", ville, nom, societe, adresse, addr2, zip, pays, "
                                               "telephone, contact FROM customer ORDER BY custno");
        const QStringList onFile = queryFile(file, columns);
        QCOMPARE(onFile.size(), 120);
        QCOMPARE(queryFile(location, columns), onFile);

        // The sample's table is the suites' one, with the sample's three more columns.
        const QString types = QStringLiteral("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                             "table_name = 'customer' AND table_schema = current_schema() "
                                             "ORDER BY ordinal_position");
        const QStringList sampleTypes = queryFile(location, types);
        QCOMPARE(sampleTypes.mid(0, 8), queryFile(createCustomerDatabase(dir, {}), types));
        // information_schema reports USER-DEFINED for types that are not built in, so Pays and
        // Contact have such a type while Telephone is plain text.
        QCOMPARE(sampleTypes.mid(8), (QStringList{"Pays|USER-DEFINED", "Telephone|text", "Contact|USER-DEFINED"}));

        // Names and LIKE ignore case there too.
        const Result r = read(location, QStringLiteral("SELECT * FROM customer WHERE Nom LIKE 'du%' order by Nom"));
        QVERIFY(!r.rows.isEmpty());
        // The position is looked up by name, since SELECT * leaves it to the table; names are in
        // lower case here.
        QCOMPARE(r.types.at(r.names.indexOf(QStringLiteral("nom"))), int(ftWideString));

        // Its text columns sort in French by themselves, with the server's
        // French collation, so that their indexes serve the program's order.
        const QStringList french = queryFile(location, QString::fromLatin1(db::PostgresFrenchOrder::collationQuery));
        // A server without a French collation does not fail the test: the columns are then
        // expected to have the one PostgreSQL calls default.
        if (french.isEmpty())
            qWarning("the test server has no French collation: the order names none");
        const QString expectedCollation = french.isEmpty() ? QStringLiteral("default") : french.first();
        // The catalogue gives one row for each of the two columns, hence the expected name twice.
        QCOMPARE(queryFile(location, QStringLiteral("SELECT c.collname FROM pg_attribute a JOIN pg_collation c ON c.oid = "
                                                    "a.attcollation WHERE a.attrelid = 'customer'::regclass AND "
                                                    "a.attname IN ('Nom', 'Ville') ORDER BY a.attname")),
                 (QStringList{expectedCollation, expectedCollation}));

        // As in the file, a customer added without a number gets the largest plus one.
        execOnFile(location, QStringLiteral("INSERT INTO customer (Nom) VALUES ('Sans numéro')"));
        QCOMPARE(queryFile(location, QStringLiteral("SELECT custno FROM customer WHERE nom = 'Sans numéro'")), QStringList{"121"});
        // Leaves ten rows, so that a second run that wrote over the table or added to it would
        // change the count. The run must end with 1 and the ten rows must still be there.
        execOnFile(location, QStringLiteral("DELETE FROM customer WHERE custno > 10"));
        QCOMPARE(generate(location), 1);
        QCOMPARE(queryFile(location, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"10"});
    }
};

// Calls each private slot as a test, filling the rows of sameResultsAsFile from its _data slot
// first. The moc include after it is needed because the Q_OBJECT class is declared in a source
// file.
QTEST_MAIN(TestPostgres)
#include "tst_postgres.moc"
