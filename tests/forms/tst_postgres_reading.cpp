// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A result of 40,000 rows from the server in the browse window: the rows'
// keys are listed in one short statement and the rows read as shown, and yet
// the grid shows the statement's rows in its order, its count, its true last
// row, while the server holds nothing open for the program between gestures.

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "db/postgres/postgresengine.h"
#include "main.h"
#include "browsedriver.h"
#include "largeresult.h"
#include "serverdatabase.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <atomic>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using largeresult::openOnGrid;

namespace {

constexpr int tableRows = 40000;
// Results up to this size are read whole when they open.
constexpr int smallResult = 10000;

const char *const byName = "SELECT * FROM customer order by Nom";

QString createLargeServerDatabase(const QTemporaryDir &dir)
{
    const QString location = createCustomerDatabase(dir, {});
    execOnFile(location, QStringLiteral(
        "INSERT INTO customer (\"CustNo\", \"Année\", Ville, Nom, societe, Adresse) "
        "SELECT i, 1950 + (i * 37) % 76, "
        "CASE i % 5 WHEN 0 THEN 'Paris' WHEN 1 THEN 'Marseille' WHEN 2 THEN 'Lyon' WHEN 3 THEN 'Nantes' ELSE 'Lille' END, "
        "CASE (i * 31) % 4 WHEN 0 THEN 'Dupont' WHEN 1 THEN 'durand' WHEN 2 THEN 'Martin' ELSE 'Bernard' END "
        "|| ' ' || ((i * 7919) % 5000), 'Société ' || i, i || ' rue Neuve' FROM generate_series(1, %1) AS i;"
        "UPDATE customer SET Ville = NULL WHERE \"CustNo\" % 97 = 0;"
        "CREATE INDEX customer_nom ON customer (Nom); ANALYZE customer;")
                               .arg(tableRows));
    return location;
}

QStringList gridRows(TDBGrid *grid)
{
    QAbstractItemModel *m = grid->model();
    // Rows whose keys are still being listed are drawn once they come: read
    // them as the window does then, waiting for them.
    TDataSet *d = QueryOfGrid(grid);
    for (int r = 0; d && r < m->rowCount(); r += 64)
        (void)d->cellValue(r, 0);
    return largeresult::gridRows(grid);
}

// The server's rows cut to the grid's columns, which are the table's first.
QStringList shownCells(TDBGrid *grid, const QStringList &rows)
{
    QStringList shown;
    for (const QString &row : rows)
        shown << row.section(QLatin1Char('|'), 0, grid->model()->columnCount() - 1);
    return shown;
}

void scrollToEnd(TDBGrid *grid)
{
    QElapsedTimer clock;
    clock.start();
    QAbstractItemModel *m = grid->model();
    grid->setFocus();
    while (clock.elapsed() < 60000) {
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (!m->canFetchMore({}) && grid->currentIndex().row() == m->rowCount() - 1)
            return;
    }
    QFAIL("the grid never reached its last row");
}

// The sessions of a program started on location + this name's application_name.
QString named(const QString &location)
{
    return location + QStringLiteral(";application_name=tembrel_reading_%1").arg(QCoreApplication::applicationPid());
}
QStringList programSessions(const QString &location)
{
    QString error;
    const QStringList sessions = server::query(
        location,
        QStringLiteral("SELECT state FROM pg_stat_activity WHERE application_name = 'tembrel_reading_%1' ORDER BY state")
            .arg(QCoreApplication::applicationPid()),
        &error);
    if (!error.isEmpty())
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    return sessions;
}

// Until no session of the program runs a statement: its keys are listed.
void waitForListings(const QString &location)
{
    QElapsedTimer clock;
    clock.start();
    for (QStringList s = programSessions(location); s.count(QStringLiteral("idle")) < s.size() && clock.elapsed() < 20000;
         s = programSessions(location))
        QTest::qWait(20);
}

// Presses "Annuler" on the busy box as soon as it shows.
class CancelBusyBox : public QObject
{
public:
    CancelBusyBox()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QLatin1String("BusyIndicator") || !box->isVisible())
                return;
            ++shown;
            for (QPushButton *b : box->findChildren<QPushButton *>()) {
                if (b->text() == QLatin1String("Annuler"))
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        m_timer.start();
    }
    int shown = 0;

private:
    QTimer m_timer;
};

