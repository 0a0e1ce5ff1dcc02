// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "serverdatabase.h"
#include "useractions.h"
#include "waitwatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

using namespace testsupport;

// Another program holds the file's lock while the user works: the windows
// keep painting, a box says the database is busy and lets the user give up,
// and nothing the user typed starts a second wait behind the first.
namespace {

// Keys as the window system delivers them: to the active window, not
// handed to a widget directly, so that a window a box blocks does not get them.
void typeKeys(QWidget *window, const QString &keys)
{
    for (const QChar c : keys)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// A key as the window system queues it while the program is busy: posted to
// the window, handed over whenever the event loop gets to it.
void queueKey(QWidget *window, char key)
{
    const QString text{QLatin1Char(key)};
    const int code = QChar(key).toUpper().unicode();
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(t, code, Qt::NoModifier, text));
}

void useBusyTimeout(TForm1 &form, int seconds)
{
    form.ADOConnection1->Close();
    form.ADOConnection1->setCommandTimeout(seconds);
    form.ADOConnection1->Open();
    form.ADOQuery1->Open();
    form.DataSource1->DataSet()->Open();
}

const QString busyText = QStringLiteral("La base de données est occupée par un autre programme.");

} // namespace

// Another program holding the customer table: the sqlite3 shell's
// BEGIN EXCLUSIVE on a file, another session's LOCK TABLE on the server.
// Each call gives what went wrong, or an empty text.
class OtherProgramLock
{
public:
    QString hold(const QString &database)
    {
        if (databasesOnServer()) {
            m_session.emplace(database);
            return m_session->exec(QStringLiteral("BEGIN; LOCK TABLE customer IN ACCESS EXCLUSIVE MODE"));
        }
        m_shell.emplace(database, QStringLiteral("BEGIN EXCLUSIVE"));
        return m_shell->holdsLock() ? QString() : QStringLiteral("the shell holds no lock");
    }
    QString release()
    {
        QString error;
        if (m_shell)
            m_shell->release();
        else if (m_session)
            error = m_session->exec(QStringLiteral("COMMIT"));
        m_shell.reset();
        m_session.reset();
        return error;
    }

private:
    std::optional<SqliteShell> m_shell;
    std::optional<server::Session> m_session;
};

