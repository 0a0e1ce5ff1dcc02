// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The browse window on the server's sample, each gesture beside the same
// gesture on the file's sample (WAL) in the same iterations. Runs when a
// server is named: TEMBREL_BENCH_POSTGRES, else TEMBREL_TEST_POSTGRES, in
// libpq's form ("host=127.0.0.1 port=5433 dbname=tembrel user=me").

#include "baseline.h"
#include "session.h"

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <ctime>
#include <memory>
#include <string>

using namespace bench;

namespace {

struct ServerGesture {
    const char *name;
    void (*prepare)(TForm1 &);
    void (*act)(TForm1 &);
    const char *sql; // what the memo must show afterwards
};
const ServerGesture serverGestures[] = {
    {"TitleClick_Nom",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "CustNo"); },
     [](TForm1 &f) { clickTitle(f, "Nom"); },
     "SELECT * FROM customer order by Nom"},
    {"TitleClick_CustNo",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
     [](TForm1 &f) { clickTitle(f, "CustNo"); },
     "SELECT * FROM customer order by CustNo"},
    {"DirectionFlip_NomDesc",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
     [](TForm1 &f) { QTest::mouseClick(f.bsens(), Qt::LeftButton); },
     "SELECT * FROM customer order by Nom DESC"},
    {"Keystroke_NomContient_D",
     [](TForm1 &f) {
         ascending(f);
         clickTitle(f, "Nom");
         f.operation()->setCurrentIndex(3);
         f.filtre()->clear();
     },
     [](TForm1 &f) { QTest::keyClick(f.filtre(), 'D'); },
     "SELECT * FROM customer WHERE Nom LIKE '%D%' order by Nom"},
    // A click on "Nom", then Ctrl+End at once: to the last screen of the new order.
    {"TitleClickCtrlEnd_Nom",
     [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "CustNo"); },
     [](TForm1 &f) {
         clickTitle(f, "Nom");
         f.DBGrid1()->setFocus();
         QTest::keyClick(f.DBGrid1(), Qt::Key_End, Qt::ControlModifier);
     },
     "SELECT * FROM customer order by Nom"},
};

class ServerWindow
{
public:
    explicit ServerWindow(const QString &location) : form(location)
    {
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
        settle();
    }
    TDBGrid *grid() const { return form.DBGrid1(); }
    void screenCells()
    {
        QAbstractItemModel *m = grid()->model();
        const int rows = grid()->viewport()->height() / grid()->verticalHeader()->defaultSectionSize() + 1;
        const int first = std::max(0, grid()->rowAt(0));
        for (int r = first; r < std::min(first + rows, m->rowCount()); ++r) {
            for (int c = 0; c < m->columnCount(); ++c)
                cells += m->data(m->index(r, c)).toString().size();
        }
    }
    void settle()
    {
        const auto start = Clock::now();
        while (grid()->model()->canFetchMore({}) && msSince(start) < 60000)
            QCoreApplication::processEvents();
        const auto done = Clock::now();
        while (msSince(done) < 30)
            QCoreApplication::processEvents();
    }
    qsizetype cells = 0;
    TForm1 form;
};

std::unique_ptr<ServerWindow> serverWindow, fileWindow;
long windowRows = 0;

void openWindows(long rows)
{
    if (windowRows == rows && serverWindow)
        return;
    serverWindow.reset();
    fileWindow.reset();
    serverWindow = std::make_unique<ServerWindow>(serverSample(rows));
    fileWindow = std::make_unique<ServerWindow>(sampleFile(rows));
    windowRows = rows;
}

// The medians as <subject>_ms and <base>_ms, their ratio, and whether it is within factor.
void report(benchmark::State &state, const std::vector<double> &subject, const std::vector<double> &base, double factor,
            const std::string &subjectName = "server", const std::string &baseName = "file")
{
    const double s = median(subject), b = median(base);
    state.counters[subjectName + "_ms"] = s;
    state.counters[baseName + "_ms"] = b;
    state.counters["ratio"] = b > 0 ? s / b : 0;
    state.counters["met"] = s <= factor * b;
}

