// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A large result read by key, on a file in either journal: its first
// screen and its last rows come before the keys between them, the window
// goes on while the keys' worker lists or counts, and another program's
// writes while the user scrolls move no row.

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "db/sqlite/sqlitekeyed.h"
#include "largeresult.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>

using namespace testsupport;
using namespace largeresult;

namespace {

// Holds the keys' worker where at says (by the statement it runs and the
// keys listed), until released or for 5 s at most; where before says, it
// first waits, as long, for opened().
class ListingHold
{
public:
    using Where = std::function<bool(const QByteArray &sql, size_t keys)>;
    // Past the first keys of an ordered result: not the design-time query's.
    ListingHold()
        : ListingHold([](const QByteArray &sql, size_t keys) { return sql.contains("ORDER BY") && keys > 10000; })
    {
    }
    explicit ListingHold(Where at, Where before = {})
    {
        db::setKeyListingHook([this, at = std::move(at), before = std::move(before)](const char *sql, size_t keys) {
            const QByteArray text(sql);
            if (before && before(text, keys)) {
                m_opened.tryAcquire(1, 5000);
                return;
            }
            if (!at(text, keys))
                return;
            held = true;
            m_goOn.tryAcquire(1, 5000);
            held = false;
        });
    }
    ~ListingHold() { db::setKeyListingHook({}); }
    ListingHold(const ListingHold &) = delete;
    ListingHold &operator=(const ListingHold &) = delete;
    void opened() { m_opened.release(1000); }
    void release() { m_goOn.release(1000); }
    std::atomic<bool> held{false};

private:
    QSemaphore m_opened;
    QSemaphore m_goOn;
};

// The longest the window's thread went without a turn of its event loop,
// from its making to longest().
class TurnWatch
{
public:
    TurnWatch()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start(5);
    }
    qint64 longest()
    {
        m_tick.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

class TestKeyedListing : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    int files = 0;

private Q_SLOTS:
    void init()
    {
        path = createLargeCustomerDatabase(dir, tableRows, QStringLiteral("large-%1.db").arg(++files));
    }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // A file in the rollback journal, as most are: the grid shows the same
    // rows in the same order, the file's journal stays as it is.
    void rollbackJournalWholeResult_data() { addWholeResultRows(); }
    void rollbackJournalWholeResult()
    {
        QFETCH(QString, sql);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE"));
        const QStringList expected = queryFile(path, sql);
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        QCOMPARE(QueryOfGrid(form.DBGrid1())->RecordCount(), expected.size());
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA journal_mode")), QStringList{"delete"});
    }

    // In the rollback journal only the rows' keys are read in one go, so no
    // lock stays on the file while the user scrolls: another program writes
    // at once. The rows keep their places and their number; a row already
    // shown keeps its values, one the user reaches later shows what the
    // file holds then (a deleted one empty), and the next refresh shows the
    // table as it is.
    void rollbackJournalOtherProgramWrites()
    {
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE"));
        const QStringList before = queryFile(path, QString::fromLatin1(byName));
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        QCOMPARE(q->RecordCount(), tableRows); // every key listed
        const QStringList seen = gridRows(grid);
        QVERIFY(!seen.isEmpty());
        QVERIFY(q->rowsInMemory() < 1000);

        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (30001, 'Aaron'), (30002, 'Zola');"
                                        "UPDATE customer SET Nom = 'A' || Nom WHERE CustNo % 2 = 0;"
                                        "DELETE FROM customer WHERE CustNo % 3 = 0;"));

        scrollToEnd(grid);
        const QStringList shown = gridRows(grid);
        QCOMPARE(shown.size(), before.size());
        QCOMPARE(shown.mid(0, seen.size()), seen);
        const QStringList expected = shownCells(grid, before);
        for (int r = int(seen.size()); r < int(shown.size()); ++r) {
            const int number = expected.at(r).section(QLatin1Char('|'), 0, 0).toInt();
            if (number % 3 == 0)
                QCOMPARE(shown.at(r), QStringLiteral("NULL|NULL|NULL|NULL"));
            else if (number % 2 == 0)
                QCOMPARE(shown.at(r).section(QLatin1Char('|'), 3), QLatin1Char('A') + expected.at(r).section(QLatin1Char('|'), 3));
            else
                QCOMPARE(shown.at(r), expected.at(r));
        }
        QCOMPARE(q->RecordCount(), before.size());

