// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Ordering by a text column follows French alphabetical order: É files
// with E, Œ as OE, case is ignored; on the file whatever its kind, and on
// the server; and the order keeps up with writes from this program and others.
// While the file's sort keys are made the window paints and answers, and
// the user may give up.

#include "ADOSqlExecute.h"
#include "browsedriver.h"
#include "db/adoquery.h"
#include "db/sqlite/sqlitekeybuild.h"
#include "db/sqlite/sqliteorder.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "waitwatch.h"

#include <QCollator>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTest>
#include <QToolButton>
#include <sqlite3.h>
#include <thread>

using namespace testsupport;
using namespace browsedriver;

namespace {

// The numbers run in another order than the names or the towns, so a grid left in CustNo order
// cannot pass. Compared byte by byte in UTF-8, Ézéchiel, Œhmichen and simon would all come after
// Zola.
QList<Customer> accentedCustomers()
{
    return {
        {1, 1990, QStringLiteral("Paris"), QStringLiteral("Zola"), QStringLiteral("A"), QStringLiteral("1 rue A")},
        {2, 1991, QStringLiteral("Évry"), QStringLiteral("Bélanger"), QStringLiteral("B"), QStringLiteral("2 rue B")},
        {3, 1992, QStringLiteral("Nîmes"), QStringLiteral("simon"), QStringLiteral("C"), QStringLiteral("3 rue C")},
        {4, 1993, QStringLiteral("Ajaccio"), QStringLiteral("Ézéchiel"), QStringLiteral("D"), QStringLiteral("4 rue D")},
        {5, 1994, QStringLiteral("Étretat"), QStringLiteral("Boyer"), QStringLiteral("E"), QStringLiteral("5 rue E")},
        {6, 1995, QStringLiteral("Nice"), QStringLiteral("Séguin"), QStringLiteral("F"), QStringLiteral("6 rue F")},
        {7, 1996, QStringLiteral("Orléans"), QStringLiteral("Œhmichen"), QStringLiteral("G"), QStringLiteral("7 rue G")},
        {8, 1997, QStringLiteral("Zurich"), QStringLiteral("Odier"), QStringLiteral("H"), QStringLiteral("8 rue H")},
        {9, 1998, QStringLiteral("Saint-Étienne"), QStringLiteral("Oudin"), QStringLiteral("I"), QStringLiteral("9 rue I")},
        {10, 1999, QStringLiteral("Saint-Denis"), QStringLiteral("Léger"), QStringLiteral("J"), QStringLiteral("10 rue J")},
        {11, 2000, QStringLiteral("Lyon"), QStringLiteral("Leger"), QStringLiteral("K"), QStringLiteral("11 rue K")},
    };
}

// Œhmichen is filed as OEhmichen, between Od and Ou. Leger and Léger have the same letters, so the
// accent decides and the plain one comes first. Case is ignored, so simon stands before Zola.
const QStringList namesInOrder = {"Bélanger", "Boyer", "Ézéchiel", "Leger", "Léger", "Odier",
                                  "Œhmichen", "Oudin", "Séguin", "simon", "Zola"};
// Étretat comes before Évry because t precedes v once É counts as E; likewise Saint-Denis precedes
// Saint-Étienne.
const QStringList townsInOrder = {"Ajaccio", "Étretat", "Évry", "Lyon", "Nice", "Nîmes",
                                  "Orléans", "Paris", "Saint-Denis", "Saint-Étienne", "Zurich"};

// Works on its own copy. A plain reversal is the right descending order because no two names or
// towns in the lists compare as equal.
QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// The way users' files come: made by other programs, in SQLite's default
// journal mode, or otherwise.
enum class FileKind { Sample, Wal, NoPrimaryKey, WithTrigger, View, WithoutRowid, NoCacheFolder };

// Changes the file in place and keeps its rows under the name customer, so the tests run the same
// statements on each kind. It has to run before a window opens the file.
void reshape(const QString &path, FileKind kind)
{
    // CREATE TABLE AS copies columns and rows but no constraints, which is how the primary key is
    // lost.
    const QString copy = QStringLiteral("CREATE TABLE %1 AS SELECT * FROM customer; DROP TABLE customer; ");
    switch (kind) {
    // Nothing to change in the file: for the missing cache folder the test alters the environment
    // instead.
    case FileKind::Sample:
    case FileKind::NoCacheFolder:
        break;
    case FileKind::Wal:
        // The WAL mode is stored in the file, so it still holds for the connections opened later.
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=WAL"));
        break;
    case FileKind::NoPrimaryKey:
        execOnFile(path, copy.arg(QLatin1String("plain")) + QStringLiteral("ALTER TABLE plain RENAME TO customer"));
        break;
    case FileKind::WithTrigger:
        // The table has a trigger of the user's own, which must neither get in the way of the
        // order nor be changed by it.
        execOnFile(path, QStringLiteral("CREATE TABLE log (what TEXT);"
                                        "CREATE TRIGGER customer_log AFTER UPDATE ON customer "
                                        "BEGIN INSERT INTO log VALUES (NEW.Nom); END;"));
        break;
    case FileKind::View:
        // The rows move to customer_data, and customer becomes a view, which in SQLite has no
        // rowid of its own.
        execOnFile(path, QStringLiteral("ALTER TABLE customer RENAME TO customer_data;"
                                        "CREATE VIEW customer AS SELECT * FROM customer_data"));
        break;
    case FileKind::WithoutRowid:
        // Without a rowid the rows can be found only by CustNo. The INSERT goes by position, so
        // the eight columns must stand in the same order as in customer.
        execOnFile(path, QStringLiteral("CREATE TABLE keyed (CustNo INTEGER PRIMARY KEY, \"Année\" INTEGER, "
                                        "Ville TEXT, Nom TEXT, societe TEXT, Adresse TEXT, Addr2 TEXT, Zip TEXT) "
                                        "WITHOUT ROWID; INSERT INTO keyed SELECT * FROM customer; "
                                        "DROP TABLE customer; ALTER TABLE keyed RENAME TO customer"));
        break;
    }
}

// The names in the grid, as a French reader orders them.
QStringList frenchSorted(QStringList list)
{
    // A second opinion on the order, taken from Qt's collator and not from the program's sort
    // keys. The stable sort leaves names that compare as equal in the order they were given.
    QCollator french{QLocale(QLocale::French, QLocale::France)};
    french.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), french);
    return list;
}