// From the gesture to the grid's first screen and the memo, on the server
// against the file: <= 2 x.
void firstScreen(benchmark::State &state, long rows, ServerGesture g)
{
    openWindows(rows);
    std::vector<double> subject, base;
    for (auto _ : state) {
        for (ServerWindow *w : {fileWindow.get(), serverWindow.get()}) {
            g.prepare(w->form);
            w->settle();
            const auto t = Clock::now();
            g.act(w->form);
            w->screenCells();
            const double ms = msSince(t);
            (w == serverWindow.get() ? subject : base).push_back(ms);
            if (w == serverWindow.get())
                state.SetIterationTime(ms / 1000);
            if (w->form.Memo1()->toPlainText().trimmed() != QLatin1String(g.sql))
                state.SkipWithError("the memo shows another statement");
        }
    }
    report(state, subject, base, 2);
}

// Building and showing the window until the grid has drawn its first
// screen, on the server against the file: <= 2 x.
void startup(benchmark::State &state, long rows)
{
    const QString server = serverSample(rows), file = sampleFile(rows);
    serverWindow.reset();
    fileWindow.reset();
    windowRows = 0;
    std::vector<double> subject, base;
    for (auto _ : state) {
        for (const QString &location : {file, server}) {
            const qsizetype registered = openQueries->size();
            const auto t = Clock::now();
            {
                TForm1 form(location);
                form.show();
                (void)QTest::qWaitForWindowExposed(&form);
                TDBGrid *grid = form.DBGrid1();
                QAbstractItemModel *m = grid->model();
                for (int c = 0; c < m->columnCount(); ++c)
                    (void)m->data(m->index(0, c));
                grid->viewport()->repaint();
                const double ms = msSince(t);
                (location == server ? subject : base).push_back(ms);
                if (location == server)
                    state.SetIterationTime(ms / 1000);
                if (m->rowCount() == 0)
                    state.SkipWithError("empty grid");
            }
            while (openQueries->size() > registered)
                ReleaseQuery(openQueries->last());
        }
    }
    report(state, subject, base, 2);
}

// Results the server cannot read by key: the program reads them whole
// when they open, and libpq alone gives the same rows (the server's own
// spelling, every cell read as text) in the same iterations.
struct WholeResult {
    const char *name;
    const char *sql;     // what the grid opens; %1 the last CustNo
    const char *baseSql; // the same statement as the server reads it
};
const WholeResult wholeResults[] = {
    {"Join",
     "SELECT customer.* FROM customer JOIN customer AS other ON (other.CustNo = customer.CustNo) "
     "WHERE customer.CustNo <= %1 order by customer.CustNo",
     "SELECT customer.* FROM customer JOIN customer AS other ON (other.\"CustNo\" = customer.\"CustNo\") "
     "WHERE customer.\"CustNo\" <= %1 order by customer.\"CustNo\""},
    {"Grouping",
     "SELECT * FROM customer WHERE CustNo <= %1 GROUP BY CustNo order by CustNo",
     "SELECT * FROM customer WHERE \"CustNo\" <= %1 GROUP BY \"CustNo\" order by \"CustNo\""},
    {"Union",
     "SELECT * FROM customer WHERE CustNo <= %1 / 2 UNION SELECT * FROM customer WHERE CustNo > %1 / 2 "
     "AND CustNo <= %1 order by CustNo",
     "SELECT * FROM customer WHERE \"CustNo\" <= %1 / 2 UNION SELECT * FROM customer WHERE \"CustNo\" > %1 / 2 "
     "AND \"CustNo\" <= %1 order by \"CustNo\""},
};

// libpq's whole read of a statement: every cell's text looked at once.
long libpqRead(PGconn *conn, const QByteArray &sql, qsizetype &cells)
{
    PGresult *res = PQexec(conn, sql.constData());
    const int rows = PQresultStatus(res) == PGRES_TUPLES_OK ? PQntuples(res) : 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < PQnfields(res); ++c)
            cells += PQgetlength(res, r, c) + (PQgetvalue(res, r, c)[0] != 0);
    }
    PQclear(res);
    return rows;
}

