// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The user's gestures on the browse window, on the same rows in a WAL file,
// a rollback-journal file and the server (when one is named), in the same
// iterations: from the gesture to its rows painted, the window thread's
// longest busy stretch and the process's CPU time in the 2 s after it,
// the next gesture coming whatever the reading ahead is doing. Baselines:
// the WAL file's same gesture, and SQLite's own first screenful.

#include "session.h"

#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr int watchAfterMs = 2000;

// The CPU time of each of the process's threads so far, in microseconds.
std::map<int, long> threadCpuUs()
{
    std::map<int, long> times;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        if (f.open(QIODevice::ReadOnly))
            times[tid.toInt()] = f.readAll().split(' ').value(0).toLong() / 1000;
    }
    return times;
}

// The CPU time threads that were there before took meanwhile, the window's
// own left out: what of the program was still working.
double leftoverCpuMs(const std::map<int, long> &before, const std::map<int, long> &after)
{
    const int window = int(syscall(SYS_gettid));
    long us = 0;
    for (const auto &[tid, time] : after) {
        const auto was = before.find(tid);
        if (tid != window && was != before.end())
            us += std::max(0L, time - was->second); // a number taken again by a new thread
    }
    return double(us) / 1000;
}

// Until the program's threads other than the window's have done nothing
// for 20 ms (at most 2 s), the window answering meanwhile: a query the
// previous measure closed may still be ending (a server's listing is
// cancelled and drained in the background), and a user's next gesture
// comes later than the bench's.
void waitForIdleProgram()
{
    const auto start = Clock::now();
    std::map<int, long> was = threadCpuUs();
    auto quietSince = Clock::now();
    while (msSince(quietSince) < 20 && msSince(start) < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const std::map<int, long> now = threadCpuUs();
        if (leftoverCpuMs(was, now) > 0.1)
            quietSince = Clock::now();
        was = now;
    }
}

// The whole machine's busy and total time so far, in clock ticks.
struct MachineTicks {
    long busy = 0, total = 0;
};
MachineTicks machineTicks()
{
    QFile f(QStringLiteral("/proc/stat"));
    MachineTicks t;
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> cpu = f.readLine().simplified().split(' '); // "cpu user nice system idle iowait ..."
    for (int i = 1; i < cpu.size(); ++i)
        t.total += cpu[i].toLong();
    t.busy = t.total - cpu.value(4).toLong() - cpu.value(5).toLong();
    return t;
}
// How many of the machine's cores were busy on average between two readings.
double busyCores(const MachineTicks &from, const MachineTicks &to)
{
    const long total = to.total - from.total;
    return total > 0 ? double(sysconf(_SC_NPROCESSORS_ONLN)) * double(to.busy - from.busy) / double(total) : 0;
}

std::vector<Mode> modes()
{
    std::vector<Mode> all{Mode::Wal, Mode::Rollback};
    if (!serverCoordinates().isEmpty())
        all.push_back(Mode::Server);
    return all;
}

// One window per mode, kept between measures; parked when not measured.
std::map<Mode, std::unique_ptr<Window>> windows;
long windowRows = 0;

Window &window(Mode mode, long rows)
{
    if (windowRows != rows) {
        windows.clear();
        windowRows = rows;
    }
    auto &w = windows[mode];
    if (!w) {
        w = std::make_unique<Window>(location(mode, rows));
        w->park();
    }
    return *w;
}

long long resultRows(long rows, const char *sql)
{
    sqlite3 *raw = openRaw(sampleFile(rows));
    const long long n = countRows(raw, std::string("SELECT count(*) FROM (") + sql + ")");
    closeRaw(raw);
    return n;
}

struct Series {
    std::vector<double> painted, handler, cpu;
    double worstBusy = 0;
    int unpainted = 0;
    void add(const GestureTimes &t)
    {
        if (t.paintedMs < 0)
            ++unpainted;
        else
            painted.push_back(t.paintedMs);
        handler.push_back(t.handlerMs);
        cpu.push_back(t.after.cpuMs);
        worstBusy = std::max(worstBusy, t.after.longestMs);
    }
};

// Target for every mode: the window thread never busy more than 16 ms after
// the gesture, and its CPU in the 2 s after bounded by a few first screens.
void reportMode(benchmark::State &state, const std::string &m, const Series &s, double idleCpu, double screenMs)
{
    const double cpuNet = std::max(0.0, median(s.cpu) - idleCpu);
    state.counters[m + "_ms"] = median(s.painted);
    state.counters[m + "_handler_ms"] = median(s.handler);
    state.counters[m + "_busy_ms"] = s.worstBusy;
    state.counters[m + "_cpu2s_ms"] = cpuNet;
    state.counters[m + "_met_busy"] = s.worstBusy <= 16;
    state.counters[m + "_met_cpu"] = cpuNet <= 5 * screenMs + 20;
    if (s.unpainted)
        state.SkipWithError((m + ": rows never painted").c_str());
}

