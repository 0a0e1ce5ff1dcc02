// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The French order after another program's write, on a file of a few
// slices of rows: the program checks its sort keys a slice at a time, by a
// digest of each slice's rows, and must see every write that leaves a
// slice's rowids or its names as they were counted before: the same rowids
// with other names, a name moved to another rowid of the slice, a slice
// emptied, the table emptied.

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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

using namespace testsupport;
using namespace browsedriver;

namespace {

constexpr int firstRows = 40;

// The first rows of a column as the grid holds them, without reading the rest.
QStringList firstTexts(TDBGrid *grid, const QString &title)
{
    const int column = columnOf(grid, title);
    QAbstractItemModel *m = grid->model();
    QStringList texts;
    for (int r = 0; column >= 0 && r < std::min(firstRows, m->rowCount()); ++r)
        texts << m->index(r, column).data().toString();
    return texts;
}

// The first names of the file as a French reader orders them.
QStringList firstInFrench(const QString &path)
{
    QStringList names = queryFile(path, QStringLiteral("SELECT Nom FROM customer"));
    QCollator french{QLocale(QLocale::French, QLocale::France)};
    french.setCaseSensitivity(Qt::CaseInsensitive);
    const auto end = names.begin() + std::min<qsizetype>(firstRows, names.size());
    std::partial_sort(names.begin(), end, names.end(), french);
    return names.mid(0, firstRows);
}

} // namespace

class TestOrderKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // The keys of Nom are made at a first click; another program (the
    // sqlite3 shell) writes; the next click shows the file's rows in French
    // order, and the key store holds the file's rows and nothing else.
    void orderAfterAnotherProgramWrites_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::addColumn<QString>("write");
        const QList<QPair<const char *, QString>> writes = {
            {"the same rowids, other names",
             "UPDATE customer SET Nom = 'Àbel ' || CustNo WHERE CustNo BETWEEN 25003 AND 25012;"},
            {"two names swapped",
             "CREATE TEMP TABLE two AS SELECT CustNo, Nom FROM customer WHERE CustNo IN (25001, 25002);"
             "UPDATE customer SET Nom = (SELECT Nom FROM two WHERE two.CustNo = 50003 - customer.CustNo) "
             "WHERE CustNo IN (25001, 25002);"},
            {"a row removed and another added with its name",
             "INSERT INTO customer (CustNo, Nom) SELECT 25500, Nom FROM customer WHERE CustNo = 25001;"
             "DELETE FROM customer WHERE CustNo = 25001;"},
            {"a rowid given again to another name",
             "DELETE FROM customer WHERE CustNo = 25001; INSERT INTO customer (CustNo, Nom) VALUES (25001, 'Aaron B');"},
            {"slices emptied", "DELETE FROM customer WHERE CustNo > 10000;"},
            {"the table emptied", "DELETE FROM customer;"},
            {"the table replaced",
             "CREATE TABLE copy AS SELECT * FROM customer; DROP TABLE customer; ALTER TABLE copy RENAME TO customer;"
             "UPDATE customer SET Nom = 'Abbé' WHERE CustNo = 30000;"},
            {"rows deleted and the file vacuumed, no primary key",
             "CREATE TABLE copy AS SELECT * FROM customer; DROP TABLE customer; ALTER TABLE copy RENAME TO customer;"
             "DELETE FROM customer WHERE CustNo % 3 = 0 AND CustNo > 25100; VACUUM;"},
        };
        for (bool wal : {false, true}) {
            for (const auto &[name, write] : writes)
                QTest::newRow(QByteArray(name) + (wal ? ", WAL" : ", rollback journal")) << wal << write;
        }
    }
    void orderAfterAnotherProgramWrites()
    {
        QFETCH(bool, wal);
        QFETCH(QString, write);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, 2 * db::SortKeyBuild::sliceRows + 500);
        // Two names at the top of the order, and a rowid free in the middle slice.
        execOnFile(path, QStringLiteral("UPDATE customer SET Nom = 'Aaron' WHERE CustNo = 25001;"
                                        "UPDATE customer SET Nom = 'Abel' WHERE CustNo = 25002;"
                                        "DELETE FROM customer WHERE CustNo = 25500;%1")
                             .arg(wal ? QString() : QStringLiteral("PRAGMA journal_mode=DELETE;")));
        const QString keys = db::SqliteFrenchOrder::cachePath(path);
        const QString keysRows = QStringLiteral("SELECT tembrel_rid, tembrel_text FROM \"customer/nom\" ORDER BY 1");
        const QString fileRows = QStringLiteral("SELECT rowid, Nom FROM customer ORDER BY 1");
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        QCOMPARE(queryFile(keys, keysRows), queryFile(path, fileRows));

        QCOMPARE(SqliteShell::run(path, write), QString());
        clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        const QStringList expected = firstInFrench(path);
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), expected);
        QCOMPARE(queryFile(keys, keysRows), queryFile(path, fileRows));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // This program renames the first customer of the order (its keys and
    // their slice's digest carried over at the next order), then another
    // program gives the name back: the slice's rows are as they were when
    // its digest was first taken, and the order must still show the name.
    void ownWriteUndoneByAnotherProgram_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("rollback journal") << false;
        QTest::newRow("WAL") << true;
    }
    void ownWriteUndoneByAnotherProgram()
    {
        QFETCH(bool, wal);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, 2 * db::SortKeyBuild::sliceRows + 500);
        execOnFile(path, QStringLiteral("UPDATE customer SET Nom = 'Aaron' WHERE CustNo = 25001;%1")
                             .arg(wal ? QString() : QStringLiteral("PRAGMA journal_mode=DELETE;")));
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")).value(0), QStringLiteral("Aaron"));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q);
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Zoé"));
        q->Post();
        clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));

        QCOMPARE(SqliteShell::run(path, QStringLiteral("UPDATE customer SET Nom = 'Aaron' WHERE CustNo = 25001;")),
                 QString());
        clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        const QStringList shown = firstTexts(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(shown, firstInFrench(path));
        QCOMPARE(shown.value(0), QStringLiteral("Aaron"));
        QCOMPARE(queryFile(db::SqliteFrenchOrder::cachePath(path),
                           QStringLiteral("SELECT tembrel_text FROM \"customer/nom\" WHERE tembrel_rid = 25001")),
                 QStringList{QStringLiteral("Aaron")});
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // After another program's write, the keys are checked on a direction
    // flip; once the first slice is summed the other program takes the
    // file's lock (BEGIN EXCLUSIVE, through the C API) and keeps it: the
    // other sums wait, the box says what is prepared, and "Annuler" leaves
    // the window as it was. Once the lock is let go, the same flip shows the
    // write in its place.
    void lockWhileKeysAreChecked()
    {
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, 2 * db::SortKeyBuild::sliceRows + 500);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE;"));
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        QCOMPARE(SqliteShell::run(path, QStringLiteral("UPDATE customer SET Nom = 'Zz' WHERE CustNo = 30000;")),
                 QString());
        auto shown = [&form] {
            return QStringList{firstTexts(form.DBGrid1(), QStringLiteral("Nom")).join(QLatin1Char(',')),
                               form.Memo1()->toPlainText(), form.bsens()->text()};
        };
        const QStringList before = shown();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        std::atomic<int> sums = 0;
        std::atomic<int> locked = -1;
        db::SortKeyBuild::setSliceHook([&](const std::atomic<bool> &) {
            if (sums++ == 0)
                locked = sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        });
        {
            testsupport::WaitWatch watch(form);
            watch.onBox = testsupport::pressCancel;
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
            // The box comes at 300 ms and is answered at once; the work ends at its next turn.
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(int(locked), SQLITE_OK);
            QCOMPARE(watch.boxesShown, 1);
            QCOMPARE(watch.boxText, QStringLiteral("Préparation de l'ordre alphabétique de la colonne « Nom »…"));
            QCOMPARE(shown(), before);
            QCOMPARE(dialogs.texts(), QStringList());
        }
        db::SortKeyBuild::setSliceHook({});
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(other);
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")).value(0), QStringLiteral("Zz"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by Nom DESC\n"));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // The key store, a file of the program's own under the user's cache
    // folder, damaged between two runs (a disk's fault, a stray program):
    // the next order is still French, nothing is said of the user's file,
    // which takes writes as before, and the keys are made again.
    void damagedKeyStore_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::newRow("its header") << qint64(0);
        QTest::newRow("a page of keys") << qint64(-1);
    }
    void damagedKeyStore()
    {
        QFETCH(qint64, offset);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, db::SortKeyBuild::sliceRows + 500);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE; UPDATE customer SET Nom = 'Aaron' WHERE CustNo = 7;"));
        const QString keys = db::SqliteFrenchOrder::cachePath(path);
        {
            TForm1 form(path);
            form.show();
            clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        }
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        QVERIFY(!QFile::exists(keys + QStringLiteral("-wal")) || QFileInfo(keys + QStringLiteral("-wal")).size() == 0);
        const qint64 size = QFileInfo(keys).size();
        QVERIFY(size > 100 * 4096);
        overwriteFile(keys, offset >= 0 ? offset : size / 2 / 4096 * 4096, QByteArray(8192, '\x5a'));
        // Another program renames a customer meanwhile: the keys are read.
        QCOMPARE(SqliteShell::run(path, QStringLiteral("UPDATE customer SET Nom = 'Abel' WHERE CustNo = 8;")), QString());

        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        QCOMPARE(dialogs.texts(), QStringList());
        // The user's file takes this program's writes.
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q);
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Abélard"));
        q->Post();
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE Nom = 'Abélard'")), QStringList{"1"});
        clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        // Made again: the store holds the file's rows.
        QCOMPARE(queryFile(keys, QStringLiteral("SELECT tembrel_rid, tembrel_text FROM \"customer/nom\" ORDER BY 1")),
                 queryFile(path, QStringLiteral("SELECT rowid, Nom FROM customer ORDER BY 1")));
        QCOMPARE(dialogs.texts(), QStringList());
    }

    // A damaged page of the key store that only the grid's read reaches (of
    // the keys' index, read in order), or this program's own write (of the
    // keys' table, where a row's key is found by its rowid): the store's
    // damage, not the file's. The order stays French to the last row, the
    // user's write reaches the file, nothing is said, and the store is made again.
    void damagedKeyStorePage_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("object");
        for (const char *journal : {"delete", "wal"}) {
            QTest::addRow("%s, the keys' index", journal) << QString::fromLatin1(journal) << QStringLiteral("customer/nom/key");
            QTest::addRow("%s, the keys' table", journal) << QString::fromLatin1(journal) << QStringLiteral("customer/nom");
        }
    }
    void damagedKeyStorePage()
    {
        QFETCH(QString, journal);
        QFETCH(QString, object);
        if (databasesOnServer())
            QSKIP("the file's sort keys");
        QTemporaryDir dir;
        const QString path = createLargeCustomerDatabase(dir, db::SortKeyBuild::sliceRows + 500);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1;").arg(journal));
        const QString keys = db::SqliteFrenchOrder::cachePath(path);
        {
            TForm1 form(path);
            form.show();
            clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(firstTexts(form.DBGrid1(), QStringLiteral("Nom")), firstInFrench(path));
        }
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        QVERIFY(!QFile::exists(keys + QStringLiteral("-wal")) || QFileInfo(keys + QStringLiteral("-wal")).size() == 0);
        // The index's leaves in the order they are read: one midway. The
        // table's, in rowid order: the one holding the key of the row the
        // user edits, the first in French order.
        const QStringList pages = queryFile(keys, QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = '%1' "
                                                                 "AND pagetype = 'leaf' ORDER BY path")
                                                      .arg(object));
        QVERIFY(pages.size() > 20);
        qsizetype page = pages.size() / 2;
        if (!object.endsWith(QLatin1String("/key"))) {
            qint64 before = queryFile(keys, QStringLiteral("SELECT count(*) FROM \"customer/nom\" WHERE tembrel_rid < "
                                                           "(SELECT tembrel_rid FROM \"customer/nom\" ORDER BY "
                                                           "tembrel_key, tembrel_text, tembrel_rid LIMIT 1)"))
                                .value(0)
                                .toLongLong();
            for (page = 0; page < pages.size() && before >= pages.at(page).section(QLatin1Char('|'), 1).toLongLong(); ++page)
                before -= pages.at(page).section(QLatin1Char('|'), 1).toLongLong();
        }
        overwriteFile(keys, (pages.value(page).section(QLatin1Char('|'), 0, 0).toLongLong() - 1) * 4096,
                      QByteArray(4096, '\x5a'));
        QCOMPARE_NE(queryFile(keys, QStringLiteral("PRAGMA quick_check(1)")), QStringList{"ok"});

        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        clickTitle(grid, QStringLiteral("Nom"));
        QCOMPARE(firstTexts(grid, QStringLiteral("Nom")), firstInFrench(path));
        // The user goes to the last row: every key is listed.
        TADOQuery *q = QueryOfGrid(grid);
        QVERIFY(q);
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->model()->canFetchMore({}), 60000);
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(q->RecNo(), db::SortKeyBuild::sliceRows + 500);
        QStringList names = queryFile(path, QStringLiteral("SELECT Nom FROM customer"));
        QCollator french{QLocale(QLocale::French, QLocale::France)};
        french.setCaseSensitivity(Qt::CaseInsensitive);
        QCOMPARE(q->FieldByName(QStringLiteral("Nom"))->AsString(), *std::max_element(names.begin(), names.end(), french));
        QCOMPARE(dialogs.texts(), QStringList());
        // The user's file takes this program's write.
        q->First();
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Abélard"));
        q->Post();
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE Nom = 'Abélard'")), QStringList{"1"});
        clickTitle(grid, QStringLiteral("CustNo"));
        clickTitle(grid, QStringLiteral("Nom"));
        QCOMPARE(firstTexts(grid, QStringLiteral("Nom")), firstInFrench(path));
        QCOMPARE(dialogs.texts(), QStringList());
        // Made again: the store is whole and holds the file's rows.
        QCOMPARE(queryFile(keys, QStringLiteral("PRAGMA quick_check(1)")), QStringList{"ok"});
        QCOMPARE(queryFile(keys, QStringLiteral("SELECT tembrel_rid, tembrel_text FROM \"customer/nom\" ORDER BY 1")),
                 queryFile(path, QStringLiteral("SELECT rowid, Nom FROM customer ORDER BY 1")));
    }
};

QTEST_MAIN(TestOrderKeys)
#include "tst_orderkeys.moc"