// From opening the statement on the grid to its first screen (the whole
// result read, the record count known), against libpq reading the same
// rows: <= 1.5 x.
void wholeResult(benchmark::State &state, long rows, WholeResult w)
{
    openWindows(rows);
    const long last = std::min(rows, 100000L);
    const QString sql = QString::fromLatin1(w.sql).arg(last);
    const QByteArray baseSql = QString::fromLatin1(w.baseSql).arg(last).toUtf8();
    QByteArray coordinates = serverCoordinates();
    coordinates += " options=-csearch_path=" + QStringLiteral("tembrel_bench_%1").arg(rows).toUtf8() + ",public";
    PGconn *conn = PQconnectdb(coordinates.constData());
    std::vector<double> subject, base;
    qsizetype cells = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        const long baseRows = libpqRead(conn, baseSql, cells);
        base.push_back(msSince(t));

        TADOQuery *q = QueryOfGrid(serverWindow->grid());
        q->Close();
        q->SQL() = QStringList{sql};
        t = Clock::now();
        q->Open();
        const int count = q->RecordCount();
        serverWindow->screenCells();
        const double ms = msSince(t);
        subject.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (count != baseRows || count != last)
            state.SkipWithError("the grid and libpq read other rows");
    }
    PQfinish(conn);
    benchmark::DoNotOptimize(cells);
    // The window's own statement again, for the gestures measured next.
    clickTitle(serverWindow->form, "CustNo");
    serverWindow->settle();
    report(state, subject, base, 1.5, "tembrel", "libpq");
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Rows read by key as the user scrolls: the 10,000 rows after the first
// screen of the order of Nom, their keys listed beforehand, read 64 at a
// time; against libpq alone sending the same statements for the same keys
// and looking at every cell's text: <= 1.3 x.
void rowsByKey(benchmark::State &state, long rows)
{
    openWindows(rows);
    constexpr int first = 128, read = 10000, perStatement = 64;
    QByteArray coordinates = serverCoordinates();
    coordinates += " options=-csearch_path=" + QStringLiteral("tembrel_bench_%1").arg(rows).toUtf8() + ",public";
    PGconn *conn = PQconnectdb(coordinates.constData());
    std::vector<QByteArray> arrays;
    {
        PGresult *res = PQexec(conn, QByteArray("SELECT \"CustNo\" FROM customer ORDER BY \"Nom\" OFFSET " + QByteArray::number(first)
                                                + " LIMIT " + QByteArray::number(read)).constData());
        for (int r = 0; r < PQntuples(res); r += perStatement) {
            QByteArray array("{");
            for (int k = r; k < std::min(r + perStatement, PQntuples(res)); ++k)
                array += (k > r ? "," : "") + QByteArray(PQgetvalue(res, k, 0));
            arrays.push_back(array + "}");
        }
        PQclear(res);
    }
    std::vector<double> subject, base, subjectCpu, baseCpu;
    qsizetype cells = 0;
    bool same = true;
    for (auto _ : state) {
        auto t = Clock::now();
        double cpu = threadCpuMs();
        long baseRows = 0;
        for (const QByteArray &array : arrays) {
            const char *values[] = {array.constData()};
            PGresult *res = PQexecParams(conn, "SELECT * FROM customer WHERE \"CustNo\" = ANY ($1)", 1, nullptr, values,
                                         nullptr, nullptr, 0);
            for (int r = 0; r < PQntuples(res); ++r, ++baseRows) {
                for (int c = 0; c < PQnfields(res); ++c)
                    cells += PQgetlength(res, r, c) + (PQgetvalue(res, r, c)[0] != 0);
            }
            PQclear(res);
        }
        base.push_back(msSince(t));
        baseCpu.push_back(threadCpuMs() - cpu);

        TADOQuery *q = QueryOfGrid(serverWindow->grid());
        q->Close();
        q->SQL() = QStringList{QStringLiteral("SELECT * FROM customer order by Nom")};
        q->Open();
        q->fetchMore(first + read - q->rowsFetched());
        t = Clock::now();
        cpu = threadCpuMs();
        for (int r = first; r < first + read; ++r)
            cells += q->cellValue(r, 0).toString().size();
        const double ms = msSince(t);
        subject.push_back(ms);
        subjectCpu.push_back(threadCpuMs() - cpu);
        state.SetIterationTime(ms / 1000);
        same = same && baseRows == read && q->rowsFetched() >= first + read;
    }
    PQfinish(conn);
    benchmark::DoNotOptimize(cells);
    if (!same)
        state.SkipWithError("the grid and libpq read other rows");
    clickTitle(serverWindow->form, "CustNo");
    serverWindow->settle();
    report(state, subject, base, 1.3, "tembrel", "libpq");
    // The window thread's own work on the rows, the waits for the server left out.
    state.counters["tembrel_cpu_ms"] = median(subjectCpu);
    state.counters["libpq_cpu_ms"] = median(baseCpu);
}

