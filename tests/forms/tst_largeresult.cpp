// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A result of 20,000 rows in the browse window: rows are read as they are
// needed, and yet the grid shows exactly the rows of the statement, in its
// order, as they were when it opened, whatever is written meanwhile.

#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/sqlite/sqlitekeyed.h"
#include "main.h"
#include "testsupport.h"
#include "browsedriver.h"
#include "expectedmessages.h"
#include "faultvfs.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QHeaderView>
#include <QToolButton>

#include <functional>

using namespace testsupport;

namespace {

constexpr int tableRows = 20000;

const char *const byName = "SELECT * FROM customer order by Nom";

// Closes the grid's query and opens it on another text, as a refresh does.
void openOnGrid(TForm1 &form, const QString &sql)
{
    TADOQuery *q = QueryOfGrid(form.DBGrid1());
    QVERIFY(q);
    q->Close();
    q->SQL() = QStringList{sql};
    q->Open();
}

// Every row the grid shows, its cells joined by '|', NULL as "NULL".
QStringList gridRows(TDBGrid *grid)
{
    QAbstractItemModel *m = grid->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QVariant v = m->data(m->index(r, c));
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The cells of the grid's columns, which are the table's first ones.
QStringList shownCells(TDBGrid *grid, const QStringList &rows)
{
    QAbstractItemModel *m = grid->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    if (titles != QStringList{"CustNo", "Année", "Ville", "Nom"})
        qFatal("unexpected grid columns %s", qPrintable(titles.join(QLatin1Char(','))));
    QStringList shown;
    for (const QString &row : rows)
        shown << row.section(QLatin1Char('|'), 0, int(titles.size()) - 1);
    return shown;
}

QStringList firstCells(const QStringList &rows)
{
    QStringList cells;
    for (const QString &row : rows)
        cells << row.section(QLatin1Char('|'), 0, 0);
    return cells;
}

// Rows wider than a connection's page cache: rows read later come from the
// disk, not from pages an earlier read left in memory.
void widenRows(const QString &path)
{
    execOnFile(path, QStringLiteral("UPDATE customer SET Adresse = Adresse || printf('%.400c', ' ')"));
}

// A row the grid could not read shows no value.
bool emptyRow(QString row)
{
    return row.remove(QLatin1String("NULL")).remove(QLatin1Char('|')).isEmpty();
}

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

// The user goes to the end of the grid with Ctrl+End until no row is left to read.
void scrollToEnd(TDBGrid *grid)
{
    QElapsedTimer clock;
    clock.start();
    QAbstractItemModel *m = grid->model();
    while (clock.elapsed() < 60000) {
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (!m->canFetchMore({}) && grid->currentIndex().row() == m->rowCount() - 1)
            return;
    }
    QFAIL("the grid never reached its last row");
}

} // namespace

class TestLargeResult : public QObject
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