        openOnGrid(form, QString::fromLatin1(byName));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, queryFile(path, QString::fromLatin1(byName))));
    }

    // A result read by key shows its first screen without waiting for the
    // rest of it: when the query opens, only that screen's rows are read,
    // whatever the result's size. A small result is still read whole as it
    // was then, off the window's thread: another program's write right
    // after the gesture changes none of its rows.
    void rollbackJournalFirstScreenFirst_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("small");
        QTest::newRow("names starting with Du") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom" << true;
        QTest::newRow("towns containing ar") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville" << true;
        QTest::newRow("the whole table by name") << "SELECT * FROM customer order by Nom DESC" << false;
    }
    void rollbackJournalFirstScreenFirst()
    {
        QFETCH(QString, sql);
        QFETCH(bool, small);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE"));
        const QStringList expected = queryFile(path, sql);
        QCOMPARE(expected.size() > 200 && expected.size() <= 10000, small);
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        const int screen = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
        QVERIFY2(q->rowsInMemory() >= screen && q->rowsInMemory() <= 192, qPrintable(QString::number(q->rowsInMemory())));

        execOnFile(path, QStringLiteral("UPDATE customer SET Ville = 'Ailleurs', Nom = 'Autre'"));
        if (small) {
            scrollToEnd(grid);
            QCOMPARE(gridRows(grid), shownCells(grid, expected));
        } else {
            QCOMPARE(gridRows(grid).mid(0, screen), shownCells(grid, expected).mid(0, screen));
            QVERIFY(q->rowsInMemory() < 1000);
        }
        QCOMPARE(q->RecordCount(), expected.size());
    }

    // Ctrl+End and the navigator's last go to the true last row without
    // reading the rows in between.
    void rollbackJournalLastAtOnce_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("by number") << "SELECT * FROM customer order by CustNo";
        QTest::newRow("by name, descending") << "SELECT * FROM customer order by Nom DESC";
        QTest::newRow("town containing a") << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville";
    }
    void rollbackJournalLastAtOnce()
    {
        QFETCH(QString, sql);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=DELETE"));
        const QStringList expected = queryFile(path, sql);
        QVERIFY(expected.size() > 10000); // smaller results are read whole at once
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), expected.size() - 1);
        QCOMPARE(grid->currentIndex().data().toString(), expected.last().section(QLatin1Char('|'), 0, 0));
        QCOMPARE(q->RecNo(), expected.size());
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));

        q->First();
        q->Last();
        QCOMPARE(q->FieldByName(QStringLiteral("CustNo"))->AsString(), expected.last().section(QLatin1Char('|'), 0, 0));
        QVERIFY(q->Eof());
        q->Prior();
        QCOMPARE(q->FieldByName(QStringLiteral("CustNo"))->AsString(),
                 expected.at(expected.size() - 2).section(QLatin1Char('|'), 0, 0));
    }

    // Past 10,000 keys, the last rows of a result in French order are
    // listed with its count before the keys between them: Ctrl+End and the
    // navigator's last show them while the rest is still being listed, and
    // the rows between come in their order once it is.
    void lastRowsBeforeTheKeysBetween_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("sql");
        for (const char *journal : {"WAL", "DELETE"}) {
            QTest::addRow("%s, by name, descending", journal) << journal << "SELECT * FROM customer order by Nom DESC";
            QTest::addRow("%s, town containing a", journal)
                << journal << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville";
        }
    }
    void lastRowsBeforeTheKeysBetween()
    {
        QFETCH(QString, journal);
        QFETCH(QString, sql);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
        const QStringList expected = firstCells(queryFile(path, sql));
        QVERIFY(expected.size() > 11000);
        ListingHold hold;
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid->currentIndex().row(), expected.size() - 1);
        QCOMPARE(grid->currentIndex().data().toString(), expected.last());
        QCOMPARE(q->RecNo(), expected.size());
        QCOMPARE(q->RecordCount(), expected.size());
        q->Prior();
        QCOMPARE(q->FieldByName(QStringLiteral("CustNo"))->AsString(), expected.at(expected.size() - 2));
        QTRY_VERIFY2(hold.held, "the last rows waited for the keys between"); // the listing still held there

        hold.release();
        q->setRecNo(11001);
        QCOMPARE(q->FieldByName(QStringLiteral("CustNo"))->AsString(), expected.at(11000));
        scrollToEnd(grid);
        QCOMPARE(firstCells(gridRows(grid)), expected);
    }

    // The scroll bar dragged past the keys listed so far: the window goes on
    // (its timers fire, it repaints) while the rest is listed, and the rows
    // there show once their keys come.
    void dragPastTheKeysListed_data() { lastRowsBeforeTheKeysBetween_data(); }
    void dragPastTheKeysListed()
    {
        QFETCH(QString, journal);
        QFETCH(QString, sql);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
        const QStringList expected = firstCells(queryFile(path, sql));
        ListingHold hold;
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        QTRY_COMPARE(grid->model()->rowCount(), expected.size()); // every place counted

        TurnWatch turns;
        QTimer::singleShot(300, [&] { hold.release(); });
        // Between the keys listed before the hook holds the worker and the last ones.
        grid->verticalScrollBar()->setValue((10240 + int(expected.size()) - 128) / 2);
        const int top = grid->rowAt(0);
        QVERIFY(top > 10240 && top < expected.size() - 128 - 30);
        QTRY_COMPARE(grid->model()->index(top, 0).data().toString(), expected.at(top));
        const qint64 longestGap = turns.longest();
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the window was held %1 ms").arg(longestGap)));
    }

    // A large result is counted in the read that lists its keys; on a WAL
    // file that is the connection its rows are read on. Rows scrolled to
    // while it counts are painted once it is done, the window going on.
    void scrollWhileCounting_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("sql");
        for (const char *journal : {"WAL", "DELETE"})
            QTest::addRow("%s, in no order, a condition", journal) << journal << "SELECT * FROM customer WHERE CustNo > 0";
    }
    void scrollWhileCounting()
    {
        QFETCH(QString, journal);
        QFETCH(QString, sql);
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
        const QStringList expected = firstCells(queryFile(path, sql));
        // In the count of a result with a condition (not the design-time
        // query's), got to once the query has opened: its first rows are read before.
        ListingHold hold([](const QByteArray &run, size_t) { return run.startsWith("SELECT count(*)") && run.contains("WHERE"); },
                         [](const QByteArray &run, size_t keys) {
                             return run.startsWith("SELECT rowid") && run.contains("WHERE") && keys > 8000 && keys <= 10000;
                         });
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        openOnGrid(form, sql);
        hold.opened();
        TDBGrid *grid = form.DBGrid1();
        QTRY_VERIFY(hold.held);
        QTRY_VERIFY(grid->verticalScrollBar()->maximum() > 8000); // the keys listed before the count

        TurnWatch turns;
        QTimer::singleShot(300, [&] { hold.release(); });
        grid->verticalScrollBar()->setValue(5000); // listed, not read yet
        const int top = grid->rowAt(0);
        QVERIFY(top >= 4000 && top < 6000);
        QTRY_COMPARE(grid->model()->index(top, 0).data().toString(), expected.at(top));
        const qint64 longestGap = turns.longest();
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the window was held %1 ms").arg(longestGap)));
        QTRY_COMPARE(grid->model()->rowCount(), expected.size());
    }
};

QTEST_MAIN(TestKeyedListing)
#include "tst_keyedlisting.moc"
