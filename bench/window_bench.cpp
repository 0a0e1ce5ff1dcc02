// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The measures of the browse window on the sample files, each beside its
// baseline measured in the same iterations, with the ratio the target sets.

#include "baseline.h"
#include "session.h"

#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QHeaderView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sqlite3.h>

using namespace bench;

namespace {

struct Case {
    const char *name;
    const char *sql;
};
const Case wholeCases[] = {
    {"CustNo", "SELECT * FROM customer order by CustNo"},
    {"NomDesc", "SELECT * FROM customer order by Nom DESC"},
};

// One gesture that refreshes the grid, from the state prepare leaves.
struct FileGesture {
    const char *name;
    void (*prepare)(TForm1 &);
    void (*act)(TForm1 &);
    const char *sql; // what the memo must show afterwards
};
const FileGesture fileGestures[] = {
    {"TitleClick_CustNo",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
     [](TForm1 &f) { clickTitle(f, "CustNo"); },
     "SELECT * FROM customer order by CustNo"},
    {"DirectionFlip_NomDesc",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
     [](TForm1 &f) { QTest::mouseClick(f.bsens(), Qt::LeftButton); },
     "SELECT * FROM customer order by Nom DESC"},
    {"Keystroke_NomCommencePar_Du",
     [](TForm1 &f) {
         ascending(f);
         clickTitle(f, "Nom");
         f.operation()->setCurrentIndex(1);
         f.filtre()->setText(QStringLiteral("D"));
     },
     [](TForm1 &f) { QTest::keyClick(f.filtre(), 'u'); },
     "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom"},
    {"Keystroke_VilleContient_ar",
     [](TForm1 &f) {
         ascending(f);
         clickTitle(f, "Ville");
         f.operation()->setCurrentIndex(3);
         f.filtre()->setText(QStringLiteral("a"));
     },
     [](TForm1 &f) { QTest::keyClick(f.filtre(), 'r'); },
     "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville"},
};

// The browse window on one sample file, shown on the offscreen platform.
class FileWindow
{
public:
    explicit FileWindow(const QString &file) : form(file)
    {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            std::fprintf(stderr, "window not exposed\n");
        settle();
    }
    TDBGrid *grid() const { return form.DBGrid1(); }
    TADOQuery *query() const { return QueryOfGrid(grid()); }
    int screenRows() const
    {
        return grid()->viewport()->height() / grid()->verticalHeader()->defaultSectionSize() + 1;
    }
    // What a refresh does: close, new text, open (the memo follows); then
    // the grid's model gives the text of every cell on the screen.
    void refresh(const char *sql)
    {
        TADOQuery *q = query();
        q->Close();
        q->SQL() = QStringList{QString::fromUtf8(sql)};
        q->Open();
        screenCells();
    }
    // The text of every cell the grid shows, from its first visible row.
    void screenCells()
    {
        QAbstractItemModel *m = grid()->model();
        const int first = std::max(0, grid()->rowAt(0));
        const int last = std::min(first + screenRows(), m->rowCount());
        for (int r = first; r < last; ++r) {
            for (int c = 0; c < m->columnCount(); ++c)
                cells += m->data(m->index(r, c)).toString().size();
        }
    }
    // Qt drawing the screen: the same for any size of table.
    double paint()
    {
        const auto t = Clock::now();
        grid()->viewport()->repaint();
        return msSince(t);
    }
    qsizetype cells = 0;
    // Lets the idle reading finish, as a user reading the screen would.
    void settle()
    {
        const auto start = Clock::now();
        while (grid()->model()->canFetchMore({}) && msSince(start) < 20000)
            QCoreApplication::processEvents();
        // Then the window lays itself out and repaints.
        const auto done = Clock::now();
        while (msSince(done) < 30)
            QCoreApplication::processEvents();
    }