void gesture(benchmark::State &state, long rows, Gesture g)
{
    const std::vector<Mode> all = modes();
    for (Mode m : all)
        (void)window(m, rows);
    const long long result = g.toLastRow ? resultRows(rows, g.sql) : -1;
    sqlite3 *raw = openRaw(sampleFile(rows));
    const int screen = window(Mode::Wal, rows).screenRows();
    const std::string baseSql = g.baseSql ? g.baseSql : g.sql;
    // The 1 ms timer's own cost, the window idle, subtracted from the CPU measured.
    const double idleCpu = watchIdle(watchAfterMs).cpuMs;

    std::map<Mode, Series> series;
    std::vector<double> sqliteMs, paintMs;
    bool memoOk = true;
    for (auto _ : state) {
        std::vector<std::string> snapshot;
        const auto t = Clock::now();
        readRows(raw, baseSql, screen, snapshot);
        sqliteMs.push_back(msSince(t));
        for (Mode m : all) {
            Window &w = window(m, rows);
            const GestureTimes times = runGesture(w, g, result, watchAfterMs);
            series[m].add(times);
            memoOk = memoOk && times.memoOk;
            if (m == Mode::Wal) {
                // Qt drawing the same screen again: the part of any first screen
                // that is painting.
                const auto p = Clock::now();
                w.grid()->viewport()->repaint();
                paintMs.push_back(msSince(p));
                state.SetIterationTime(std::max(0.0, times.paintedMs) / 1000);
            }
            w.park();
        }
    }
    closeRaw(raw);
    if (!memoOk)
        state.SkipWithError("the memo shows another statement");

    const double sqlite = median(sqliteMs), paint = median(paintMs);
    const double wal = median(series[Mode::Wal].painted);
    state.counters["sqlite_ms"] = sqlite;
    state.counters["paint_ms"] = paint;
    state.counters["idle_cpu2s_ms"] = idleCpu;
    for (Mode m : all)
        reportMode(state, modeName(m), series[m], idleCpu, sqlite + paint);
    // The WAL file against SQLite's first screenful painted: <= 2 x + 5 ms.
    state.counters["wal_vs_sqlite"] = sqlite + paint > 0 ? wal / (sqlite + paint) : 0;
    state.counters["wal_met"] = wal <= 2 * (sqlite + paint) + 5;
    // The rollback-journal file within 1.5 x the WAL file, the server within 2 x.
    const double rollback = median(series[Mode::Rollback].painted);
    state.counters["rollback_vs_wal"] = wal > 0 ? rollback / wal : 0;
    state.counters["rollback_met"] = rollback <= 1.5 * wal;
    if (series.count(Mode::Server)) {
        const double server = median(series[Mode::Server].painted);
        state.counters["server_vs_wal"] = wal > 0 ? server / wal : 0;
        state.counters["server_met"] = server <= 2 * wal;
    }
}

// RecordCount of a fresh query on the whole table, against the engine's own
// count(*) on a connection of its own, for each mode, once the program is
// idle. Beside it, the CPU time the program's threads that were there
// before took meanwhile (0: nothing of the program's was still working),
// and how many of the machine's cores were busy.
void recordCount(benchmark::State &state, long rows)
{
    const std::vector<Mode> all = modes();
    std::map<Mode, std::vector<double>> subject, base, leftover, machine;
    const char *sql = "select * from customer ";
    bool counted = true;
    for (auto _ : state) {
        for (Mode m : all) {
            Window &w = window(m, rows);
            waitForIdleProgram();
            auto t = Clock::now();
            long long n = -1;
            if (m == Mode::Server) {
                PGconn *conn = PQconnectdb(serverCoordinates().constData());
                const QString schema = QStringLiteral("tembrel_bench_%1").arg(rows);
                t = Clock::now();
                PGresult *res = PQexec(conn, QStringLiteral("SELECT count(*) FROM %1.customer").arg(schema).toUtf8().constData());
                n = PQntuples(res) == 1 ? QByteArray(PQgetvalue(res, 0, 0)).toLongLong() : -1;
                base[m].push_back(msSince(t));
                PQclear(res);
                PQfinish(conn);
            } else {
                sqlite3 *raw = openRaw(location(m, rows));
                t = Clock::now();
                n = countRows(raw, "SELECT count(*) FROM customer");
                base[m].push_back(msSince(t));
                closeRaw(raw);
            }
            const std::map<int, long> threads = threadCpuUs();
            const MachineTicks ticks = machineTicks();
            t = Clock::now();
            int counted_ = 0;
            {
                TADOQuery q;
                q.setConnection(w.form->ADOConnection1);
                q.SQL() << QString::fromUtf8(sql);
                q.Open();
                counted_ = q.RecordCount();
            }
            const double ms = msSince(t);
            leftover[m].push_back(leftoverCpuMs(threads, threadCpuUs()));
            machine[m].push_back(busyCores(ticks, machineTicks()));
            subject[m].push_back(ms);
            if (m == Mode::Wal)
                state.SetIterationTime(ms / 1000);
            counted = counted && counted_ == rows && n == rows;
        }
    }
    if (!counted)
        state.SkipWithError("wrong count");
    for (Mode m : all) {
        const std::string name = modeName(m);
        const double s = median(subject[m]), b = median(base[m]);
        state.counters[name + "_ms"] = s;
        state.counters[name + "_count_ms"] = b;
        state.counters[name + "_ratio"] = b > 0 ? s / b : 0;
        state.counters[name + "_met"] = s <= 1.3 * b;
        state.counters[name + "_leftover_cpu_ms"] = median(leftover[m]);
        state.counters[name + "_machine_busy_cores"] = median(machine[m]);
    }
}

} // namespace

void releaseGestureWindows()
{
    windows.clear();
    windowRows = 0;
}

void registerGestureBenchmarks(const std::vector<long> &sizes)
{
    for (long rows : sizes) {
        // Each iteration watches 2 s after the gesture on every window: 3 at every size.
        for (const Gesture &g : gestures())
            benchmark::RegisterBenchmark((std::string("Gesture/") + g.name + "/" + std::to_string(rows)).c_str(),
                                         gesture, rows, g)
                ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
        // About 10 ms an iteration: enough of them that one stretch of a busy
        // machine does not make the median.
        benchmark::RegisterBenchmark(("ModeRecordCount/" + std::to_string(rows)).c_str(), recordCount, rows)
            ->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
    }
}