    void wholeResultInOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("by number") << "SELECT * FROM customer order by CustNo";
        QTest::newRow("by name, descending") << "SELECT * FROM customer order by Nom DESC";
        QTest::newRow("name starting with Du") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom";
        QTest::newRow("town containing ar") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville";
        QTest::newRow("nothing") << "SELECT * FROM customer WHERE Nom LIKE 'Zut%' order by Nom";
    }
    void wholeResultInOrder()
    {
        QFETCH(QString, sql);
        const QStringList expected = queryFile(path, sql);
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        QCOMPARE(QueryOfGrid(form.DBGrid1())->RecordCount(), expected.size());
    }

    // The user orders, flips and filters: the grid ends up showing every
    // row of the statement in the memo, in its order, once each.
    void gesturesShowWholeResult_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("sql");
        QTest::newRow("title") << "Nom" << false << 1 << "" << "SELECT * FROM customer order by Nom";
        QTest::newRow("flipped") << "Nom" << true << 1 << "" << "SELECT * FROM customer order by Nom DESC";
        QTest::newRow("starting with du, any case")
            << "Nom" << false << 1 << "du" << "SELECT * FROM customer WHERE Nom LIKE 'du%' order by Nom";
        QTest::newRow("town containing ar")
            << "Ville" << false << 3 << "ar" << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville";
        QTest::newRow("year, descending") << "Année" << true << 1 << "" << "SELECT * FROM customer order by Année DESC";
    }
    void gesturesShowWholeResult()
    {
        QFETCH(QString, title);
        QFETCH(bool, descending);
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(QString, sql);
        TForm1 form(path);
        form.show();
        browsedriver::clickTitle(form.DBGrid1(), title);
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        form.operation()->setCurrentIndex(operation);
        browsedriver::typeText(form.filtre(), filter);
        QCOMPARE(form.Memo1()->toPlainText(), sql + QLatin1Char('\n'));
        const QStringList expected = queryFile(path, sql);
        QVERIFY(expected.size() > 1000);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        QCOMPARE(form.Edit1()->text(), QString::number(tableRows));
    }

    // The grid keeps the rows it had when its query opened: rows another
    // program adds, removes or renames while the user scrolls do not show,
    // nor shift the rows still to come; the next refresh shows them.
    void anotherProgramWritesWhileScrolling_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("rows added at both ends")
            << "INSERT INTO customer (CustNo, Nom) VALUES (30001, 'Aaron'), (30002, 'Zola'), (30003, 'Martin 0')";
        QTest::newRow("unread rows deleted") << "DELETE FROM customer WHERE CustNo % 3 = 0";
        QTest::newRow("unread rows renamed to sort first") << "UPDATE customer SET Nom = 'A' || Nom WHERE CustNo % 2 = 0";
        QTest::newRow("table emptied") << "DELETE FROM customer";
    }
    void anotherProgramWritesWhileScrolling()
    {
        QFETCH(QString, write);
        const QStringList before = queryFile(path, QString::fromLatin1(byName));
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TDBGrid *grid = form.DBGrid1();
        grid->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(grid, Qt::Key_PageDown);
        QVERIFY2(grid->model()->canFetchMore({}), "every row was read before the write");

        execOnFile(path, write); // fails the test if the grid's reading blocks it

        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, before));
        QCOMPARE(QueryOfGrid(grid)->RecordCount(), before.size());

        openOnGrid(form, QString::fromLatin1(byName));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, queryFile(path, QString::fromLatin1(byName))));
    }

    // The design-time query's count is the table's at start-up, counted
    // without reading every row, and stays so after inserts.
    void startUpCount()
    {
        TForm1 form(path);
        QVERIFY(form.ADOQuery1->Active());
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40001, 'Nouveau')"));
        QCOMPARE(form.ADOQuery1->RecordCount(), tableRows);
        QVERIFY(form.ADOQuery1->rowsFetched() < tableRows);
        form.ADOQuery1->Last();
        QCOMPARE(form.ADOQuery1->RecNo(), tableRows);
        QCOMPARE(form.ADOQuery1->RecordCount(), tableRows);

        TADOQuery fresh;
        fresh.setConnection(form.ADOConnection1);
        fresh.SQL() << QStringLiteral("select * from customer ");
        fresh.Open();
        QCOMPARE(fresh.RecordCount(), tableRows + 1);
    }

    void navigatorOverWholeResult()
    {
        const QString sql = QStringLiteral("SELECT * FROM customer order by Nom DESC");
        const QStringList numbers = firstCells(queryFile(path, sql));
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        auto current = [q] { return q->FieldByName(QStringLiteral("CustNo"))->AsString(); };

        q->Last();
        QCOMPARE(q->RecNo(), tableRows);
        QCOMPARE(current(), numbers.last());
        QVERIFY(q->Eof());
        QCOMPARE(form.DBGrid1()->currentIndex().row(), tableRows - 1);
        q->Prior();
        QCOMPARE(current(), numbers.at(tableRows - 2));
        q->First();
        QVERIFY(q->Bof());
        QCOMPARE(current(), numbers.first());
        q->MoveBy(3);
        QCOMPARE(current(), numbers.at(3));
        QCOMPARE(form.DBGrid1()->currentIndex().row(), 3);
    }

    // Edits, inserts and deletes through the grid's query while rows are
    // still to be read: each reaches the file, and each row shows once.
    void ownWritesWhileReading()
    {
        QStringList numbers = firstCells(queryFile(path, QString::fromLatin1(byName)));
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());

        const QString renamed = numbers.first();
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Zzz renommé"));
        q->Post();
        q->Insert();
        q->FieldByName(QStringLiteral("CustNo"))->setValue(99999);
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Aaa nouveau"));
        q->Post();
        numbers.prepend(QStringLiteral("99999"));
        q->setRecNo(5);
        const QString deleted = numbers.at(4);
        q->Delete();
        numbers.removeAt(4);
        QVERIFY(q->canFetchMore());

        scrollToEnd(form.DBGrid1());
        QCOMPARE(firstCells(gridRows(form.DBGrid1())), numbers);
        QCOMPARE(q->RecordCount(), tableRows);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom FROM customer WHERE CustNo = %1").arg(renamed)),
                 QStringList{QStringLiteral("Zzz renommé")});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom FROM customer WHERE CustNo = 99999")),
                 QStringList{QStringLiteral("Aaa nouveau")});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE CustNo = %1").arg(deleted)),
                 QStringList{QStringLiteral("0")});
    }

    // Rows the query read on its own (counting, reading ahead) reach a view
    // that asks for more until told there is none.
    void viewGetsRowsReadWithoutIt()
    {
        TForm1 form(path);
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());
        q->fetchMore(INT_MAX);
        QVERIFY(!q->canFetchMore());
        QAbstractItemModel *m = form.DBGrid1()->model();
        while (m->canFetchMore({}))
            m->fetchMore({});
        QCOMPARE(m->rowCount(), tableRows);
    }

    // The disk fails while rows are still to be read: one error box, the
    // rows read so far stay as they were, those left unread stay empty, and
    // the next refresh reads again.
    void readFailureWhileScrolling()
    {
        widenRows(path);
        const QStringList expected = queryFile(path, QString::fromLatin1(byName));
        FaultVfs vfs(path);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TDBGrid *grid = form.DBGrid1();
        QVERIFY(QueryOfGrid(grid)->rowsInMemory() < 1000);
        vfs.failReads(true);
        scrollToEnd(grid);
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().first().contains(QLatin1String("disk I/O error")), qPrintable(dialogs.texts().first()));
        const QStringList shown = gridRows(grid);
        const QStringList want = shownCells(grid, expected);
        QVERIFY(shown.size() <= want.size());
        int unread = 0;
        for (int r = 0; r < shown.size(); ++r) {
            if (emptyRow(shown.at(r)))
                ++unread;
            else
                QCOMPARE(shown.at(r), want.at(r));
        }
        QVERIFY(unread > 0 || shown.size() < want.size());

        vfs.clearFaults();
        openOnGrid(form, QString::fromLatin1(byName));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), want);
        QCOMPARE(dialogs.texts().size(), 1);
    }

    // The disk fails while the view asks the grid for more rows or for the
    // cells it paints: the box is not opened from inside the view's call but
    // once it has returned, once.
    void readFailureShownAfterTheViewsCall()
    {
        widenRows(path);
        FaultVfs vfs(path);
        DialogRecorder dialogs;
        TForm1 form(path);
        openOnGrid(form, QString::fromLatin1(byName));
        QAbstractItemModel *m = form.DBGrid1()->model();
        QVERIFY(m->canFetchMore({}));
        vfs.failReads(true);
        for (int calls = 0; m->canFetchMore({}) && calls < tableRows; ++calls) {
            m->fetchMore({});
            QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        }
        for (int r = m->rowCount() - 1; r >= 0 && vfs.faultsInjected() == 0; r -= 97) {
            (void)m->data(m->index(r, 0));
            QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        }
        QVERIFY(vfs.faultsInjected() > 0);
        QTRY_COMPARE(dialogs.texts(), QStringList{expected::boxed(expected::sqliteIoError())});
        QTest::qWait(50);
        QCOMPARE(dialogs.texts().size(), 1);
    }

    // A file in the rollback journal, as most are: the grid shows the same
    // rows in the same order, the file's journal stays as it is.
    void rollbackJournalWholeResult_data() { wholeResultInOrder_data(); }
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

    // A write through the grid while its query holds its snapshot cannot
    // empty the log at once; it is emptied once the user stops reading, so
    // a file later put in this one's place never reads the write's pages.
    void ownWriteLeavesNoLogOnceIdle()
    {
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Écrit pendant la lecture"));
        q->Post();
        const QFileInfo log(path + QStringLiteral("-wal"));
        QVERIFY2(QFileInfo(log.filePath()).size() > 0, "nothing held the log: the case is not shown");
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(log.filePath()).size(), qint64(0), 10000);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE Nom = 'Écrit pendant la lecture'")),
                 QStringList{QStringLiteral("1")});
    }

    // Neither the design-time query nor the grid's keeps a snapshot once
    // the user has stopped reading rows: with the program open and idle
    // another program can checkpoint the WAL file to its end.
    void idleProgramLetsWalCheckpoint()
    {
        TForm1 form(path);
        form.show();
        QAbstractItemModel *m = form.DBGrid1()->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m->canFetchMore({}), 20000);
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40001, 'Nouveau')"));
        // A checkpoint that waits for nobody copies the whole log once nothing holds it.
        auto copiedWholeLog = [this] {
            const QStringList result = queryFile(path, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).value(0).split(QLatin1Char('|'));
            return result.size() == 3 && result.at(1) == result.at(2);
        };
        QTRY_VERIFY_WITH_TIMEOUT(copiedWholeLog(), 10000);
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0).section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("0"));
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(form.Edit1()->text(), QString::number(tableRows));
    }
};

QTEST_MAIN(TestLargeResult)
#include "tst_largeresult.moc"