    TForm1 form;
};

std::map<long, std::unique_ptr<FileWindow>> windows;

FileWindow &window(long rows)
{
    auto &w = windows[rows];
    if (!w) {
        windows.clear(); // one file open at a time
        auto &fresh = windows[rows];
        fresh = std::make_unique<FileWindow>(sampleFile(rows));
        return *fresh;
    }
    return *w;
}

void report(benchmark::State &state, const std::vector<double> &subject, const std::vector<double> &base)
{
    const double s = median(subject), b = median(base);
    state.counters["tembrel_ms"] = s;
    state.counters["base_ms"] = b;
    state.counters["ratio"] = b > 0 ? s / b : 0;
}

// Target 1: from the gesture to the grid's first screen and the memo,
// <= 2 x SQLite's time to the same statement's first screenful + 5 ms.
void firstScreen(benchmark::State &state, long rows, FileGesture g)
{
    FileWindow &w = window(rows);
    sqlite3 *raw = openRaw(sampleFile(rows));
    const int screen = w.screenRows();
    std::vector<double> subject, base, paint;
    for (auto _ : state) {
        g.prepare(w.form);
        w.settle();
        std::vector<std::string> snapshot;
        auto t = Clock::now();
        readRows(raw, g.sql, screen, snapshot);
        base.push_back(msSince(t));
        t = Clock::now();
        g.act(w.form);
        w.screenCells();
        const double ms = msSince(t);
        subject.push_back(ms);
        state.SetIterationTime(ms / 1000);
        paint.push_back(w.paint());
        if (w.form.Memo1()->toPlainText().trimmed() != QLatin1String(g.sql))
            state.SkipWithError("the memo shows another statement");
    }
    closeRaw(raw);
    report(state, subject, base);
    state.counters["qt_paint_ms"] = median(paint);
    const double limit = 2 * median(base) + 5;
    state.counters["limit_ms"] = limit;
    state.counters["met"] = median(subject) <= limit;
    state.counters["screen_rows"] = screen;
}

// Target 2: the whole result (navigator's last) <= 1.3 x the C API loop.
void wholeRead(benchmark::State &state, long rows, Case c)
{
    FileWindow &w = window(rows);
    sqlite3 *raw = openRaw(sampleFile(rows));
    std::vector<double> subject, base, paint;
    for (auto _ : state) {
        w.refresh("SELECT * FROM customer WHERE 0");
        QCoreApplication::processEvents();
        auto t = Clock::now();
        {
            CompactSnapshot snapshot;
            readRows(raw, c.sql, -1, snapshot);
        }
        base.push_back(msSince(t));
        t = Clock::now();
        w.refresh(c.sql);
        w.query()->Last();
        w.screenCells();
        const double ms = msSince(t);
        subject.push_back(ms);
        state.SetIterationTime(ms / 1000);
        paint.push_back(w.paint());
        if (w.query()->RecNo() != rows)
            state.SkipWithError("last row is not the last");
    }
    closeRaw(raw);
    report(state, subject, base);
    state.counters["qt_paint_ms"] = median(paint);
    state.counters["met"] = median(subject) <= 1.3 * median(base);
}

// RecordCount of a freshly opened query on the whole table, against
// SQLite's own count(*): <= 1.3 x.
void recordCount(benchmark::State &state, long rows)
{
    FileWindow &w = window(rows);
    sqlite3 *raw = openRaw(sampleFile(rows));
    const char *sql = "select * from customer ";
    std::vector<double> subject, base, whole;
    for (auto _ : state) {
        auto t = Clock::now();
        {
            CompactSnapshot snapshot;
            readRows(raw, sql, -1, snapshot);
        }
        whole.push_back(msSince(t));
        t = Clock::now();
        countRows(raw, "SELECT count(*) FROM customer");
        base.push_back(msSince(t));
        t = Clock::now();
        TADOQuery q;
        q.setConnection(w.form.ADOConnection1);
        q.SQL() << QString::fromUtf8(sql);
        q.Open();
        const int n = q.RecordCount();
        const double ms = msSince(t);
        subject.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (n != rows)
            state.SkipWithError("wrong count");
    }
    closeRaw(raw);
    report(state, subject, base);
    state.counters["whole_read_ms"] = median(whole);
    state.counters["met"] = median(subject) <= 1.3 * median(base);
}

// Target 3: peak memory, each side in a process of its own.
struct Probe {
    long peakKb = 0, anonKb = 0;
};
Probe runProbe(const char *kind, const QString &file)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), QString::fromLatin1(kind), file});
    p.waitForFinished(600000);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    Probe r;
    if (parts.size() == 2) {
        r.peakKb = parts[0].toLong();
        r.anonKb = parts[1].toLong();
    }
    return r;
}

void memory(benchmark::State &state, long rows)
{
    const QString file = sampleFile(rows);
    Probe tembrel, base;
    for (auto _ : state) {
        const auto t = Clock::now();
        base = runProbe("baseline", file);
        tembrel = runProbe("tembrel", file);
        state.SetIterationTime(msSince(t) / 1000);
    }
    state.counters["tembrel_bytes_row"] = double(tembrel.peakKb) * 1024.0 / double(rows);
    state.counters["base_bytes_row"] = double(base.peakKb) * 1024.0 / double(rows);
    state.counters["ratio"] = base.peakKb ? double(tembrel.peakKb) / double(base.peakKb) : 0;
    state.counters["tembrel_anon_bytes_row"] = double(tembrel.anonKb) * 1024.0 / double(rows);
    state.counters["base_anon_bytes_row"] = double(base.anonKb) * 1024.0 / double(rows);
    state.counters["anon_ratio"] = base.anonKb ? double(tembrel.anonKb) / double(base.anonKb) : 0;
    state.counters["met"] = double(tembrel.peakKb) <= 1.1 * double(base.peakKb);
}

// Runs the event loop until the widget's first paint; gives the time from
// start to its end: to the paint's start, plus what painting it again takes.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *w) : widget(w) { w->installEventFilter(this); }
    double wait(Clock::time_point start)
    {
        while (paintStart < 0)
            QCoreApplication::processEvents();
        widget->removeEventFilter(this);
        const auto t = Clock::now();
        widget->repaint();
        return std::chrono::duration<double, std::milli>(paintAt - start).count() + msSince(t);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paintStart < 0) {
            paintAt = Clock::now();
            paintStart = 1;
        }
        return false;
    }
    QWidget *widget;
    Clock::time_point paintAt;
    double paintStart = -1;
};

