// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace testsupport;

// Opens the main form on database files made in temporary directories and checks what the grid
// shows, which queries the shared openQueries registry holds and which dialogs came up. A
// DialogRecorder is in place before each form, because errors are reported while the form is being
// constructed. The registry outlives the forms, so it is emptied and set up again between tests;
// otherwise the counts would include queries left by an earlier one.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this after each test function and each data row, failed ones included.
    // Finalising comes first, as it deletes the registered queries before the registry is made
    // ready again.
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void opensOrderedByCustomerNumber()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(dialogs.shown().isEmpty());

        TDBGrid *grid = form.DBGrid1();
        QCOMPARE(grid->model()->rowCount(), 5);
        QStringList numbers;
        for (int r = 0; r < 5; ++r)
            numbers << grid->model()->index(r, 0).data().toString();
        // The numbers skip 4 and 6, so a plain row count could not pass for them.
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "5", "7"}));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by custNo\n"));

        // The initial query is registered and shown; the design-time query stays open on the table.
        QCOMPARE(openQueries->size(), 1);
        QCOMPARE(form.DataSource1->DataSet(), openQueries->first());
        QVERIFY(form.ADOQuery1->Active());
        QCOMPARE(form.ADOQuery1->RecordCount(), 5);
        QCOMPARE(form.ADOConnection1->settings().dataSource, path);
    }

    // Whatever the file's name, and whatever its folders are named, it opens:
    // separators are quoted in the connection string, and a path is never
    // taken for a connection string.
    void opensAnyFileName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        // When true, the form gets the path relative to the temporary directory, so the text
        // begins with the folder or file name itself and can look like a connection string.
        QTest::addColumn<bool>("relative");
        QTest::newRow("semicolon and double quotes") << "" << "clients;2024 \"a\".db" << false;
        QTest::newRow("trailing space") << "" << "clients 2024.db " << false;
        QTest::newRow("folder named Provider=") << "Provider=SQLite" << "customer.db" << false;
        QTest::newRow("folder reading as a connection string") << "Provider=PostgreSQL;host=x" << "c.db" << false;
        QTest::newRow("folder named a=1;Provider=SQLite") << "a=1;Provider=SQLite" << "c.db" << false;
        QTest::newRow("relative, under a Provider= folder") << "Provider=SQLite;Data Source=y" << "c.db" << true;
        QTest::newRow("file named as a connection string") << "" << "Provider=SQLite;Data Source=z" << true;
    }
    void opensAnyFileName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, relative);
        QTemporaryDir dir;
        QVERIFY(folder.isEmpty() || QDir(dir.path()).mkdir(folder));
        const QString inDir = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        createCustomerFile(dir, sampleCustomers(), inDir);
        // The current directory belongs to the whole process, so it is remembered here for the
        // tests that follow.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString path = relative ? inDir : dir.filePath(inDir);
        DialogRecorder dialogs;
        {
            TForm1 form(path);
            // Put back before the checks, because a failing QCOMPARE returns from the function at
            // once and would skip the restoring at the end.
            QDir::setCurrent(previous);
            QCOMPARE(dialogs.texts(), QStringList());
            // The path is kept as it was given, still relative in the relative rows.
            QCOMPARE(form.ADOConnection1->settings().dataSource, path);
            QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
        }
        QDir::setCurrent(previous);
    }

    void missingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing.db"));
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();

        const QString cannotOpen = expected::cannotOpen(path, expected::sqliteCannotOpen());
        // The same failure is reported three times in all, once for each attempt to open the file,
        // and the form is constructed regardless.
        QCOMPARE(dialogs.texts(), (QStringList{cannotOpen, cannotOpen, cannotOpen}));
        for (const ui::DialogRequest &r : dialogs.shown()) {
            QCOMPARE(r.icon, QMessageBox::Critical);
            QCOMPARE(r.caption, ui::applicationTitle());
        }
        // SQLite can create a missing database when it opens one, so this checks that the failed
        // attempts left no empty file behind.
        QVERIFY(!QFile::exists(path));
        QVERIFY(openQueries->isEmpty());
        // FormCreate stopped at its first step: the data source still shows the closed design-time query.
        QCOMPARE(form.DataSource1->DataSet(), static_cast<TDataSet *>(form.ADOQuery1));
        QVERIFY(!form.ADOQuery1->Active());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        QVERIFY(form.isVisible());
    }

    void missingTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.db"));
        // The file is a valid database, so the connection opens and the failure comes only from
        // the query on the absent table.
        execOnFile(path, QStringLiteral("CREATE TABLE other (x)"));
        DialogRecorder dialogs;
        TForm1 form(path);
        // Only the design-time query reports; the initial query's failure is silent and binds nothing.
        QCOMPARE(dialogs.texts(), QStringList{expected::boxed(expected::sqliteNoTable("customer"))});
        QCOMPARE(form.DataSource1->DataSet(), nullptr);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        QVERIFY(openQueries->isEmpty());
    }

    // Teardown: windows last created first, then every registered query.
    void shutdownFreesEverything()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        // Held by pointers so that the test decides when each window goes.
        auto browse = std::make_unique<TForm1>(path);
        auto hidden = std::make_unique<TmainFormulaire>();
        // A QPointer turns null when its object is deleted, which shows exactly when each query is
        // freed.
        QPointer<TADOQuery> initial = openQueries->first();
        QPointer<TADOQuery> extra = OpenQuery(browse->ADOConnection1, QStringLiteral("SELECT 1"));
        hidden.reset();
        browse.reset();
        QVERIFY(initial && extra); // the registry owns them until finalisation
        FinalizeADOSqlExecute();
        QVERIFY(initial.isNull());
        QVERIFY(extra.isNull());
        // Closing the windows and freeing the queries must report nothing.
        QVERIFY(dialogs.shown().isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
