// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Measures that need a process of their own, run as children of the bench:
// start-up from the process's start to the grid's first rows painted, as
// the parent sees it; and peak resident memory of each mode and stage
// (open, browsed to the end, filtered), one child each, so that one peak
// never masks another.

#include "session.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "ui/dbgrid.h"
#include "ui/translations.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sqlite3.h>

using namespace bench;

namespace {

std::vector<Mode> modes()
{
    std::vector<Mode> all{Mode::Wal, Mode::Rollback};
    if (!serverCoordinates().isEmpty())
        all.push_back(Mode::Server);
    return all;
}

struct Child {
    double paintedMs = -1; // from the parent's start() to the child's line
    QList<QByteArray> fields;
};

// Starts the bench again with these arguments; its first line says the
// rows are painted, its last one carries its figures.
Child runChild(const QStringList &arguments)
{
    Child child;
    QProcess p;
    const auto start = Clock::now();
    p.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        if (!p.waitForReadyRead(600000) && p.state() == QProcess::NotRunning && !p.bytesAvailable())
            break;
        out += p.readAllStandardOutput();
        if (child.paintedMs < 0 && out.startsWith("painted\n"))
            child.paintedMs = msSince(start);
    }
    p.waitForFinished(600000);
    out += p.readAll();
    // Qt's notices on the offscreen platform are noise; a failure's are not.
    if (p.exitCode() != 0 || child.paintedMs < 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    const QList<QByteArray> lines = out.trimmed().split('\n');
    if (!lines.isEmpty())
        child.fields = lines.last().split(' ');
    return child;
}

double field(const Child &c, int i)
{
    return i < c.fields.size() ? c.fields[i].toDouble() : -1;
}

// Start-up: the program's process started until its grid shows its first
// rows, per mode, against a process showing an empty window of the same
// size and SQLite's count(*) of the table: the cost of a process and Qt.
void startUp(benchmark::State &state, long rows)
{
    const std::vector<Mode> all = modes();
    std::map<Mode, QString> where;
    for (Mode m : all)
        where[m] = location(m, rows);
    std::map<Mode, std::vector<double>> painted, busy, cpu;
    std::vector<double> empty;
    bool ok = true;
    for (auto _ : state) {
        const Child base = runChild({QStringLiteral("--startup-empty"), sampleFile(rows)});
        empty.push_back(base.paintedMs);
        for (Mode m : all) {
            const Child c = runChild({QStringLiteral("--startup"), where[m]});
            ok = ok && c.paintedMs >= 0 && field(c, 0) > 0;
            painted[m].push_back(c.paintedMs);
            busy[m].push_back(field(c, 1));
            cpu[m].push_back(field(c, 2));
            if (m == Mode::Wal)
                state.SetIterationTime(c.paintedMs / 1000);
        }
    }
    if (!ok)
        state.SkipWithError("a child showed no rows");
    const double wal = median(painted[Mode::Wal]);
    state.counters["empty_ms"] = median(empty);
    state.counters["wal_vs_empty"] = median(empty) > 0 ? wal / median(empty) : 0;
    for (Mode m : all) {
        const std::string name = modeName(m);
        state.counters[name + "_ms"] = median(painted[m]);
        state.counters[name + "_busy_ms"] = *std::max_element(busy[m].begin(), busy[m].end());
        state.counters[name + "_cpu2s_ms"] = median(cpu[m]);
    }
    const double rollback = median(painted[Mode::Rollback]);
    state.counters["rollback_vs_wal"] = rollback / wal;
    state.counters["rollback_met"] = rollback <= 1.5 * wal;
    if (painted.count(Mode::Server)) {
        const double server = median(painted[Mode::Server]);
        state.counters["server_vs_wal"] = server / wal;
        state.counters["server_met"] = server <= 2 * wal;
    }
}

const char *const stages[] = {"open", "browsed", "filtered"};
// Half of the peaks measured before the reading policy changed (185 MB on
// a WAL file, 312 MB on a rollback-journal one, 625 MB on the server).
double targetMb(Mode m)
{
    return m == Mode::Wal ? 92.5 : m == Mode::Rollback ? 156 : 312.5;
}

void memory(benchmark::State &state, long rows)
{
    const std::vector<Mode> all = modes();
    std::map<std::string, Child> peaks;
    Child compact, empty;
    for (auto _ : state) {
        const auto t = Clock::now();
        compact = runChild({QStringLiteral("--memory"), QStringLiteral("compact"), sampleFile(rows)});
        empty = runChild({QStringLiteral("--memory"), QStringLiteral("empty"), sampleFile(rows)});
        for (Mode m : all) {
            for (const char *stage : stages)
                peaks[std::string(modeName(m)) + "_" + stage] =
                    runChild({QStringLiteral("--memory"), QLatin1String(stage), location(m, rows)});
        }
        state.SetIterationTime(msSince(t) / 1000);
    }
    // Fields: whole process's peak (VmHWM) and peak above the empty window, kB.
    const double compactKb = field(compact, 1);
    state.counters["compact_bytes_row"] = compactKb * 1024 / double(rows);
    state.counters["empty_window_mb"] = field(empty, 0) / 1024;
    for (Mode m : all) {
        double worst = 0;
        for (const char *stage : stages) {
            const Child &c = peaks[std::string(modeName(m)) + "_" + stage];
            const std::string name = std::string(modeName(m)) + "_" + stage;
            state.counters[name + "_mb"] = field(c, 0) / 1024;
            state.counters[name + "_vs_compact"] = compactKb > 0 ? field(c, 1) / compactKb : 0;
            worst = std::max(worst, field(c, 0) / 1024);
        }
        state.counters[std::string(modeName(m)) + "_met"] = worst > 0 && worst <= targetMb(m);
    }
}

// Makes the window show its first rows; gives its grid.
TDBGrid *waitForRows(TForm1 &form, PaintWatch &watch)
{
    watch.wait();
    return form.DBGrid1();
}

} // namespace

