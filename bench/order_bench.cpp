// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// French order on the file: the first screen of an order by Nom or Ville,
// on a WAL file and on a rollback-journal one, beside the same window
// showing SQLite's NOCASE index order on the WAL file (the order before the
// French one); and what keeping the collated keys costs the window.

#include "baseline.h"
#include "session.h"

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "db/lockwait.h"
#include "db/sqlite/sqliteorder.h"
#include "main.h"
#include "ui/busyindicator.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

using namespace bench;

namespace {

void click(TForm1 &form, const char *title)
{
    TDBGrid *grid = form.DBGrid1();
    QHeaderView *h = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(title)) {
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
            return;
        }
    }
}

void up(TForm1 &form)
{
    if (form.bsens()->isChecked())
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
}

struct OrderGesture {
    const char *name;
    void (*prepare)(TForm1 &);
    void (*act)(TForm1 &);
    const char *sql; // the memo's
};
const OrderGesture orderGestures[] = {
    {"TitleClick_Nom", [](TForm1 &f) { f.filtre()->clear(); up(f); click(f, "CustNo"); },
     [](TForm1 &f) { click(f, "Nom"); }, "SELECT * FROM customer order by Nom"},
    {"DirectionFlip_NomDesc", [](TForm1 &f) { f.filtre()->clear(); up(f); click(f, "Nom"); },
     [](TForm1 &f) { QTest::mouseClick(f.bsens(), Qt::LeftButton); }, "SELECT * FROM customer order by Nom DESC"},
    {"TitleClick_Ville", [](TForm1 &f) { f.filtre()->clear(); up(f); click(f, "CustNo"); },
     [](TForm1 &f) { click(f, "Ville"); }, "SELECT * FROM customer order by Ville"},
    {"Keystroke_NomCommencePar_Du",
     [](TForm1 &f) {
         up(f);
         click(f, "Nom");
         f.operation()->setCurrentIndex(1);
         f.filtre()->setText(QStringLiteral("D"));
     },
     [](TForm1 &f) { QTest::keyClick(f.filtre(), 'u'); }, "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom"},
};

// A browse window on one file, its rows read ahead as a user reading the
// screen would let them be.
struct OrderWindow {
    explicit OrderWindow(const QString &file) : form(file)
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            std::fprintf(stderr, "window not exposed\n");
        settle();
    }
    void settle()
    {
        TDBGrid *grid = form.DBGrid1();
        const auto start = Clock::now();
        while (grid->model()->canFetchMore({}) && msSince(start) < 20000)
            QCoreApplication::processEvents();
        const auto done = Clock::now();
        while (msSince(done) < 30)
            QCoreApplication::processEvents();
    }
    int screenCells()
    {
        TDBGrid *grid = form.DBGrid1();
        QAbstractItemModel *m = grid->model();
        const int rows = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize() + 1;
        int n = 0;
        for (int r = 0; r < std::min(rows, m->rowCount()); ++r) {
            for (int c = 0; c < m->columnCount(); ++c)
                n += int(m->data(m->index(r, c)).toString().size());
        }
        return n;
    }
    void refresh(const char *sql)
    {
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        q->Close();
        q->SQL() = QStringList{QString::fromUtf8(sql)};
        q->Open();
    }
    TForm1 form;
};

QString copyOf(long rows, const char *name, const char *sql)
{
    const QString path = QFileInfo(sampleFile(rows)).absolutePath() + QStringLiteral("/%1-%2.db").arg(QLatin1String(name)).arg(rows);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile::copy(sampleFile(rows), path);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return path;
}

QString rollbackCopy(long rows)
{
    return copyOf(rows, "rollback", "PRAGMA journal_mode=DELETE");
}

// The order as it was: the sample, WAL, its text columns declared without
// a type (their NOCASE collation and indexes kept), which the French order
// leaves to SQLite. Values, filter panel and statements are the same.
QString nocaseCopy(long rows)
{
    return copyOf(rows, "nocase",
                  "PRAGMA writable_schema=ON;"
                  "UPDATE sqlite_master SET sql = replace(sql, 'TEXT COLLATE NOCASE', 'COLLATE NOCASE') "
                  "WHERE name = 'customer';"
                  "PRAGMA writable_schema=OFF;");
}