// Target 4: start-up <= 1.5 x (an empty window's start-up + SQLite's COUNT).
void startup(benchmark::State &state, long rows)
{
    const QString file = sampleFile(rows);
    std::vector<double> subject, base;
    for (auto _ : state) {
        auto t = Clock::now();
        {
            QMainWindow empty;
            empty.resize(1071, 640);
            FirstPaint painted(&empty);
            empty.show();
            painted.wait(t);
            sqlite3 *raw = openRaw(file);
            countRows(raw, "SELECT count(*) FROM customer");
            closeRaw(raw);
        }
        base.push_back(msSince(t));
        const qsizetype registered = openQueries->size();
        t = Clock::now();
        {
            TForm1 form(file);
            FirstPaint painted(form.DBGrid1()->viewport());
            form.show();
            const double ms = painted.wait(t);
            subject.push_back(ms);
            state.SetIterationTime(ms / 1000);
            if (form.DBGrid1()->model()->rowCount() == 0)
                state.SkipWithError("empty grid");
        }
        // The registry keeps each form's initial query until released.
        while (openQueries->size() > registered)
            ReleaseQuery(openQueries->last());
    }
    report(state, subject, base);
    state.counters["met"] = median(subject) <= 1.5 * median(base);
}

// Target 5: "Dupont" typed letter by letter into the filter box, a key
// every 150 ms; the longest any key waits, behind idle reading or its own
// refresh.
void typing(benchmark::State &state, long rows)
{
    FileWindow &w = window(rows);
    const QString word = QStringLiteral("Dupont");
    double worst = 0, worstKey = 0;
    for (auto _ : state) {
        w.form.filtre()->clear();
        ascending(w.form);
        clickTitle(w.form, "Nom");
        w.form.operation()->setCurrentIndex(1);
        w.settle();
        const auto t = Clock::now();
        for (const QChar letter : word) {
            auto k = Clock::now();
            QTest::keyClick(w.form.filtre(), char(letter.unicode()));
            worstKey = std::max(worstKey, msSince(k));
            // A key pressed while the program is busy waits until it is idle.
            auto idle = Clock::now();
            auto last = Clock::now();
            while (msSince(idle) < 150) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                worst = std::max(worst, msSince(last));
                last = Clock::now();
            }
        }
        state.SetIterationTime(msSince(t) / 1000);
        if (!w.form.Memo1()->toPlainText().contains(QLatin1String("LIKE 'Dupont%'")))
            state.SkipWithError("the filter did not reach the query");
    }
    state.counters["worst_key_ms"] = worstKey;
    state.counters["worst_idle_stall_ms"] = worst;
    state.counters["worst_wait_ms"] = std::max(worst, worstKey);
    state.counters["ratio"] = std::max(worst, worstKey) / 50.0;
    state.counters["met"] = std::max(worst, worstKey) <= 50;
}

} // namespace

// A child process for the memory measure: prints its peak resident memory
// and its largest private (anonymous) memory above where it started, in kB.
int memoryProbe(const QString &kind, const QString &file)
{
    if (kind == QLatin1String("baseline")) {
        const MemorySpan span = compactSnapshotMemory(file);
        std::printf("%ld %ld\n", span.end.peak - span.start.rss, span.end.anon - span.start.anon);
        return 0;
    }
    // The program with an empty window is where it starts.
    QMainWindow empty;
    const Memory start = showEmpty(empty);
    long anon = 0;
    TForm1 form(file);
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    scrollToEnd(form, [&anon] { anon = std::max(anon, memoryNow().anon); });
    const Memory end = memoryNow();
    anon = std::max(anon, end.anon);
    std::printf("%ld %ld\n", end.peak - start.rss, anon - start.anon);
    return 0;
}

void releaseWindows()
{
    windows.clear();
}

void registerWindowBenchmarks(const std::vector<long> &sizes)
{
    for (long rows : sizes) {
        const int iterations = rows >= 1000000 ? 7 : 15;
        for (const FileGesture &g : fileGestures)
            benchmark::RegisterBenchmark((std::string("FirstScreen/") + g.name + "/" + std::to_string(rows)).c_str(),
                                         firstScreen, rows, g)
                ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        for (const Case &c : wholeCases)
            benchmark::RegisterBenchmark((std::string("WholeRead/") + c.name + "/" + std::to_string(rows)).c_str(),
                                         wholeRead, rows, c)
                ->UseManualTime()->Iterations(rows >= 1000000 ? 3 : 7)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("RecordCount/" + std::to_string(rows)).c_str(), recordCount, rows)
            ->UseManualTime()->Iterations(rows >= 1000000 ? 3 : 7)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PeakMemory/" + std::to_string(rows)).c_str(), memory, rows)
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("StartUp/" + std::to_string(rows)).c_str(), startup, rows)
            ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TypingDupont/" + std::to_string(rows)).c_str(), typing, rows)
            ->UseManualTime()->Iterations(rows >= 1000000 ? 2 : 3)->Unit(benchmark::kMillisecond);
    }
}