class TestLockWait : public DatabaseFixture
{
    Q_OBJECT
public:
    // Each test makes its database: a file, or on the server where it says so.
    TestLockWait() : DatabaseFixture(noDatabase) {}

private Q_SLOTS:
    void init()
    {
        const QByteArray name = QTest::currentTestFunction();
        const bool serverOnly = name.startsWith("server");
        const bool bothEngines = name == "filterWhileLocked" || name == "lettersQueuedDuringWait";
        if (serverOnly && !databasesOnServer())
            QSKIP("a server's locks: runs with the suite's databases on a server (TEMBREL_TEST_ENGINE=postgresql)");
        if (!serverOnly && !bothEngines && databasesOnServer())
            QSKIP("the file's locks: runs with the suite's databases in files");
        if (!databasesOnServer() && QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 shell is not installed (Debian package sqlite3)");
    }
    // "Du" typed into the filter while the shell holds BEGIN EXCLUSIVE (no
    // reading in a rollback-journal file), or another session on the server
    // LOCK TABLE: one wait, a busy box, the window painting, the letters
    // typed meanwhile refused; "Annuler" leaves the grid and the memo as they
    // were, and once the lock is gone the filter works.
    void filterWhileLocked()
    {
        QTemporaryDir own;
        const QString database = createCustomerDatabase(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(database);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        useBusyTimeout(form, 20);
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QVERIFY(form.pFiltre()->isVisible());
        const QStringList names = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(names.size(), 5);
        const QString memo = form.Memo1()->toPlainText();
        form.filtre()->setFocus();

        OtherProgramLock lock;
        QCOMPARE(lock.hold(database), QString());
        WaitWatch watch(form);
        watch.onBox = [&form](QProgressDialog *box) {
            typeKeys(&form, QStringLiteral("upo")); // the window behind the box takes none of them
            pressCancel(box);
        };
        QElapsedTimer clock;
        clock.start();
        typeKeys(&form, QStringLiteral("D"));
        const qint64 waited = clock.elapsed();

        QCOMPARE(watch.boxesShown, 1);
        QVERIFY2(watch.boxText.startsWith(busyText), qPrintable(watch.boxText));
        QVERIFY2(watch.paintsWithBox >= 3, qPrintable(QString::number(watch.paintsWithBox)));
        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
        QVERIFY(!WaitWatch::box());
        QCOMPARE(form.filtre()->text(), QStringLiteral("D"));
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")), names);
        QCOMPARE(form.Memo1()->toPlainText(), memo);
        QCOMPARE(dialogs.texts(), QStringList());

        QCOMPARE(lock.release(), QString());
        typeKeys(&form, QStringLiteral("u"));
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")),
                 (QStringList{"Dupont", "Durand"}));
        QCOMPARE(watch.boxesShown, 1);
    }

    // The navigator's refresh while the shell holds BEGIN EXCLUSIVE on a
    // rollback-journal file: the wait is the key listing's, on its own
    // thread, and that of its statements' compiling on the window's. One
    // busy box, the window painting; "Annuler" at once leaves the grid's
    // rows, its current row and the memo as they were, and once the lock is
    // gone the same button reads the file again.
    void refreshWhileListingKeys()
    {
        QTemporaryDir own;
        const QString file = createCustomerFile(own, manyCustomers(300));
        DialogRecorder dialogs;
        TForm1 form(file);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        useBusyTimeout(form, 20);
        TDataSet *d = form.DataSource1->DataSet();
        QTest::mouseClick(form.DBNavigator1()->button(nbNext), Qt::LeftButton);
        const QStringList numbers = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(numbers.size(), 300);
        const QString memo = form.Memo1()->toPlainText();

        SqliteShell shell(file, QStringLiteral("BEGIN EXCLUSIVE"));
        QVERIFY(shell.holdsLock());
        WaitWatch watch(form);
        watch.onBox = pressCancel;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form.DBNavigator1()->button(nbRefresh), Qt::LeftButton);
        const qint64 waited = clock.elapsed();

        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY2(watch.boxText.startsWith(busyText), qPrintable(watch.boxText));
        QVERIFY2(watch.paintsWithBox >= 3, qPrintable(QString::number(watch.paintsWithBox)));
        QVERIFY(!WaitWatch::box());
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(d->RecNo(), 2);
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), numbers);
        QCOMPARE(form.Memo1()->toPlainText(), memo);

        shell.release();
        execOnFile(file, QStringLiteral("DELETE FROM customer WHERE CustNo = 1"));
        QTest::mouseClick(form.DBNavigator1()->button(nbRefresh), Qt::LeftButton);
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), numbers.mid(1));
        QCOMPARE(watch.boxesShown, 1);
    }

    void lettersQueuedDuringWait_data()
    {
        QTest::addColumn<QString>("end"); // how the wait of the "D" ends
        QTest::newRow("Annuler on the box") << "annuler";
        QTest::newRow("command time-out") << "time-out";
        QTest::newRow("lock released") << "released";
    }

    // "D" typed into the filter while another program holds the lock, then
    // "u" before the busy box shows. Given up or timed out, the "u" was
    // typed against a state the user left: it is dropped, one wait only, the
    // filter box, the grid and the memo as before. Once the lock goes, the
    // "u" comes after the "D" as usual.
    void lettersQueuedDuringWait()
    {
        QFETCH(QString, end);
        QTemporaryDir own;
        const QString database = createCustomerDatabase(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(database);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        useBusyTimeout(form, end == QLatin1String("time-out") ? 1 : 20);
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        const QStringList names = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(names.size(), 5);
        const QString memo = form.Memo1()->toPlainText();
        form.filtre()->setFocus();

        OtherProgramLock lock;
        QCOMPARE(lock.hold(database), QString());
        auto release = [&] { QCOMPARE(lock.release(), QString()); };
        WaitWatch watch(form);
        if (end == QLatin1String("annuler"))
            watch.onBox = pressCancel;
        QTimer::singleShot(100, &form, [&form] { queueKey(&form, 'u'); });
        const bool released = end == QLatin1String("released");
        if (released)
            QTimer::singleShot(150, &form, release);
        typeKeys(&form, QStringLiteral("D"));

        if (released) {
            QTRY_COMPARE(form.filtre()->text(), QStringLiteral("Du"));
            QTRY_COMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")),
                         (QStringList{"Dupont", "Durand"}));
            QCOMPARE(watch.boxesShown, 0);
            QCOMPARE(dialogs.texts(), QStringList());
            return;
        }
        QTest::qWait(300); // whatever the "u" would start shows by then
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY(!WaitWatch::box());
        QCOMPARE(form.filtre()->text(), QStringLiteral("D"));
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")), names);
        QCOMPARE(form.Memo1()->toPlainText(), memo);
        QCOMPARE(dialogs.texts(), QStringList()); // a refresh that failed says nothing
        release();
    }

    // The program started while the shell holds BEGIN EXCLUSIVE: the busy
    // box while it connects; "Annuler" gives up the loading at once, without
    // a box for each of its steps, and the window opens empty.
    void startupWhileLocked()
    {
        QTemporaryDir own;
        const QString file = createCustomerFile(own, sampleCustomers());
        SqliteShell shell(file, QStringLiteral("BEGIN EXCLUSIVE"));
        QVERIFY(shell.holdsLock());
        DialogRecorder dialogs;
        WaitWatch watch(nullptr);
        watch.onBox = pressCancel;
        QElapsedTimer clock;
        clock.start();
        TForm1 form(file);
        form.show();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(watch.boxesShown, 1);
        QCOMPARE(dialogs.texts(), QStringList());
        QVERIFY(form.isVisible());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        shell.release();
        QCOMPARE(queryFile(file, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    void writeWhileLocked_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("writer"); // "form": the record form's Apply; "navigator": its insert's Post
        for (const char *journal : {"delete", "wal"}) {
            for (const char *writer : {"form", "navigator"})
                QTest::addRow("%s, %s", journal, writer) << journal << writer;
        }
    }

    // A write while the shell holds the write lock: the box shows while it
    // waits, "Annuler" gives up without an error box, keeps what the user
    // typed and writes nothing; once the lock is gone the same write goes in.
    void writeWhileLocked()
    {
        QFETCH(QString, journal);
        QFETCH(QString, writer);
        QTemporaryDir own;
        const QString file = createCustomerFile(own, sampleCustomers());
        if (journal == QLatin1String("wal"))
            execOnFile(file, QStringLiteral("PRAGMA journal_mode=WAL"));
        DialogRecorder dialogs;
        TForm1 form(file);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        useBusyTimeout(form, 20);
        TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
        QVERIFY(record);
        const bool byForm = writer == QLatin1String("form");
        if (!byForm)
            QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        const QStringList rows = queryFile(file, QStringLiteral("SELECT * FROM customer ORDER BY CustNo"));
        dialogs.clear();

        SqliteShell shell(file, QStringLiteral("BEGIN IMMEDIATE"));
        QVERIFY(shell.holdsLock());
        WaitWatch watch(form);
        watch.onBox = pressCancel;
        QElapsedTimer clock;
        clock.start();
        const QStringList errors = byForm ? apply(record, dialogs) : clickNavigator(form, nbPost, dialogs);
        QCOMPARE(errors, QStringList());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY(watch.paintsWithBox > 0);
        if (byForm) {
            QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
            QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        } else {
            QVERIFY(gridInserting(form));
        }
        shell.release();
        QCOMPARE(queryFile(file, QStringLiteral("SELECT * FROM customer ORDER BY CustNo")), rows);

        const QStringList again = byForm ? apply(record, dialogs) : clickNavigator(form, nbPost, dialogs);
        QCOMPARE(again, QStringList());
        QCOMPARE(queryFile(file, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"6"});
        QCOMPARE(queryFile(file, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        QCOMPARE(watch.boxesShown, 1);
    }

    // Nobody gives up: the wait ends at the connection's time-out, the box
    // goes, then the refusal is shown; the values stay for another try.
    void waitReachesTimeout()
    {
        QTemporaryDir own;
        const QString file = createCustomerFile(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(file);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        useBusyTimeout(form, 1);
        TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
        QVERIFY(record);
        bool boxUpAtMessage = true;
        dialogs.onShow([&](const ui::DialogRequest &) { boxUpAtMessage = WaitWatch::box() != nullptr; });

        SqliteShell shell(file, QStringLiteral("BEGIN IMMEDIATE"));
        QVERIFY(shell.holdsLock());
        WaitWatch watch(form);
        QElapsedTimer clock;
        clock.start();
        const QStringList errors = apply(record, dialogs);
        const qint64 waited = clock.elapsed();
        QCOMPARE(errors, QStringList{expected::refused(expected::sqliteLocked())});
        QVERIFY2(waited >= 1000 && waited < 3000, qPrintable(QString::number(waited)));
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY(watch.ticksWithBox >= 10);
        QVERIFY(!boxUpAtMessage);
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
        shell.release();
    }

    void serverLongRead_data()
    {
        QTest::addColumn<QString>("end"); // how the read ends
        QTest::newRow("Annuler on the box") << "annuler";
        QTest::newRow("command time-out") << "time-out";
    }

    // The customers as a view on the server (no key: its result is read
    // whole), whose rows come slowly and in pieces while the server makes
    // them. The navigator's refresh: the busy box, the window painting;
    // "Annuler" or the time-out end the read on the server, and the grid
    // and the memo stay as they were; once the rows come at once again, the
    // same button reads them.
    void serverLongRead()
    {
        QFETCH(QString, end);
        QTemporaryDir own;
        const QString location = createCustomerDatabase(own, manyCustomers(2000));
        server::Session other(location);
        QCOMPARE(other.exec(QStringLiteral(
                     "ALTER TABLE customer RENAME TO customer_rows;"
                     "CREATE TABLE delay (seconds float8); INSERT INTO delay VALUES (0);"
                     "CREATE VIEW customer AS SELECT r.* FROM customer_rows r"
                     " CROSS JOIN LATERAL (SELECT pg_sleep(d.seconds) FROM delay d WHERE r.\"CustNo\" > 0) s")),
                 QString());
        DialogRecorder dialogs;
        TForm1 form(location);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        const bool timeOut = end == QLatin1String("time-out");
        useBusyTimeout(form, timeOut ? 1 : 20);
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        const QStringList numbers = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(numbers.size(), 2000);
        const QString memo = form.Memo1()->toPlainText();

        // 2 ms a row: 4 s for the whole result, sent by the server as it goes.
        QCOMPARE(other.exec(QStringLiteral("UPDATE delay SET seconds = 0.002")), QString());
        WaitWatch watch(form);
        if (!timeOut)
            watch.onBox = pressCancel;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form.DBNavigator1()->button(nbRefresh), Qt::LeftButton);
        const qint64 waited = clock.elapsed();

        QVERIFY2(waited < 3000, qPrintable(QString::number(waited)));
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY2(watch.paintsWithBox >= 3, qPrintable(QString::number(watch.paintsWithBox)));
        QVERIFY(!WaitWatch::box());
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), numbers);
        QCOMPARE(form.Memo1()->toPlainText(), memo);
        QCOMPARE(dialogs.texts().size(), timeOut ? 1 : 0);
        if (timeOut)
            QVERIFY2(dialogs.texts().first().startsWith(expected::frenchServerTimeout() + QStringLiteral(" (PostgreSQL")),
                     qPrintable(dialogs.texts().first()));

        QCOMPARE(other.exec(QStringLiteral("UPDATE delay SET seconds = 0; DELETE FROM customer_rows WHERE \"CustNo\" = 1")),
                 QString());
        QTest::mouseClick(form.DBNavigator1()->button(nbRefresh), Qt::LeftButton);
        QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), numbers.mid(1));
        QCOMPARE(watch.boxesShown, 1);
    }

    void serverRowLocked_data()
    {
        QTest::addColumn<QString>("writer"); // "form": Apply of customer 8; "navigator": Delete of customer 1
        QTest::addColumn<QString>("lock");   // what the other session holds, in its open transaction
        QTest::addColumn<QString>("release");
        QTest::newRow("form, number being added by another session")
            << "form" << "INSERT INTO customer (CustNo, societe) VALUES (8, 'Autre')" << "ROLLBACK";
        QTest::newRow("navigator, row locked by another session")
            << "navigator" << "SELECT CustNo FROM customer WHERE CustNo = 1 FOR UPDATE" << "COMMIT";
    }

    // A statement held by another session's lock on the server: the box,
    // the window painting; "Annuler" cancels it on the server (PQcancel),
    // without an error box and writing nothing; once the other session is
    // done, the same write goes in.
    void serverRowLocked()
    {
        QFETCH(QString, writer);
        QFETCH(QString, lock);
        QFETCH(QString, release);
        QTemporaryDir own;
        const QString location = createCustomerDatabase(own, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(location);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        useBusyTimeout(form, 20);
        const bool byForm = writer == QLatin1String("form");
        TmainFormulaire *record = byForm ? startCustomer(QStringLiteral("Huit")) : nullptr;
        QVERIFY(!byForm || record);
        const QStringList rows = queryFile(location, QStringLiteral("SELECT * FROM customer ORDER BY CustNo"));

        server::Session other(location);
        QCOMPARE(other.exec(QStringLiteral("BEGIN; ") + lock), QString());
        WaitWatch watch(form);
        watch.onBox = pressCancel;
        auto write = [&] { return byForm ? apply(record, dialogs) : clickNavigator(form, nbDelete, dialogs); };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(write(), QStringList());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(watch.boxesShown, 1);
        QVERIFY(watch.paintsWithBox > 0);
        if (byForm) {
            QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
            QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        }
        QCOMPARE(other.exec(release), QString());
        QCOMPARE(queryFile(location, QStringLiteral("SELECT * FROM customer ORDER BY CustNo")), rows);

        QCOMPARE(write(), QStringList());
        QCOMPARE(watch.boxesShown, 1);
        QCOMPARE(queryFile(location, QStringLiteral("SELECT CustNo FROM customer ORDER BY CustNo")),
                 byForm ? (QStringList{"1", "2", "3", "5", "7", "8"}) : (QStringList{"2", "3", "5", "7"}));
    }
};

QTEST_MAIN(TestLockWait)
#include "tst_lockwait.moc"