struct Probe {
    long peakKb = 0;
};
Probe runProbe(const char *kind, const QString &location)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--server-probe"), QString::fromLatin1(kind), location});
    p.waitForFinished(600000);
    Probe r;
    r.peakKb = p.readAllStandardOutput().trimmed().toLong();
    return r;
}

// Peak resident memory with the table open, browsed to its end and
// filtered, against a process holding the server's whole result as a read
// at open takes it: <= 0.5 x.
void memory(benchmark::State &state, long rows)
{
    const QString server = serverSample(rows);
    Probe tembrel, whole;
    for (auto _ : state) {
        const auto t = Clock::now();
        whole = runProbe("whole", server);
        tembrel = runProbe("tembrel", server);
        state.SetIterationTime(msSince(t) / 1000);
    }
    state.counters["tembrel_mb"] = double(tembrel.peakKb) / 1024.0;
    state.counters["whole_result_mb"] = double(whole.peakKb) / 1024.0;
    state.counters["ratio"] = whole.peakKb ? double(tembrel.peakKb) / double(whole.peakKb) : 0;
    state.counters["met"] = double(tembrel.peakKb) <= 0.5 * double(whole.peakKb);
}

} // namespace

// A child process for the memory measure: prints its peak resident memory
// above where it started, in kB.
int serverMemoryProbe(const QString &kind, const QString &location)
{
    if (kind == QLatin1String("whole")) {
        const Memory start = memoryNow();
        QByteArray coordinates;
        for (const QString &pair : location.split(QLatin1Char(';')).mid(1))
            coordinates += pair.toUtf8() + ' ';
        PGconn *conn = PQconnectdb(coordinates.constData());
        PGresult *res = PQexec(conn, "SELECT * FROM customer ORDER BY \"CustNo\"");
        const Memory end = memoryNow();
        std::printf("%ld\n", PQntuples(res) > 0 ? end.peak - start.rss : 0);
        PQclear(res);
        PQfinish(conn);
        return 0;
    }
    QMainWindow empty;
    const Memory start = showEmpty(empty);
    {
        TForm1 form(location);
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
        scrollToEnd(form);
        clickTitle(form, "Nom");
        scrollToEnd(form);
        form.operation()->setCurrentIndex(3);
        QTest::keyClick(form.filtre(), 'D');
        scrollToEnd(form);
    }
    std::printf("%ld\n", memoryNow().peak - start.rss);
    return 0;
}

void releaseServerWindows()
{
    serverWindow.reset();
    fileWindow.reset();
}

void registerServerBenchmarks(const std::vector<long> &sizes)
{
    if (serverCoordinates().isEmpty())
        return;
    for (long rows : sizes) {
        const int iterations = rows >= 1000000 ? 5 : 11;
        benchmark::RegisterBenchmark(("Server/StartUp/" + std::to_string(rows)).c_str(), startup, rows)
            ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        for (const ServerGesture &g : serverGestures)
            benchmark::RegisterBenchmark((std::string("Server/FirstScreen/") + g.name + "/" + std::to_string(rows)).c_str(),
                                         firstScreen, rows, g)
                ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        for (const WholeResult &w : wholeResults)
            benchmark::RegisterBenchmark((std::string("Server/WholeResult/") + w.name + "/" + std::to_string(rows)).c_str(),
                                         wholeResult, rows, w)
                ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Server/RowsByKey/" + std::to_string(rows)).c_str(), rowsByKey, rows)
            ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Server/PeakMemory/" + std::to_string(rows)).c_str(), memory, rows)
            ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
}