// Holds each build of the keys once it has read its first slice of the
// file (no lock held), until given up, or for 5 s at most.
class HeldBuild
{
public:
    // The hook runs in the build, off the window's thread, so the window stays free while the
    // build waits here. With holdFrom at 0 the first slice is already held; with 1 the first
    // passes and the second is held. The wait ends as soon as the build is told to stop.
    HeldBuild()
    {
        db::SortKeyBuild::setSliceHook([this](const std::atomic<bool> &stopped) {
            ++slices;
            QElapsedTimer clock;
            clock.start();
            while (!stopped && slices > holdFrom && clock.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    // The hook points to this object, so it is removed before the counters go.
    ~HeldBuild() { db::SortKeyBuild::setSliceHook({}); }
    // Counted by the build and read by the test from another thread, hence atomic.
    std::atomic<int> slices = 0;
    // A plain int, so set it before the gesture that starts the build.
    int holdFrom = 0; // hold only after this many slices
};

// What the browse window shows of its order, to compare before and after.
QStringList orderShown(TForm1 &form)
{
    // One labelled text for each thing shown, so that two snapshots can be compared in one go and
    // a difference names the control it is in.
    return {QStringLiteral("Nom: ") + columnTexts(form.DBGrid1(), QStringLiteral("Nom")).join(QLatin1Char(',')),
            QStringLiteral("CustNo: ") + columnTexts(form.DBGrid1(), QStringLiteral("CustNo")).join(QLatin1Char(',')),
            QStringLiteral("Memo1: ") + form.Memo1()->toPlainText(),
            QStringLiteral("ordonnancement: ") + form.ordonnancement()->text(),
            QStringLiteral("bsens: %1 %2").arg(form.bsens()->isChecked()).arg(form.bsens()->text()),
            QStringLiteral("pFiltre: %1").arg(form.pFiltre()->isVisible()),
            QStringLiteral("Edit1: ") + form.Edit1()->text()};
}

// Compared letter for letter with the box, including the French quotes and the single ellipsis
// character.
const QString preparingNom = QStringLiteral("Préparation de l'ordre alphabétique de la colonne « Nom »…");

} // namespace

// Each data row works on a fresh file at the same path: init() makes it, and cleanup() ends the
// program's database state and removes it. What one row leaves behind would otherwise reach the
// next.
class TestFrenchOrder : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    // Kept from before the first test, because one kind of file points the variable elsewhere and
    // cleanup() has to put it back.
    QByteArray cacheHome;

private Q_SLOTS:
    void initTestCase() { cacheHome = qgetenv("XDG_CACHE_HOME"); }
    void init() { path = createCustomerDatabase(dir, accentedCustomers()); }
    void cleanup()
    {
        qputenv("XDG_CACHE_HOME", cacheHome);
        // The pair stands for the end of one run and the start of the next. It comes before the
        // files are removed, so that they are no longer in use.
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        if (!databasesOnServer()) {
            QFile::remove(path);
            // SQLite keeps these two beside a WAL file. Left behind, they could be taken for part
            // of the next file made under the same name.
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
        }
    }

    void titleClickOrdersInFrench_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        // Seven kinds, each with two columns and two directions, give 28 rows. On a server the
        // four rows of the sample kind run and the others are skipped.
        const QList<QPair<const char *, FileKind>> kinds = {
            {"rollback journal", FileKind::Sample},       {"WAL", FileKind::Wal},
            {"no primary key", FileKind::NoPrimaryKey},   {"a trigger of its own", FileKind::WithTrigger},
            {"a view", FileKind::View},                   {"WITHOUT ROWID", FileKind::WithoutRowid},
            {"no cache folder", FileKind::NoCacheFolder},
        };
        for (const auto &[name, kind] : kinds) {
            const QByteArray k(name);
            QTest::newRow(k + ", Nom") << int(kind) << "Nom" << false << namesInOrder;
            QTest::newRow(k + ", Nom descending") << int(kind) << "Nom" << true << reversed(namesInOrder);
            QTest::newRow(k + ", Ville") << int(kind) << "Ville" << false << townsInOrder;
            QTest::newRow(k + ", Ville descending") << int(kind) << "Ville" << true << reversed(townsInOrder);
        }
    }
    void titleClickOrdersInFrench()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        if (databasesOnServer() && FileKind(kind) != FileKind::Sample)
            QSKIP("a kind of SQLite file");
        reshape(path, FileKind(kind));
        if (FileKind(kind) == FileKind::NoCacheFolder)
            qputenv("XDG_CACHE_HOME", QFile::encodeName(path)); // a file: no folder can be made there
        // Taken after the reshaping, which does write to the file, and before the window opens it.
        const QByteArray before = databasesOnServer() ? QByteArray() : fileDigest(path);
        {
            // The block closes the window before the file is compared with its first digest.
            DialogRecorder dialogs;
            TForm1 form(path);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            clickTitle(form.DBGrid1(), title);
            // A title click orders upwards; the direction button then turns it round.
            if (descending)
                QTest::mouseClick(form.bsens(), Qt::LeftButton);
            QCOMPARE(columnTexts(form.DBGrid1(), title), expected);
            // The statement shown is the one composed, whatever runs for it.
            QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by %1%2\n")
                                                      .arg(title, descending ? QStringLiteral(" DESC") : QString()));
            QCOMPARE(dialogs.texts(), QStringList());
        }
        // Nothing of the order is written into the user's file.
        if (!databasesOnServer())
            QCOMPARE(fileDigest(path), before);
    }

    // The filter keeps its matching rules ("é" finds É, not E); what it
    // finds is shown in French order.
    void filteredInFrenchOrder_data()
    {
        // The number is the position in the operation box: 1 for starting with, 2 for ending in, 3
        // for containing.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("starting with b") << 1 << "b" << false << QStringList{"Bélanger", "Boyer"};
        QTest::newRow("starting with S, any case") << 1 << "S" << false << QStringList{"Séguin", "simon"};
        QTest::newRow("starting with é") << 1 << "é" << false << QStringList{"Ézéchiel"};
        QTest::newRow("starting with o: Œ is not o") << 1 << "o" << false << QStringList{"Odier", "Oudin"};
        // Léger is left out because é does not match e, although the two names stand side by side
        // in the order.
        QTest::newRow("starting with le, descending") << 1 << "le" << true << QStringList{"Leger"};
        // Séguin is missing because its only e is accented; Léger and Ézéchiel are found through
        // their other, plain e.
        QTest::newRow("containing e") << 3 << "e" << false
                                      << QStringList{"Bélanger", "Boyer", "Ézéchiel", "Leger", "Léger", "Odier",
                                                     "Œhmichen"};
        QTest::newRow("ending in n, descending") << 2 << "n" << true << QStringList{"simon", "Séguin", "Oudin", "Œhmichen"};
    }
    void filteredInFrenchOrder()
    {
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        form.operation()->setCurrentIndex(operation);
        typeText(form.filtre(), filter);
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), expected);
        // Only the end of the statement is compared, since the condition before it changes with
        // the operation and the text.
        QVERIFY(form.Memo1()->toPlainText().endsWith(
            QStringLiteral(" order by Nom%1\n").arg(descending ? QStringLiteral(" DESC") : QString())));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // Rows written by this program, by another one meanwhile, or between
    // two runs take their place in the order at the next title click.
    void orderFollowsWrites_data()
    {
        // The meaning of "write" depends on "who": a new name for "grid" and for the replaced
        // file, SQL for the others, and empty when nothing changes between the runs.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("write");
        QTest::newRow("this program renames") << "grid" << "Àlbert";
        QTest::newRow("another program renames") << "other" << "UPDATE customer SET Nom = 'Écrivain' WHERE CustNo = 1;";
        QTest::newRow("another program adds")
            << "other" << "INSERT INTO customer (CustNo, Nom) VALUES (20, 'Eiffel'), (21, 'Éluard'), (22, 'œil');";
        QTest::newRow("another program deletes") << "other" << "DELETE FROM customer WHERE CustNo IN (2, 7);";
        QTest::newRow("changed between two runs") << "between" << "UPDATE customer SET Nom = 'Ève' WHERE CustNo = 8;";
        QTest::newRow("changed between two runs, WAL") << "between WAL" << "UPDATE customer SET Nom = 'Ève' WHERE CustNo = 8;";
        QTest::newRow("reopened unchanged") << "between" << "";
        QTest::newRow("replaced by a file of the same history") << "between, replaced" << "Ève";
    }
    void orderFollowsWrites()
    {
        QFETCH(QString, who);
        QFETCH(QString, write);
        if (who == QLatin1String("between WAL") || who == QLatin1String("between, replaced")) {
            if (databasesOnServer())
                QSKIP("a kind of SQLite file");
            if (who == QLatin1String("between WAL"))
                reshape(path, FileKind::Wal);
        }
        {
            // The first window orders by Nom once, so keys exist before anything is written. For
            // the "between" rows, leaving this block ends the first run.
            TForm1 first(path);
            first.show();
            clickTitle(first.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(columnTexts(first.DBGrid1(), QStringLiteral("Nom")), namesInOrder);
            if (who == QLatin1String("grid")) {
                // The first row, through the grid's query, as the navigator's edit does.
                TADOQuery *q = QueryOfGrid(first.DBGrid1());
                QVERIFY(q);
                // The first row in the order shown is Bélanger; renamed Àlbert it still comes
                // first, now filed under A.
                q->First();
                q->Edit();
                q->FieldByName(QStringLiteral("Nom"))->setValue(write);
                q->Post();
            } else if (who == QLatin1String("other")) {
                if (databasesOnServer())
                    execOnFile(path, write);
                else
                    QCOMPARE(SqliteShell::run(path, write), QString());
            }
            // Writes made while the window is open must show at the next click in the same window;
            // these rows end here.
            if (!who.startsWith(QLatin1String("between"))) {
                clickTitle(first.DBGrid1(), QStringLiteral("Nom"));
                // The expected order is worked out from what the file holds now, so one check
                // serves renaming, adding and deleting.
                const QStringList now = queryFile(path, QStringLiteral("SELECT Nom FROM customer"));
                QCOMPARE(columnTexts(first.DBGrid1(), QStringLiteral("Nom")), frenchSorted(now));
                // Guards against a write that did nothing: the old order would then pass the check
                // above without proving anything.
                QVERIFY(frenchSorted(now) != namesInOrder);
                return;
            }
        }
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        if (who == QLatin1String("between, replaced")) {
            // Made the same way, one name apart: its header is the same.
            QList<Customer> rows = accentedCustomers();
            // Index 7 is customer 8, Odier, who becomes Ève.
            rows[7].nom = write;
            QVERIFY(QFile::remove(path));
            // The new file must have the very same path, or keys kept for the old one could not be
            // mistaken for its own.
            QCOMPARE(createCustomerDatabase(dir, rows), path);
        } else if (!write.isEmpty()) {
            execOnFile(path, write);
        }
        TForm1 second(path);
        second.show();
        clickTitle(second.DBGrid1(), QStringLiteral("Nom"));
        const QStringList shown = columnTexts(second.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(shown, frenchSorted(queryFile(path, QStringLiteral("SELECT Nom FROM customer"))));
        // Each write of these rows brings in the name Ève, so it must be shown exactly when
        // something was written.
        QCOMPARE(shown.contains(QStringLiteral("Ève")), !write.isEmpty());
    }
    // The keys of Nom are made (first order ever), or compared after another
    // program wrote, while the build is held: the window paints and its
    // timers fire, the box says what is prepared; "Annuler" leaves the grid,
    // the memo, the order controls and Edit1 as they were. Once the build may
    // go on, the same gesture orders in French.
    void givingUpTheKeysLeavesTheWindow_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("wal");
        QTest::newRow("title click, rollback journal") << "title" << false;
        QTest::newRow("title click, WAL") << "title" << true;
        QTest::newRow("direction flip after another program wrote") << "flip" << false;
    }
    void givingUpTheKeysLeavesTheWindow()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, wal);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        if (wal)
            reshape(path, FileKind::Wal);
        const bool flip = gesture == QLatin1String("flip");
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The first click makes the keys and lets them finish. The other program's write then
        // makes them out of date, so the flip has to compare them again and the box has a reason
        // to appear.
        if (flip) {
            clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), namesInOrder);
            QCOMPARE(SqliteShell::run(path, QStringLiteral("UPDATE customer SET Nom = 'Écrivain' WHERE CustNo = 1;")),
                     QString());
        }
        // Taken after the other program's write, while the grid still shows the rows it read
        // before.
        const QStringList before = orderShown(form);
        // The same gesture is made twice: once given up while the build is held, once left to
        // finish.
        auto gestureOnce = [&] {
            if (flip)
                QTest::mouseClick(form.bsens(), Qt::LeftButton);
            else
                clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        };
        {
            // The block ends the hold as well as the watch; if the hook stayed, the second gesture
            // would be held too.
            HeldBuild held;
            testsupport::WaitWatch watch(form);
            // Pressing the button sets the stop flag, which also frees the held slice well before
            // its 5 s are over.
            watch.onBox = testsupport::pressCancel;
            gestureOnce();
            // Shows that a build really started, without which the checks below would say nothing
            // about giving up.
            QVERIFY(held.slices > 0);
            QCOMPARE(watch.boxesShown, 1);
            QCOMPARE(watch.boxText, preparingNom);
            QVERIFY2(watch.paintsWithBox >= 3, qPrintable(QString::number(watch.paintsWithBox)));
            // Timers fired before the box was up too.
            QVERIFY2(watch.ticks - watch.ticksWithBox >= 10, qPrintable(QString::number(watch.ticks)));
            QVERIFY(!testsupport::WaitWatch::box());
            QCOMPARE(orderShown(form), before);
            QCOMPARE(dialogs.texts(), QStringList());
        }
        gestureOnce();
        // Read again from the file: in the flip case customer 1 is no longer Zola but Écrivain,
        // which now belongs after Boyer in ascending order.
        const QStringList names = frenchSorted(queryFile(path, QStringLiteral("SELECT Nom FROM customer")));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), flip ? reversed(names) : names);
        QCOMPARE(form.Memo1()->toPlainText(),
                 QStringLiteral("SELECT * FROM customer order by Nom%1\n").arg(flip ? QStringLiteral(" DESC") : QString()));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // Another program writes (the sqlite3 C API, on the same file) while the
    // keys are made, slowly: its write does not wait for them, the window
    // answers meanwhile, and the order then shows the write.
    void otherProgramWritesWhileKeysAreMade_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("rollback journal") << false;
        QTest::newRow("WAL") << true;
    }
    void otherProgramWritesWhileKeysAreMade()
    {
        QFETCH(bool, wal);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        if (wal)
            reshape(path, FileKind::Wal);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The first slice's keys take 1.5 s to make, as a large file's would.
        std::atomic<int> slices = 0;
        // Only the first slice is slowed, by 150 waits of 10 ms, and it too ends early when
        // stopped. The hook uses a local counter, so it is removed before the test returns.
        db::SortKeyBuild::setSliceHook([&slices](const std::atomic<bool> &stopped) {
            if (slices++ > 0)
                return;
            for (int i = 0; i < 150 && !stopped; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        // Set by the writer's thread; -1 means that the write has not been made.
        std::atomic<qint64> writeMs = -1;
        std::atomic<int> writeResult = -1;
        // Starts 400 ms in, so the write falls inside the 1.5 s that the first slice takes.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // With this timeout a locked file makes the write wait instead of fail, so a lock held
            // by the build would show in the time measured.
            sqlite3_busy_timeout(db, 5000);
            QElapsedTimer clock;
            clock.start();
            writeResult = sqlite3_exec(db, "UPDATE customer SET Nom = 'Écrivain' WHERE CustNo = 1", nullptr, nullptr,
                                       nullptr);
            writeMs = clock.elapsed();
            sqlite3_close_v2(db);
        });
        testsupport::WaitWatch watch(form);
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // Joined before the first check: a failing check returns at once, and destroying a thread
        // still joinable would end the whole program.
        writer.join();
        db::SortKeyBuild::setSliceHook({});
        QCOMPARE(int(writeResult), SQLITE_OK);
        // A write made to wait for the slice would take about 1500 - 400 = 1100 ms, above this
        // limit.
        QVERIFY2(writeMs < 1000, qPrintable(QString::number(writeMs)));
        QVERIFY2(watch.ticks >= 50, qPrintable(QString::number(watch.ticks)));
        const QStringList shown = columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        // The file is read after the write, so keys made from the older rows alone would fail
        // here.
        QCOMPARE(shown, frenchSorted(queryFile(path, QStringLiteral("SELECT Nom FROM customer"))));
        QVERIFY(shown.contains(QStringLiteral("Écrivain")));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // Keys made before the user gave up are kept: the next order goes on
    // from them and orders every row.
    void keysMadeBeforeGivingUpAreKept()
    {
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        // Just over one slice: the build needs a first full slice and a second one of 500 rows.
        const int rows = db::SortKeyBuild::sliceRows + 500;
        QTemporaryDir large;
        const QString file = createLargeCustomerDatabase(large, rows);
        // The keys are kept in a file of their own, which the test reads directly to count them.
        const QString keys = db::SqliteFrenchOrder::cachePath(file);
        DialogRecorder dialogs;
        TForm1 form(file);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        {
            HeldBuild held;
            held.holdFrom = 1; // the first slice is written, the second held
            testsupport::WaitWatch watch(form);
            watch.onBox = testsupport::pressCancel;
            clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(watch.boxesShown, 1);
            // The window is back to its first order, although part of the keys has been made.
            QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        }
        // Exactly one slice: the first was stored before the user gave up, and nothing of the held
        // second one was.
        QCOMPARE(queryFile(keys, QStringLiteral("SELECT count(*) FROM \"customer/nom\"")),
                 QStringList{QString::number(db::SortKeyBuild::sliceRows)});
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // The count equals the number of rows, so the 500 missing keys were added and none was
        // stored twice.
        QCOMPARE(queryFile(keys, QStringLiteral("SELECT count(*) FROM \"customer/nom\"")), QStringList{QString::number(rows)});
        const QStringList shown = columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        // The grid may have fetched only the first rows of so long a table, so what it shows is
        // compared with the start of the full order. Without this minimum an empty grid would
        // pass.
        QVERIFY(shown.size() >= 10);
        QCOMPARE(shown, frenchSorted(queryFile(file, QStringLiteral("SELECT Nom FROM customer"))).mid(0, shown.size()));
        QCOMPARE(dialogs.texts(), QStringList());
    }
};

QTEST_MAIN(TestFrenchOrder)
#include "tst_frenchorder.moc"