// The gesture's first screen in French order, against the same gesture on
// the NOCASE order of a WAL file as before: target <= 1.5 x.
void orderFirstScreen(benchmark::State &state, long rows, bool wal, OrderGesture g)
{
    auto base = std::make_unique<OrderWindow>(nocaseCopy(rows));
    auto subject = std::make_unique<OrderWindow>(wal ? sampleFile(rows) : rollbackCopy(rows));
    // A rollback-journal file in NOCASE order as before, to tell the order's
    // cost from that of the journal mode.
    std::unique_ptr<OrderWindow> before;
    if (!wal)
        before = std::make_unique<OrderWindow>(copyOf(rows, "nocase-rollback",
                                                      "PRAGMA writable_schema=ON;"
                                                      "UPDATE sqlite_master SET sql = replace(sql, 'TEXT COLLATE NOCASE', "
                                                      "'COLLATE NOCASE') WHERE name = 'customer';"
                                                      "PRAGMA writable_schema=OFF; PRAGMA journal_mode=DELETE;"));
    // The keys are made (or compared) once, before measuring.
    g.prepare(subject->form);
    g.act(subject->form);
    subject->settle();
    std::vector<double> times, baseTimes, beforeTimes;
    for (auto _ : state) {
        for (OrderWindow *w : {base.get(), subject.get(), before.get()}) {
            if (!w)
                continue;
            g.prepare(w->form);
            w->settle();
            const auto t = Clock::now();
            g.act(w->form);
            w->screenCells();
            (w == base.get() ? baseTimes : w == subject.get() ? times : beforeTimes).push_back(msSince(t));
            if (w->form.Memo1()->toPlainText().trimmed() != QLatin1String(g.sql))
                state.SkipWithError("the memo shows another statement");
        }
        state.SetIterationTime(times.back() / 1000);
    }
    state.counters["tembrel_ms"] = median(times);
    state.counters["base_ms"] = median(baseTimes);
    state.counters["ratio"] = median(times) / median(baseTimes);
    state.counters["met"] = median(times) <= 1.5 * median(baseTimes);
    if (before)
        state.counters["rollback_nocase_ms"] = median(beforeTimes);
    before.reset();
    subject.reset();
    base.reset();
    FinalizeADOSqlExecute();
    InitializeADOSqlExecute();
}

// A click on "Nom" timed to its rows painted, with the longest stretch the
// window thread went without a turn of its event loop meanwhile (a 1 ms
// timer's largest gap): the keys' build must leave it painting.
struct ClickTimes {
    double paintedMs = -1;
    double longestMs = 0;
};
ClickTimes clickNom(OrderWindow &w)
{
    PaintWatch watch(w.form.DBGrid1());
    auto last = Clock::now();
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(last));
        last = Clock::now();
    });
    const auto start = Clock::now();
    tick.start();
    // The rows of the new order: the grid paints the old ones while it waits.
    watch.arm(-1, [&w] { return w.form.Memo1()->toPlainText().trimmed() == QLatin1String("SELECT * FROM customer order by Nom"); });
    click(w.form, "Nom");
    w.form.DBGrid1()->viewport()->update();
    ClickTimes t;
    if (watch.wait())
        t.paintedMs = std::chrono::duration<double, std::milli>(watch.paintedAt() - start).count();
    t.longestMs = std::max(longest, msSince(last));
    return t;
}

