// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "main.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {
// These two rows are told apart from sampleCustomers() by count (2 against 5). Listed by CustNo
// they read Zola, Abel, and by Nom they would read Abel, Zola, so a test that finds Zola first
// knows the order is by number. The highest number, 11, makes 12 the next one for a new customer.
QList<Customer> otherCustomers()
{
    return {{10, 2001, QStringLiteral("Lyon"), QStringLiteral("Zola"), QStringLiteral("Zola SA"), QStringLiteral("1 quai")},
            {11, 2002, QStringLiteral("Brest"), QStringLiteral("Abel"), QStringLiteral("Abel SARL"), QStringLiteral("2 rue")}};
}

// The texts of a menu's entries as the user reads them, separators left out.
QStringList entries(QMenu *menu)
{
    // The texts keep their ampersands as QAction stores them, so callers compare with "&1 " for
    // the shortcut digit and "&&" for an ampersand in a file name.
    QStringList texts;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    return texts;
}

// Sends Ctrl+key through the window's real shortcuts. A failed QVERIFY here leaves only this
// helper: the test is marked failed but its caller runs on.
void pressInWindow(QWidget *window, int key)
{
    // Qt fires a window's shortcuts only while that window is active, and activation comes later
    // from the window system, hence the wait before the key.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key(key), Qt::ControlModifier);
}

// Answers the file chooser with a path and says what it was asked.
struct FileAnswer {
    // The responder keeps a pointer to this object and writes into its list, so a FileAnswer must
    // stay where it was built and live until the chooser has been answered. A null path stands for
    // a cancelled chooser.
    explicit FileAnswer(QString path)
    {
        ui::setFileResponder([this, path](const ui::FileRequest &r) {
            asked << r;
            return path;
        });
    }
    // Takes the responder away before the list it fills is destroyed; a later chooser would
    // otherwise write into a dead object.
    ~FileAnswer() { ui::setFileResponder({}); }
    QList<ui::FileRequest> asked;
};
} // namespace