// Holds the listing of an ordered result once past its first 10,000 keys,
// until released (at most 5 s).
class ListingHold
{
public:
    ListingHold()
    {
        db::setPostgresListingHook([this](const char *keysSql, size_t listed) {
            if (!QByteArray(keysSql).toUpper().contains("ORDER BY") || listed <= 10000)
                return;
            held = true;
            m_goOn.tryAcquire(1, 5000);
            held = false;
        });
    }
    ~ListingHold() { db::setPostgresListingHook({}); }
    ListingHold(const ListingHold &) = delete;
    ListingHold &operator=(const ListingHold &) = delete;
    void release() { m_goOn.release(1000); }
    std::atomic<bool> held{false};

private:
    QSemaphore m_goOn;
};

} // namespace

class TestPostgresReading : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString location;

private Q_SLOTS:
    void initTestCase()
    {
        if (!server::enabled())
            QSKIP("needs TEMBREL_TEST_ENGINE=postgresql and TEMBREL_TEST_POSTGRES");
        location = createLargeServerDatabase(dir);
    }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // The grid shows the server's rows of the statement, in its order, with
    // only a screenful of them read when it opens.
    void wholeResultInOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("by number") << "SELECT * FROM customer order by CustNo";
        QTest::newRow("by town, from the last number") << "SELECT * FROM customer order by Ville, CustNo DESC";
        QTest::newRow("by name, descending") << "SELECT * FROM customer order by Nom DESC, CustNo";
        QTest::newRow("name starting with Du") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom, CustNo";
        QTest::newRow("town containing ar") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by CustNo DESC";
        QTest::newRow("nothing") << "SELECT * FROM customer WHERE Nom LIKE 'Zut%' order by Nom";
    }
    void wholeResultInOrder()
    {
        QFETCH(QString, sql);
        QString error;
        const QStringList expected = server::query(location, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TForm1 form(location);
        form.show();
        openOnGrid(form, sql);
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        if (expected.size() > smallResult)
            QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        QCOMPARE(q->RecordCount(), expected.size());
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
    }

    // The initial query's Ctrl+End at its true last row without reading the
    // rows in between; after a click on a title, the count of the whole
    // table in Edit1 and the last row of the new order.
    void countAndLastRow()
    {
        QString error;
        const QStringList expected = server::query(location, QStringLiteral("SELECT * FROM customer order by custNo"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TForm1 form(location);
        form.show();
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), tableRows - 1);
        QCOMPARE(grid->currentIndex().data().toString(), expected.last().section(QLatin1Char('|'), 0, 0));
        QCOMPARE(q->RecNo(), tableRows);
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        q->Prior();
        QCOMPARE(q->FieldByName(QStringLiteral("CustNo"))->AsString(),
                 expected.at(tableRows - 2).section(QLatin1Char('|'), 0, 0));

        browsedriver::clickTitle(grid, QStringLiteral("Année"));
        QCOMPARE(form.Edit1()->text(), QString::number(tableRows));
        const QStringList byYear = server::query(location, QStringLiteral("SELECT max(\"Année\") FROM customer"), &error);
        q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(q->RecNo(), tableRows);
        QCOMPARE(q->FieldByName(QStringLiteral("Année"))->AsString(), byYear.value(0));
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
    }

    // The listing ends between the window's asking how many rows have their
    // places and its taking them: the count and the grid are still the
    // whole result's, not the first rows' alone.
    void listingEndsWhileTaken_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("by name") << QString::fromLatin1(byName) + QStringLiteral(", CustNo");
        QTest::newRow("town containing ar") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by CustNo DESC";
        QTest::newRow("a small result") << "SELECT * FROM customer WHERE Nom LIKE 'Dupont 1%' order by Nom, CustNo";
    }
    void listingEndsWhileTaken()
    {
        QFETCH(QString, sql);
        QString error;
        const QStringList expected = server::query(location, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(expected.size() > 128);
        TForm1 form(named(location));
        form.show();
        waitForListings(location);
        // The first time the new result is told, its listing and count end
        // before it goes on.
        qint64 told = -1;
        db::setPostgresPlacesHook([&](const char *, qint64 known) {
            if (told >= 0)
                return;
            told = known;
            // Without turning the event loop: the window is inside its own read.
            QElapsedTimer clock;
            clock.start();
            for (QStringList s = programSessions(location); s.count(QStringLiteral("idle")) < s.size() && clock.elapsed() < 20000;
                 s = programSessions(location))
                QThread::msleep(20);
            QThread::msleep(300); // the listing's threads take what the server sent
        });
        const auto unhook = qScopeGuard([] { db::setPostgresPlacesHook({}); });
        openOnGrid(form, sql);
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(told >= 0);
        QCOMPARE(q->RecordCount(), expected.size());
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        qInfo("the window was first told of %lld places of %lld", told, qint64(expected.size()));
    }

    // Another session writes while the user scrolls: the rows keep their
    // places and their number; a row already shown keeps its values, one
    // reached later shows the server's values then, one deleted meanwhile is
    // an empty row in its place; the next refresh shows the table as it is.
    void otherSessionWritesWhileScrolling()
    {
        QTemporaryDir own;
        const QString db = createLargeServerDatabase(own);
        QString error;
        const QStringList before = server::query(db, QString::fromLatin1(byName) + QStringLiteral(", CustNo"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TForm1 form(db);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName) + QStringLiteral(", CustNo"));
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        QCOMPARE(q->RecordCount(), tableRows);
        const QStringList seen = gridRows(grid).mid(0, 20);
        QVERIFY(!seen.isEmpty());

        server::Session other(db);
        QCOMPARE(other.exec(QStringLiteral(
                     "INSERT INTO customer (\"CustNo\", Nom) VALUES (90001, 'Aaron'), (90002, 'Zola');"
                     "UPDATE customer SET Nom = 'A' || Nom WHERE \"CustNo\" % 2 = 0;"
                     "DELETE FROM customer WHERE \"CustNo\" % 3 = 0;")),
                 QString());

        scrollToEnd(grid);
        const QStringList shown = gridRows(grid);
        QCOMPARE(shown.size(), before.size());
        QCOMPARE(shown.mid(0, seen.size()), seen);
        const QStringList expected = shownCells(grid, before);
        // The first and the last screens were read when the query opened.
        QCOMPARE(shown.mid(shown.size() - 128), expected.mid(expected.size() - 128));
        int gone = 0;
        for (int r = 128; r < int(shown.size()) - 128; ++r) {
            const int number = expected.at(r).section(QLatin1Char('|'), 0, 0).toInt();
            if (number % 3 == 0) {
                QCOMPARE(shown.at(r), QStringLiteral("NULL|NULL|NULL|NULL"));
                ++gone;
            } else if (number % 2 == 0) {
                QCOMPARE(shown.at(r).section(QLatin1Char('|'), 3), QLatin1Char('A') + expected.at(r).section(QLatin1Char('|'), 3));
            } else {
                QCOMPARE(shown.at(r), expected.at(r));
            }
        }
        QVERIFY(gone > 1000);
        QCOMPARE(q->RecordCount(), before.size());

        openOnGrid(form, QString::fromLatin1(byName) + QStringLiteral(", CustNo"));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, server::query(db, QString::fromLatin1(byName) + QStringLiteral(", CustNo"), &error)));
    }

    // While the user only looks at the grid, no session of the program is in
    // a transaction, and another session's DDL and VACUUM go through at once.
    void idleWindowHoldsNothing_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("start-up") << QString();
        QTest::newRow("click on Nom") << "Nom";
        QTest::newRow("click on Ville") << "Ville";
        QTest::newRow("a filter, then Ctrl+End") << "filter";
    }
    void idleWindowHoldsNothing()
    {
        QFETCH(QString, gesture);
        TForm1 form(named(location));
        form.show();
        if (gesture == QLatin1String("filter")) {
            // The last rows asked for in more than one way at once: those
            // not kept are given up on the server too.
            browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            form.operation()->setCurrentIndex(3);
            browsedriver::typeText(form.filtre(), QStringLiteral("u"));
            form.DBGrid1()->setFocus();
            QTest::keyClick(form.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(QueryOfGrid(form.DBGrid1())->RecNo(), 20000);
        } else if (!gesture.isEmpty()) {
            browsedriver::clickTitle(form.DBGrid1(), gesture);
        }
        // Once every key is listed, the user only looks. The rows' places
        // are known before the last key: the listing may still be running.
        QAbstractItemModel *m = form.DBGrid1()->model();
        QElapsedTimer clock;
        clock.start();
        QStringList sessions;
        while (clock.elapsed() < 20000) {
            QCoreApplication::processEvents();
            sessions = programSessions(location);
            if (!m->canFetchMore({}) && sessions.count(QStringLiteral("idle")) == sessions.size())
                break;
        }
        QCOMPARE(m->rowCount(), gesture == QLatin1String("filter") ? 20000 : tableRows);
        QVERIFY(!sessions.isEmpty());
        for (const QString &state : sessions)
            QCOMPARE(state, QStringLiteral("idle"));
        server::Session other(location);
        QCOMPARE(other.exec(QStringLiteral("SET lock_timeout = '2s'")), QString());
        QCOMPARE(other.exec(QStringLiteral("ALTER TABLE customer ADD COLUMN extra integer")), QString());
        QCOMPARE(other.exec(QStringLiteral("ALTER TABLE customer DROP COLUMN extra")), QString());
        QCOMPARE(other.exec(QStringLiteral("VACUUM FULL customer")), QString());
    }

    // Ctrl+End shows the true last rows of any order at once, read with
    // the first ones, also under a filter whose rows all come early in the
    // order; from there the user goes back up into the rows read by key,
    // each in its place. Rows the order leaves tied may come in either
    // order, each once.
    void lastRowsOfEveryOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("tiedBy"); // the order's only column, when it leaves rows tied
        QTest::newRow("by number") << "SELECT * FROM customer order by CustNo" << QString();
        QTest::newRow("by name, descending") << "SELECT * FROM customer order by Nom DESC, CustNo" << QString();
        QTest::newRow("by town, no town last") << "SELECT * FROM customer order by Ville, CustNo DESC" << QString();
        QTest::newRow("by town, no town first") << "SELECT * FROM customer order by Ville DESC NULLS LAST, CustNo" << QString();
        QTest::newRow("name containing 5, by year")
            << "SELECT * FROM customer WHERE Nom LIKE '%5%' order by \"Année\" ASC, CustNo" << QString();
        QTest::newRow("no Martin, by name") << "SELECT * FROM customer WHERE Nom NOT LIKE '%Martin%' order by Nom, CustNo"
                                            << QString();
        QTest::newRow("Martin and some Dupont, by name descending")
            << "SELECT * FROM customer WHERE Nom LIKE '%martin%' OR Nom LIKE 'Dupont 1%' order by Nom DESC, CustNo DESC"
            << QString();
        QTest::newRow("no Martin, by name alone") << "SELECT * FROM customer WHERE Nom NOT LIKE '%Martin%' order by Nom"
                                                  << "Nom";
        QTest::newRow("odd numbers, by town") << "SELECT * FROM customer WHERE \"CustNo\" % 2 = 1 order by Ville DESC"
                                              << "Ville";
    }
    void lastRowsOfEveryOrder()
    {
        QFETCH(QString, sql);
        QFETCH(QString, tiedBy);
        QString error;
        const QStringList expected = server::query(location, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(expected.size() > smallResult);
        TForm1 form(location);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), expected.size() - 1);
        QCOMPARE(q->RecNo(), expected.size());
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        const QString field = tiedBy.isEmpty() ? QStringLiteral("CustNo") : tiedBy;
        const int column = q->FieldByName(field)->Index();
        auto ordered = [&](const QStringList &list) {
            QStringList keys;
            for (const QString &row : list)
                keys << (tiedBy.isEmpty() ? row : row.section(QLatin1Char('|'), column, column));
            return keys;
        };
        // Back up over the last rows read at open into those read by key.
        QStringList walked, wanted;
        for (int i = 0; i < 300; ++i) {
            walked << q->FieldByName(field)->AsString();
            wanted << expected.at(expected.size() - 1 - i).section(QLatin1Char('|'), column, column);
            q->Prior();
        }
        QCOMPARE(walked, wanted);
        QStringList rows = gridRows(grid);
        QStringList shown = shownCells(grid, expected);
        QCOMPARE(ordered(rows), ordered(shown));
        rows.sort();
        shown.sort();
        QCOMPARE(rows, shown);
        QCOMPARE(q->RecordCount(), expected.size());
    }

    // The scroll bar dragged past the keys listed so far, every row's place
    // being counted: the rows there show once their keys come, the window
    // going on meanwhile, with no busy box (nothing is locked).
    void dragPastTheKeysListed()
    {
        const QString sql = QString::fromLatin1(byName) + QStringLiteral(", CustNo");
        QString error;
        QStringList expected;
        for (const QString &row : server::query(location, sql, &error))
            expected << row.section(QLatin1Char('|'), 0, 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        ListingHold hold;
        TForm1 form(location);
        form.show();
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        QTRY_COMPARE(grid->model()->rowCount(), tableRows); // every place counted
        QTRY_VERIFY(hold.held);

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        int boxes = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (box && box->objectName() == QLatin1String("BusyIndicator") && box->isVisible())
                ++boxes;
        });
        // Held longer than a wait takes to show the busy box, shorter than
        // the model looks again for a row before it waits.
        QTimer::singleShot(700, [&] { hold.release(); });
        sinceTick.start();
        tick.start(5);
        // Between the keys listed before the listing is held and the last rows.
        grid->verticalScrollBar()->setValue((10240 + tableRows - 128) / 2);
        const int top = grid->rowAt(0);
        QVERIFY(top > 20000 && top < tableRows - 128 - 30);
        // Its key is not listed yet: the case is shown.
        QVERIFY(grid->model()->index(top, 0).data().isNull());
        QTRY_COMPARE(grid->model()->index(top, 0).data().toString(), expected.at(top));
        tick.stop();
        longestGap = std::max(longestGap, sinceTick.elapsed());
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the window was held %1 ms").arg(longestGap)));
        QCOMPARE(boxes, 0);
    }

    // Another session's LOCK TABLE while the user orders or filters a large
    // result: one wait with the busy box, and "Annuler" leaves the grid, its
    // rows still to be read, the memo, the count and the filter as they were.
    void lockedTableGivenUp_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("click on Nom") << "Nom";
        QTest::newRow("direction") << "direction";
        QTest::newRow("a letter in the filter") << "filter";
    }
    void lockedTableGivenUp()
    {
        QFETCH(QString, gesture);
        QTemporaryDir own;
        const QString db = createLargeServerDatabase(own);
        DialogRecorder dialogs;
        TForm1 form(named(db));
        form.show();
        TDBGrid *grid = form.DBGrid1();
        browsedriver::clickTitle(grid, QStringLiteral("Ville"));
        form.operation()->setCurrentIndex(3);
        waitForListings(db);
        const QString memo = form.Memo1()->toPlainText();
        const QString count = form.Edit1()->text();
        const QStringList firstScreen = gridRows(grid).mid(0, 25);
        QCOMPARE(QueryOfGrid(grid)->RecordCount(), tableRows);

        server::Session other(db);
        QCOMPARE(other.exec(QStringLiteral("BEGIN; LOCK TABLE customer IN ACCESS EXCLUSIVE MODE")), QString());
        CancelBusyBox cancel;
        if (gesture == QLatin1String("Nom"))
            browsedriver::clickTitle(grid, QStringLiteral("Nom"));
        else if (gesture == QLatin1String("direction"))
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        else
            browsedriver::typeText(form.filtre(), QStringLiteral("a"));
        QVERIFY(cancel.shown > 0);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(form.Memo1()->toPlainText(), memo);
        QCOMPARE(form.Edit1()->text(), count);
        QCOMPARE(gridRows(grid).mid(0, 25), firstScreen);
        QCOMPARE(other.exec(QStringLiteral("ROLLBACK")), QString());

        // The rows not read yet are read once the lock is gone: every row,
        // in the order of the towns.
        scrollToEnd(grid);
        QString error;
        QStringList expected = shownCells(grid, server::query(db, memo, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList rows = gridRows(grid);
        auto towns = [](const QStringList &list) {
            QStringList t;
            for (const QString &row : list)
                t << row.section(QLatin1Char('|'), 2, 2);
            return t;
        };
        QCOMPARE(towns(rows), towns(expected));
        rows.sort();
        expected.sort();
        QCOMPARE(rows, expected);
    }

    // The filter on a case-blind column gives the rows the server's own
    // match gives, whatever letters its collation folds to those typed: the
    // Kelvin sign to k, a dotted capital I to i (and a dot, in ICU's),
    // capitals with accents to their small letters; a '_' typed takes one
    // folded letter. Under the suites' collation and a French ICU one.
    void caseBlindFilter_data()
    {
        QTest::addColumn<QString>("collation"); // empty: the suites' own
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("typed");
        const struct {
            const char *name;
            int operation;
            QString typed;
        } cases[] = {{"contains du", 3, QStringLiteral("du")},      {"contains ki", 3, QStringLiteral("ki")},
                     {"contains Di", 3, QStringLiteral("Di")},      {"contains d, two letters, a", 3, QStringLiteral("d__a")},
                     {"contains \u00e9", 3, QStringLiteral("\u00e9")}, {"starts with DU", 1, QStringLiteral("DU")},
                     {"ends with KI", 2, QStringLiteral("KI")},     {"contains a quote", 3, QStringLiteral("d'a")}};
        for (const QString &collation : {QString(), QStringLiteral("fr-FR-x-icu")}) {
            for (const auto &c : cases)
                QTest::newRow(qPrintable((collation.isEmpty() ? QString() : collation + QLatin1Char(' ')) + QString::fromUtf8(c.name)))
                    << collation << c.operation << c.typed;
        }
    }
    void caseBlindFilter()
    {
        QFETCH(QString, collation);
        QFETCH(int, operation);
        QFETCH(QString, typed);
        QTemporaryDir own;
        const QString db = createCustomerDatabase(own, {});
        QString error;
        if (!collation.isEmpty()) {
            if (server::query(db, QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = '%1'").arg(collation), &error).isEmpty())
                QSKIP("the server has no such collation");
            execOnFile(db, QStringLiteral("ALTER TABLE customer ALTER COLUMN Nom TYPE citext COLLATE \"%1\"").arg(collation));
        }
        execOnFile(db, QStringLiteral("INSERT INTO customer (\"CustNo\", Nom) VALUES "
                                      "(1, 'DUPONT'), (2, 'dupont'), (3, 'Mondu'), (4, 'D\u00fcrand'), (5, 'Du Kiosque'), "
                                      "(6, '\u212Aim'), (7, 'Maki'), (8, 'D\u0130ANE'), (9, 'Didier'), (10, '\u00c9lodie'), "
                                      "(11, '\u00e9mile'), (12, 'Ren\u00c9'), (13, 'D''Artagnan'), (14, 'Ik\u212A\u0130'), "
                                      "(15, 'Sa\u212Ai')"));
        TForm1 form(db);
        form.show();
        TDBGrid *grid = form.DBGrid1();
        browsedriver::clickTitle(grid, QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(operation);
        browsedriver::typeText(form.filtre(), typed);
        QStringList expected = shownCells(grid, server::query(db, form.Memo1()->toPlainText(), &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!expected.isEmpty());
        scrollToEnd(grid);
        QStringList shown = gridRows(grid);
        // The window's order is French, the server's by its column's collation.
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        QCOMPARE(QueryOfGrid(grid)->RecordCount(), expected.size());
    }

    // Keys of any text go through the listing and back: a table whose key
    // is text with a tab, a newline, a backslash and quotes.
    void textKeys()
    {
        QTemporaryDir own;
        const QString db = createCustomerDatabase(own, {});
        execOnFile(db, QStringLiteral(
            "CREATE TABLE notes (code text PRIMARY KEY, body text);"
            "INSERT INTO notes SELECT 'k' || i || E'\\t\\n\\\\\"''{},' , 'note ' || i FROM generate_series(1, 12000) AS i;"
            "INSERT INTO notes VALUES ('plain', 'last')"));
        QString error;
        const QStringList expected = server::query(db, QStringLiteral("SELECT body FROM notes ORDER BY code DESC"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TForm1 form(db);
        form.show();
        openOnGrid(form, QStringLiteral("SELECT * FROM notes order by code DESC"));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        QStringList bodies;
        for (q->First(); !q->Eof(); q->Next())
            bodies << q->FieldByName(QStringLiteral("body"))->AsString();
        QCOMPARE(bodies, expected);
    }

    // Rows read by key give the same values, of the same types, as a result
    // read whole: every kind of column, NULLs, text beyond Latin-1, in the
    // first rows, the rows read by key and the last rows.
    void cellsOfEveryKind()
    {
        QTemporaryDir own;
        const QString db = createCustomerDatabase(own, {});
        execOnFile(db, QStringLiteral(
            "CREATE TABLE kinds (id integer PRIMARY KEY, small smallint, big bigint, real_ double precision, "
            "num numeric, flag boolean, label text, code varchar(12), bin bytea, day date, at timestamp);"
            "INSERT INTO kinds SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE (i % 600) - 300 END, "
            "i * 4000000000, CASE WHEN i % 11 = 0 THEN NULL ELSE i / 8.0 END, (i % 1000) / 3.0, i % 3 = 0, "
            "CASE WHEN i % 13 = 0 THEN NULL WHEN i % 2 = 0 THEN 'Élodie ' || i ELSE 'Ωmega 🙂 ' || i END, "
            "'c' || i, CASE WHEN i % 5 = 0 THEN NULL ELSE decode(lpad(to_hex(i), 8, '0'), 'hex') END, "
            "DATE '2020-01-01' + (i % 900), TIMESTAMP '2021-06-01 08:00' + i * INTERVAL '1 minute' "
            "FROM generate_series(1, 10500) AS i;"
            "CREATE VIEW kinds_whole AS SELECT * FROM kinds"));
        TForm1 form(db);
        form.show();
        openOnGrid(form, QStringLiteral("SELECT * FROM kinds order by id DESC"));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        TADOQuery whole;
        whole.setConnection(form.ADOConnection1);
        whole.SQL() << QStringLiteral("SELECT * FROM kinds_whole order by id DESC");
        whole.Open();
        QCOMPARE(whole.rowsInMemory(), 10500);
        QCOMPARE(q->FieldCount(), whole.FieldCount());
        auto described = [](const Variant &v) {
            return QStringLiteral("%1 %2").arg(int(v.type())).arg(v.type() == Variant::Blob ? QString::fromLatin1(v.toBlob().toHex())
                                                                                             : v.toString());
        };
        int rows = 0;
        for (q->First(), whole.First(); !q->Eof() && !whole.Eof(); q->Next(), whole.Next(), ++rows) {
            for (int c = 0; c < q->FieldCount(); ++c) {
                const Variant keyed = q->Fields(c)->Value(), read = whole.Fields(c)->Value();
                if (!(keyed == read) || keyed.type() != read.type())
                    QFAIL(qPrintable(QStringLiteral("row %1, %2: %3 by key, %4 read whole")
                                         .arg(rows)
                                         .arg(q->Fields(c)->FieldName(), described(keyed), described(read))));
            }
        }
        QCOMPARE(rows, 10500);
        QVERIFY(q->Eof() && whole.Eof());
    }

    // What cannot be read by key is read as before: a table without a
    // primary key, a view.
    void othersReadWhole_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("sql");
        QTest::newRow("no primary key") << "CREATE TABLE loose AS SELECT * FROM customer WHERE \"CustNo\" <= 300"
                                        << "SELECT * FROM loose order by Nom, CustNo";
        QTest::newRow("view") << "CREATE VIEW paris AS SELECT * FROM customer WHERE Ville = 'Paris'"
                              << "SELECT * FROM paris order by CustNo DESC";
    }
    void othersReadWhole()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        QTemporaryDir own;
        const QString db = createLargeServerDatabase(own);
        execOnFile(db, setup);
        QString error;
        const QStringList expected = server::query(db, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TForm1 form(db);
        form.show();
        openOnGrid(form, sql);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
    }
};

QTEST_MAIN(TestPostgresReading)
#include "tst_postgres_reading.moc"