// The child of the start-up measure: as the program starts (its windows,
// French texts), until the grid's first rows are painted; then 2 s of the
// window left alone. Prints "painted", then the rows shown, the longest
// busy stretch and the CPU of those 2 s.
int startupChild(QApplication &app, const QString &where, bool empty)
{
    if (empty) {
        QMainWindow window;
        window.resize(1071, 640);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.repaint();
        sqlite3 *raw = openRaw(where);
        countRows(raw, "SELECT count(*) FROM customer");
        closeRaw(raw);
        std::printf("painted\n1 0 0\n");
        std::fflush(stdout);
        return 0;
    }
    ui::installFrenchQtTranslations(app);
    auto browse = std::make_unique<TForm1>(where);
    auto hidden = std::make_unique<TmainFormulaire>();
    mainFormulaire = hidden.get();
    PaintWatch watch(browse->DBGrid1());
    watch.arm();
    browse->show();
    TDBGrid *grid = waitForRows(*browse, watch);
    std::printf("painted\n");
    std::fflush(stdout);
    const Busy after = watchIdle(2000);
    std::printf("%d %.2f %.2f\n", grid->model()->rowCount(), after.longestMs, after.cpuMs);
    std::fflush(stdout);
    // Quickly: the measure is over, and teardown is not start-up.
    std::_Exit(0);
}

// The child of the memory measure: prints its peak resident memory (VmHWM)
// and that peak above an empty window's resident memory, in kB.
int memoryChild(const QString &stage, const QString &where)
{
    if (stage == QLatin1String("compact")) {
        const MemorySpan span = compactSnapshotMemory(where);
        std::printf("%ld %ld\n", span.end.peak, span.end.peak - span.start.rss);
        return 0;
    }
    QMainWindow empty;
    const Memory start = showEmpty(empty);
    if (stage == QLatin1String("empty")) {
        std::printf("%ld 0\n", start.peak);
        return 0;
    }
    {
        TForm1 form(where);
        PaintWatch watch(form.DBGrid1());
        watch.arm();
        form.show();
        waitForRows(form, watch);
        if (stage == QLatin1String("browsed")) {
            scrollToEnd(form);
        } else if (stage == QLatin1String("filtered")) {
            clickTitle(form, "Nom");
            form.operation()->setCurrentIndex(3);
            watch.arm();
            form.filtre()->setText(QStringLiteral("D"));
            watch.wait();
        }
        // The user reads the screen: the reading ahead goes on meanwhile.
        (void)watchIdle(2000);
        const Memory end = memoryNow();
        std::printf("%ld %ld\n", end.peak, end.peak - start.rss);
        std::fflush(stdout);
    }
    std::_Exit(0);
}

void registerProcessBenchmarks(const std::vector<long> &sizes)
{
    for (long rows : sizes) {
        benchmark::RegisterBenchmark(("ProcessStartUp/" + std::to_string(rows)).c_str(), startUp, rows)
            ->UseManualTime()->Iterations(rows >= 1000000 ? 3 : 5)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ModeMemory/" + std::to_string(rows)).c_str(), memory, rows)
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
}