// The "&Fichier" menu: which database is open, opening another one through
// the file chooser or the recent files, and quitting.
class TestFileMenu : public DatabaseFixture
{
    Q_OBJECT
public:
    // Each test makes the files it opens, under the names it needs.
    TestFileMenu() : DatabaseFixture(noDatabase) {}

private Q_SLOTS:
    // Runs before each test. Recent files live in these settings, and the tests that compare the
    // whole recent menu need it to start empty.
    void init() { QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel")).clear(); }

    // Orders and filters the window on the first file, switches with Ctrl+O, then checks two
    // things: the window is back to its start-up state on the second file, and a new record is
    // written there and not in the first. The folder is declared before the form so that it is
    // removed after the form has gone.
    void opensAnotherFileThroughTheChooser()
    {
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers(), QStringLiteral("first.db"));
        const QString second = createCustomerFile(own, otherCustomers(), QStringLiteral("second.db"));
        DialogRecorder dialogs;
        TForm1 form(first);
        TmainFormulaire hidden;
        // The global pointer is given a hidden form because record forms become its children. It
        // must be set before startCustomer() and set back to null while the hidden form still
        // exists.
        mainFormulaire = &hidden;
        form.show();
        // The menu's first entry is a disabled label that shows the open database.
        QCOMPARE(form.MainMenu1Fichier()->actions().first()->text(), first);
        QVERIFY(!form.MainMenu1Fichier()->actions().first()->isEnabled());
        // The window is left ordered and filtered, as a user leaves it.
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // Neither Zola nor Abel holds a D, so a filter that outlived the switch would leave the
        // grid empty below.
        browsedriver::typeText(form.filtre(), QStringLiteral("D"));

        // Set up before the shortcut, because the question is asked and answered while the key
        // press is being handled.
        FileAnswer chooser(second);
        pressInWindow(&form, Qt::Key_O);
        QCOMPARE(chooser.asked.size(), 1);
        // The chooser starts in the folder of the database that is open, here the one that holds
        // both files.
        QCOMPARE(chooser.asked.first().directory, own.path());
        QVERIFY(chooser.asked.first().filter.contains(QLatin1String("*.db")));

        // The start-up sequence ran on the other file.
        QVERIFY(dialogs.shown().isEmpty());
        // Customers 10 and 11 in number order. If the earlier click on Nom still counted, Abel
        // would come first.
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"Zola", "Abel"}));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by custNo\n"));
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        QVERIFY(form.filtre()->text().isEmpty());
        // One open query is left, the grid's; a query still open on the first file would make it
        // two.
        QCOMPARE(openQueries->size(), 1);
        QCOMPARE(form.ADOQuery1->RecordCount(), 2);
        QCOMPARE(form.openedDatabase()->text(), second);
        // And a new customer goes into it.
        TmainFormulaire *record = startCustomer(QStringLiteral("Nouvelle"));
        QVERIFY(record);
        // One above the highest number in the second file: 11 + 1.
        QCOMPARE(textOf(record, QStringLiteral("custNo")), QStringLiteral("12"));
        QVERIFY(apply(record, dialogs).isEmpty());
        // Both files are read back apart from the window: the new row is in the second, and the
        // first still counts its 5 rows.
        QCOMPARE(queryFile(second, QStringLiteral("SELECT societe FROM customer WHERE CustNo = 12")),
                 QStringList{QStringLiteral("Nouvelle")});
        QCOMPARE(queryFile(first, QStringLiteral("SELECT count(*) FROM customer")), QStringList{QStringLiteral("5")});
        mainFormulaire = nullptr;
    }

    // The click on Nom leaves a mark that opening a file would wipe: a reopened window shows
    // CustNo as its order. Finding Nom still there shows that cancelling did not even reopen the
    // same file.
    void chooserCancelledChangesNothing()
    {
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(first);
        form.show();
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // Braces are needed here: with round brackets the line would declare a function instead of
        // an object.
        FileAnswer chooser{QString()};
        form.openDatabase()->trigger();
        QCOMPARE(chooser.asked.size(), 1);
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("Nom"));
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
        QCOMPARE(form.openedDatabase()->text(), first);
    }

    // A record form with typed values asks first; "Abandonner" keeps it, and the database.
    void recordFormsAskFirst()
    {
        // The same switch is tried twice with an unsaved record form open: the first answer stops
        // it, the second lets it go on and closes the form.
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers(), QStringLiteral("first.db"));
        const QString second = createCustomerFile(own, otherCustomers(), QStringLiteral("second.db"));
        DialogRecorder dialogs;
        TForm1 form(first);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        TmainFormulaire *record = startCustomer(QStringLiteral("En cours"));
        QVERIFY(record);

        // The answer is given ahead of the call, since the question is put and answered inside
        // OpenDataSource().
        dialogs.answer(QStringLiteral("&Abandonner"));
        // False means the user held the switch back. It does not report a file that fails to open:
        // failureGivesTheStartUpBoxes() gets true for a missing one.
        QVERIFY(!form.OpenDataSource(second));
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Désirez-vous enregistrer les modifications")});
        QCOMPARE(form.openedDatabase()->text(), first);
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("En cours"));
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);

        // "Non" drops the typed values and closes the record form, so the record pointer must not
        // be used from here on.
        dialogs.answer(QStringLiteral("&Non"));
        QVERIFY(form.OpenDataSource(second));
        QCOMPARE(form.openedDatabase()->text(), second);
        // A form closed with a deferred delete is still a child right after the call; QTRY_COMPARE
        // runs the event loop until the count falls to 0 or the time is up.
        QTRY_COMPARE(hidden.findChildren<TmainFormulaire *>().size(), 0);
        mainFormulaire = nullptr;
    }

    // A file that cannot be opened gives the start-up boxes and an empty window; the program goes on.
    void failureGivesTheStartUpBoxes()
    {
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers());
        const QString missing = own.filePath(QStringLiteral("missing.db"));
        DialogRecorder dialogs;
        TForm1 form(first);
        form.show();
        // True although nothing opens: no record form held the switch back, and the failure is
        // told by the boxes and the empty window.
        QVERIFY(form.OpenDataSource(missing));
        QCOMPARE(dialogs.texts().size(), 3);
        // Only the start of each box is compared, up to the file's name; what follows it is left
        // free.
        for (const QString &text : dialogs.texts())
            QVERIFY2(text.startsWith(QStringLiteral("Impossible d'ouvrir la base de données « %1 »").arg(missing)), qPrintable(text));
        // The former file's rows must go too, or the user would be reading a database that is no
        // longer open.
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        QVERIFY(openQueries->isEmpty());
        QCOMPARE(form.openedDatabase()->text(), QStringLiteral("Aucune base ouverte"));
        // SQLite can create a missing file when it opens one, so a mistyped name could leave an
        // empty database behind; this checks that none was made.
        QVERIFY(!QFile::exists(missing));

        // The way out: open a good one again.
        dialogs.clear();
        QVERIFY(form.OpenDataSource(first));
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
    }

    // Recent files are kept between runs, newest first, and open from the menu.
    void recentFilesAcrossRuns()
    {
        // The second name holds an ampersand on purpose. In a menu a single one marks the shortcut
        // letter, so it has to be doubled to be shown.
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers(), QStringLiteral("first.db"));
        const QString second = createCustomerFile(own, otherCustomers(), QStringLiteral("second & co.db"));
        DialogRecorder dialogs;
        {
            // The inner block is the first run. It opens first, then second, and leaves the list
            // as second, first.
            TForm1 form(first);
            QVERIFY(form.OpenDataSource(second));
        }
        closeProgramConnections();

        // Opening the first file at start-up moves it back to the front: the list becomes first,
        // second, with no entry twice.
        TForm1 form(first);
        form.show();
        // The signal is sent by hand, as the menu is not really shown; the entries are read only
        // after it, here and below.
        emit form.menuRecent()->aboutToShow();
        QCOMPARE(entries(form.menuRecent()), (QStringList{"&1 " + first, "&2 " + QString(second).replace("&", "&&")}));
        // Position 1 is the second entry, the file with the ampersand. Once opened it takes place
        // 1 and the first file moves to place 2.
        form.menuRecent()->actions().at(1)->trigger();
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"Zola", "Abel"}));
        QCOMPARE(form.openedDatabase()->text(), QString(second).replace("&", "&&"));
        emit form.menuRecent()->aboutToShow();
        QCOMPARE(entries(form.menuRecent()).first(), "&1 " + QString(second).replace("&", "&&"));

        // A recent file that has gone is dropped once it fails to open.
        QFile::remove(first);
        // Position 1 is now the first file, just removed from the disk. Its three boxes appear,
        // and the entry that stays is numbered 1.
        form.menuRecent()->actions().at(1)->trigger();
        QCOMPARE(dialogs.texts().size(), 3);
        emit form.menuRecent()->aboutToShow();
        QCOMPARE(entries(form.menuRecent()), QStringList{"&1 " + QString(second).replace("&", "&&")});
    }

    // The real Qt file dialog, answered as a person would.
    void realFileDialog()
    {
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers(), QStringLiteral("first.db"));
        const QString second = createCustomerFile(own, otherCustomers(), QStringLiteral("second.db"));
        DialogRecorder dialogs;
        TForm1 form(first);
        form.show();
        bool answered = false;
        // Must be armed before the trigger: opening the dialog blocks until it is closed, and the
        // timer fires in the dialog's own event loop. A failed check inside the lambda leaves only
        // the lambda, so the flag tells the test whether the answer was really given.
        QTimer::singleShot(0, &form, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *chooser = qobject_cast<QFileDialog *>(w); chooser && chooser->isVisible()) {
                    QCOMPARE(chooser->directory().absolutePath(), own.path());
                    // Typed into the name box and Enter, as a person does.
                    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    // The name box is looked up by the object name it has in Qt's own dialog; a
                    // native system dialog would have no such child.
                    QVERIFY(name);
                    name->setText(second);
                    QTest::keyClick(name, Qt::Key_Return);
                    answered = true;
                }
            }
        });
        form.openDatabase()->trigger();
        QVERIFY(answered);
        QCOMPARE(form.openedDatabase()->text(), second);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 2);
    }

    // "Quitter" is the close box: the record forms' question comes first.
    void quitAsksLikeTheCloseBox()
    {
        // Ctrl+Q is pressed twice with an unsaved record: "Abandonner" leaves the window up, "Non"
        // lets it close.
        QTemporaryDir own;
        const QString first = createCustomerFile(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(first);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        QVERIFY(startCustomer(QStringLiteral("En cours")));
        dialogs.answer(QStringLiteral("&Abandonner"));
        pressInWindow(&form, Qt::Key_Q);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Désirez-vous enregistrer les modifications")});
        QVERIFY(form.isVisible());
        dialogs.answer(QStringLiteral("&Non"));
        pressInWindow(&form, Qt::Key_Q);
        QVERIFY(!form.isVisible());
        mainFormulaire = nullptr;
    }

    // On a server the menu names the database and its host, never a password.
    void showsTheServer()
    {
        if (!databasesOnServer())
            QSKIP("needs the test server (TEMBREL_TEST_ENGINE=postgresql)");
        QTemporaryDir own;
        const QString location = createCustomerDatabase(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(location);
        QVERIFY(dialogs.shown().isEmpty());
        // The expected database name comes from the connection's own settings, so the test fits
        // whatever name the fixture gave it.
        const db::ConnectionSettings s = form.ADOConnection1->settings();
        const QString text = form.openedDatabase()->text();
        QVERIFY2(text.startsWith(QStringLiteral("Serveur : base « %1 » sur ").arg(s.params.value("dbname"))), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("password"), Qt::CaseInsensitive));
        // A server is not a recent file.
        emit form.menuRecent()->aboutToShow();
        // An empty list shows one entry that says so. It is empty because init() cleared the
        // settings and opening a server added nothing.
        QCOMPARE(entries(form.menuRecent()), QStringList{QStringLiteral("Aucun fichier récent")});
    }

    // libpq's own forms on the command line name a server; paths stay files.
    void connectionStrings_data()
    {
        // Each row gives an argument, the provider it must lead to and the settings it must hold.
        // Only the pairs listed are checked; further settings would not fail the test.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("keywords") << "host=db.example.org port=5433 dbname=tembrel user=anne" << "PostgreSQL"
                                  << QStringList{"host=db.example.org", "port=5433", "dbname=tembrel", "user=anne"};
        QTest::newRow("quoted keyword value") << "host=h dbname='clients 2024'" << "PostgreSQL"
                                              << QStringList{"host=h", "dbname=clients 2024"};
        QTest::newRow("uri") << "postgresql://anne@db.example.org:5433/tembrel?sslmode=require" << "PostgreSQL"
                             << QStringList{"host=db.example.org", "port=5433", "dbname=tembrel", "user=anne",
                                            "sslmode=require"};
        QTest::newRow("short uri") << "postgres:///tembrel" << "PostgreSQL" << QStringList{"dbname=tembrel"};
        QTest::newRow("plain path") << "/home/anne/clients.db" << "SQLite"
                                    << QStringList{"data source=/home/anne/clients.db"};
        // An equals sign alone does not make a path into libpq keywords.
        QTest::newRow("path with =") << "/home/anne/a=b.db" << "SQLite" << QStringList{"data source=/home/anne/a=b.db"};
        // Semicolons and quotes are also marks of the connection string itself, so the path must
        // come through both the writing and the reading of that string unharmed.
        QTest::newRow("path with ; and quotes") << "/tmp/clients;2024 \"a\".db" << "SQLite"
                                                << QStringList{"data source=/tmp/clients;2024 \"a\".db"};
        QTest::newRow("ours") << "Provider=PostgreSQL;host=h;dbname=d" << "PostgreSQL" << QStringList{"host=h", "dbname=d"};
    }
    void connectionStrings()
    {
        QFETCH(QString, argument);
        QFETCH(QString, provider);
        QFETCH(QStringList, pairs);
        // The connection is never opened: only the parsing is tested, and the example hosts need
        // not exist.
        TADOConnection connection;
        connection.setConnectionString(TForm1::connectionStringFor(argument));
        const db::ConnectionSettings s = connection.settings();
        QCOMPARE(s.provider, provider);
        for (const QString &pair : pairs) {
            // Split at the first equals sign only: "data source=/home/anne/a=b.db" gives the key
            // "data source" and the value "/home/anne/a=b.db".
            const QString key = pair.section(QLatin1Char('='), 0, 0);
            QCOMPARE(s.params.value(key), pair.section(QLatin1Char('='), 1));
        }
    }

    // A file whose name reads like libpq's keywords is still the file.
    void existingFileWinsOverKeywords()
    {
        QTemporaryDir own;
        const QString file = createCustomerFile(own, sampleCustomers(), QStringLiteral("host=x dbname=y"));
        // The argument is a bare name, so the file is found only if the current folder is the one
        // that holds it.
        QVERIFY(QDir::setCurrent(own.path()));
        DialogRecorder dialogs;
        TForm1 form(QStringLiteral("host=x dbname=y"));
        QVERIFY(dialogs.shown().isEmpty());
        // The five rows show that the file was opened, not a server called x.
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
    }
};

QTEST_MAIN(TestFileMenu)
#include "tst_filemenu.moc"