// What the window waits for when the keys are not up to date: made for the
// first time, compared row by row at the first order of a run (or after
// another program wrote), carried over after one write of this program;
// each timed to the rows painted, with the window thread's longest busy
// stretch, against the first order by Nom in NOCASE order on a fresh
// window. The keys made or compared are measured a second time without the
// busy box's hook, which waits for them as a frozen window would (as the
// keys were made before, on the window thread). After another program's
// write (one name changed through the C API, as the sqlite3 shell would)
// the keys are checked before the new order's rows show.
enum class Keys { Made, Compared, OwnWrite, OtherWrite };
void orderKeys(benchmark::State &state, long rows, Keys phase)
{
    const QString file = copyOf(rows, "keys", "");
    const QString before = nocaseCopy(rows);
    std::vector<double> times, stretches, frozenTimes, frozenStretches, baseTimes;
    auto once = [&](bool hook) {
        if (phase == Keys::Made)
            QFile::remove(db::SqliteFrenchOrder::cachePath(file));
        OrderWindow w(file);
        if (phase == Keys::OwnWrite) {
            click(w.form, "Nom");
            w.settle();
            TADOQuery *q = QueryOfGrid(w.form.DBGrid1());
            q->First();
            q->Edit();
            q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Écrit par le banc"));
            q->Post();
            click(w.form, "CustNo");
            w.settle();
        }
        if (phase == Keys::OtherWrite) {
            click(w.form, "Nom");
            w.settle();
            click(w.form, "CustNo");
            w.settle();
            sqlite3 *other = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(other, 5000);
            if (sqlite3_exec(other, "UPDATE customer SET Nom = 'Écrit ' || hex(randomblob(4)) WHERE rowid = (SELECT max(rowid) / 2 "
                                    "FROM customer)",
                             nullptr, nullptr, nullptr)
                != SQLITE_OK)
                state.SkipWithError("the other program's write failed");
            sqlite3_close_v2(other);
        }
        if (!hook)
            db::setLockWait(nullptr);
        const ClickTimes t = clickNom(w);
        ui::BusyIndicator::install();
        if (t.paintedMs < 0)
            state.SkipWithError("the rows were never painted");
        (hook ? times : frozenTimes).push_back(t.paintedMs);
        (hook ? stretches : frozenStretches).push_back(t.longestMs);
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    };
    for (auto _ : state) {
        {
            OrderWindow b(before);
            baseTimes.push_back(clickNom(b).paintedMs);
        }
        once(true);
        state.SetIterationTime(times.back() / 1000);
        if (phase == Keys::Made || phase == Keys::Compared)
            once(false);
    }
    state.counters["painted_ms"] = median(times);
    state.counters["longest_busy_ms"] = median(stretches);
    state.counters["base_ms"] = median(baseTimes);
    state.counters["ratio"] = median(times) / median(baseTimes);
    if (!frozenTimes.empty()) {
        state.counters["frozen_painted_ms"] = median(frozenTimes);
        state.counters["frozen_longest_busy_ms"] = median(frozenStretches);
    }
    // The window answers within a frame's time whatever the keys' state.
    state.counters["met"] = median(stretches) <= (phase == Keys::Made ? 50 : 16);
}

} // namespace

void registerOrderBenchmarks(const std::vector<long> &sizes)
{
    for (long rows : sizes) {
        for (const OrderGesture &g : orderGestures) {
            for (bool wal : {true, false}) {
                const std::string name = std::string("FrenchOrder/FirstScreen/") + (wal ? "wal/" : "rollback/") + g.name
                    + "/" + std::to_string(rows);
                benchmark::RegisterBenchmark(name.c_str(), orderFirstScreen, rows, wal, g)
                    ->UseManualTime()
                    ->Iterations(wal ? 15 : 3)
                    ->Unit(benchmark::kMillisecond);
            }
        }
        const std::pair<const char *, Keys> phases[] = {
            {"Made", Keys::Made}, {"Compared", Keys::Compared}, {"OwnWrite", Keys::OwnWrite},
            {"OtherWrite", Keys::OtherWrite}};
        for (const auto &[name, phase] : phases) {
            benchmark::RegisterBenchmark((std::string("FrenchOrder/Keys/") + name + "/" + std::to_string(rows)).c_str(),
                                         orderKeys, rows, phase)
                ->UseManualTime()
                ->Iterations(phase == Keys::OwnWrite || phase == Keys::OtherWrite ? 3 : 1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}
