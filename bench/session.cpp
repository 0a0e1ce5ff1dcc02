// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "session.h"

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <ctime>

namespace bench {

const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Wal:
        return "wal";
    case Mode::Rollback:
        return "rollback";
    case Mode::Server:
        return "server";
    }
    return "";
}

// An empty TEMBREL_BENCH_POSTGRES counts as unset and the second variable is read. An empty result
// means no server is named, and registerServerBenchmarks then registers nothing.
QByteArray serverCoordinates()
{
    const QByteArray named = qgetenv("TEMBREL_BENCH_POSTGRES");
    return named.isEmpty() ? qgetenv("TEMBREL_TEST_POSTGRES") : named;
}

// The schema's row count decides whether the sample is made: a call that finds it right only
// builds the location string, any other remakes the schema first. That can take long, so callers
// fetch the location before they start timing.
QString serverSample(long rows)
{
    const QByteArray coordinates = serverCoordinates();
    const QString schema = QStringLiteral("tembrel_bench_%1").arg(rows);
    QString location = QStringLiteral("Provider=PostgreSQL");
    for (const QByteArray &pair : coordinates.simplified().split(' '))
        location += QLatin1Char(';') + QString::fromUtf8(pair);
    // The search path goes with the connection, so a plain "customer" in a statement means this
    // size's table.
    location += QStringLiteral(";options=-csearch_path=%1,public").arg(schema);
    PGconn *conn = PQconnectdb(coordinates.constData());
    // Gives the first cell of the first row, or nothing when the statement fails or returns no
    // rows. Errors are not reported here.
    auto run = [conn](const QString &sql) {
        PGresult *res = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
        const QByteArray first = ok && PQntuples(res) > 0 ? QByteArray(PQgetvalue(res, 0, 0)) : QByteArray();
        PQclear(res);
        return first;
    };
    // A missing schema or table gives an empty answer, which differs from the count just as a
    // half-filled table does, so each of them leads to a remake.
    if (run(QStringLiteral("SELECT count(*) FROM %1.customer").arg(schema)) != QByteArray::number(qlonglong(rows))) {
        std::fprintf(stderr, "making the server's sample %s...\n", qPrintable(schema));
        // citext where every sample's search path sees it, not in the first
        // sample's schema.
        run(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public"));
        // CREATE EXTENSION IF NOT EXISTS leaves an existing citext where it is, so it is moved
        // here. This has to come before the DROP SCHEMA: its CASCADE would take along an extension
        // living in that schema.
        run(QStringLiteral("ALTER EXTENSION citext SET SCHEMA public"));
        run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        run(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        if (QProcess::execute(QStringLiteral(TEMBREL_SAMPLE_TOOL), {location, QString::number(rows)}) != 0) {
            std::fprintf(stderr, "tembrel-sample failed on the server\n");
            std::exit(1);
        }
        // A throw-away server commits asynchronously: VACUUM marks no page
        // all-visible before the WAL writer has flushed the sample's commit
        // (0 of 19,966 pages at 1,000,000 rows right after it, every page
        // a second later), and the index alone would then read nothing.
        run(QStringLiteral("SELECT pg_sleep(1)"));
        // VACUUM sets the visibility map that index-only scans depend on, and ANALYZE gives the
        // planner its statistics. It is sent as a statement of its own because VACUUM cannot run
        // inside a transaction block.
        run(QStringLiteral("VACUUM ANALYZE %1.customer").arg(schema));
    }
    PQfinish(conn);
    return location;
}

// The copy is made once, beside the WAL sample, and takes its final name only after the journal
// mode is changed and the handle closed. A file found under that name is therefore a finished one.
QString rollbackSample(long rows)
{
    const QString wal = sampleFile(rows);
    const QString path = QFileInfo(wal).absolutePath() + QStringLiteral("/customer-rollback-%1.db").arg(rows);
    if (QFile::exists(path))
        return path;
    const QString part = path + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a part file left by an interrupted run must go first.
    QFile::remove(part);
    QFile::copy(wal, part);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(part).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Leaving WAL is recorded in the database file itself, so the mode outlasts this connection.
    const bool ok = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    if (!ok || !QFile::rename(part, path)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

QString location(Mode mode, long rows)
{
    switch (mode) {
    case Mode::Wal:
        return sampleFile(rows);
    case Mode::Rollback:
        return rollbackSample(rows);
    case Mode::Server:
        return serverSample(rows);
    }
    return {};
}

// Sends a mouse click to the header, so the form's own handlers run. The title must match exactly;
// an unknown one is reported and nothing is clicked, while the caller goes on.
void clickTitle(TForm1 &form, const char *title)
{
    TDBGrid *grid = form.DBGrid1();
    QHeaderView *h = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(title)) {
            // In viewport coordinates, horizontal scrolling included: a section at 120 that is 80
            // wide is clicked at x = 160.
            const QPoint centre(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centre);
            return;
        }
    }
    std::fprintf(stderr, "no column %s\n", title);
}

// A checked button stands for DESC, as DirectionFlip_NomDesc shows. Clicking only when it is
// checked makes a second call harmless.
void ascending(TForm1 &form)
{
    if (form.bsens()->isChecked())
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
}

// The key goes to the window, which hands it to the widget with the focus, so the focus must be
// set first.
void typeKey(TForm1 &form, char key)
{
    form.filtre()->setFocus();
    QTest::keyClick(form.windowHandle(), key);
}

void pressCtrlEnd(TForm1 &form)
{
    form.DBGrid1()->setFocus();
    QTest::keyClick(form.windowHandle(), Qt::Key_End, Qt::ControlModifier);
}

// Rows fetched during processEvents raise the bar's maximum, so the bar is pushed down again on
// each turn until nothing is left to fetch and it stands at the end. The loop gives up after ten
// minutes.
void scrollToEnd(TForm1 &form, const std::function<void()> &step)
{
    QScrollBar *bar = form.DBGrid1()->verticalScrollBar();
    const auto start = Clock::now();
    while ((form.DBGrid1()->model()->canFetchMore({}) || bar->value() < bar->maximum()) && msSince(start) < 600000) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        if (step)
            step();
    }
    // repaint() draws at once, so the last rows have been painted when the caller goes on to
    // measure.
    form.DBGrid1()->viewport()->repaint();
}

// The starting point for memory measures: with a bare window already shown, what Qt needs for that
// is not charged to the form. The caller owns the window and keeps it alive.
Memory showEmpty(QMainWindow &empty)
{
    empty.show();
    (void)QTest::qWaitForWindowExposed(&empty);
    QCoreApplication::processEvents();
    return memoryNow();
}

namespace {
// Leaves the filter empty, so the first key typed afterwards makes the condition. Index 3 gives
// LIKE '%D%', where index 1 gives LIKE 'D%', and the condition falls on the column clicked.
void contient(TForm1 &f, const char *column)
{
    f.filtre()->clear();
    ascending(f);
    clickTitle(f, column);
    f.operation()->setCurrentIndex(3);
}
} // namespace

// runGesture has prepare's result painted before it times act, so whatever a gesture should not
// pay for belongs in prepare: NomContient_Du types 'D' there and times only 'u'. The SQL text must
// equal the memo's exactly, or the paint is not accepted.
const std::vector<Gesture> &gestures()
{
    static const std::vector<Gesture> all = {
        {"TitleClick_Nom",
         [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "CustNo"); },
         [](TForm1 &f) { clickTitle(f, "Nom"); },
         "SELECT * FROM customer order by Nom", nullptr, false},
        {"TitleClick_CustNo",
         [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
         [](TForm1 &f) { clickTitle(f, "CustNo"); },
         "SELECT * FROM customer order by CustNo", nullptr, false},
        {"DirectionFlip_NomDesc",
         [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "Nom"); },
         [](TForm1 &f) { QTest::mouseClick(f.bsens(), Qt::LeftButton); },
         "SELECT * FROM customer order by Nom DESC", nullptr, false},
        {"NomContient_D", [](TForm1 &f) { contient(f, "Nom"); }, [](TForm1 &f) { typeKey(f, 'D'); },
         "SELECT * FROM customer WHERE Nom LIKE '%D%' order by Nom", nullptr, false},
        {"NomContient_Du", [](TForm1 &f) { contient(f, "Nom"); typeKey(f, 'D'); }, [](TForm1 &f) { typeKey(f, 'u'); },
         "SELECT * FROM customer WHERE Nom LIKE '%Du%' order by Nom", nullptr, false},
        {"VilleContient_a", [](TForm1 &f) { contient(f, "Ville"); }, [](TForm1 &f) { typeKey(f, 'a'); },
         "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville", nullptr, false},
        {"VilleContient_ar", [](TForm1 &f) { contient(f, "Ville"); typeKey(f, 'a'); }, [](TForm1 &f) { typeKey(f, 'r'); },
         "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville", nullptr, false},
        // The last screen straight from the index, read backwards.
        {"CtrlEnd_Nom",
         [](TForm1 &f) { f.filtre()->clear(); ascending(f); clickTitle(f, "CustNo"); clickTitle(f, "Nom"); },
         pressCtrlEnd, "SELECT * FROM customer order by Nom", "SELECT * FROM customer order by Nom DESC", true},
        // The same under a filter whose rows all come early in the order.
        {"CtrlEnd_NomContient_D", [](TForm1 &f) { contient(f, "Nom"); typeKey(f, 'D'); }, pressCtrlEnd,
         "SELECT * FROM customer WHERE Nom LIKE '%D%' order by Nom",
         "SELECT * FROM customer WHERE Nom LIKE '%D%' order by Nom DESC", true},
        // And under "Commence par", whose last rows the index reaches only
        // past every name after them.
        {"CtrlEnd_NomCommencePar_Du",
         [](TForm1 &f) {
             f.filtre()->clear();
             ascending(f);
             clickTitle(f, "Nom");
             f.operation()->setCurrentIndex(1);
             typeKey(f, 'D');
             typeKey(f, 'u');
         },
         pressCtrlEnd, "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom",
         "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom DESC", true},
    };
    return all;
}

// Paints as the grid's own delegate does, and notes what each paint showed.
class PaintWatch::Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // QStyledItemDelegate::paint, keeping the text it painted: asking
        // the model again could read a row the paint found unread.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // One column stands for the row, so each painted row counts once. An empty CustNo is taken
        // as a row not read yet.
        if (index.model()->headerData(index.column(), Qt::Horizontal).toString() == QLatin1String("CustNo")) {
            ++rows;
            if (opt.text.isEmpty())
                unread = true;
            if (index.row() == lastRow)
                sawLast = true;
        }
        lastCellAt = Clock::now();
    }
    // Clears what belongs to a single paint; lastRow is set by arm() and stays.
    void start()
    {
        rows = 0;
        unread = false;
        sawLast = false;
    }
    // mutable because paint() is const in the base class.
    mutable int rows = 0, lastRow = -1;
    mutable bool unread = false, sawLast = false;
    mutable Clock::time_point lastCellAt;
};

// Paint events of a scroll area arrive at its viewport, so the filter goes there and not on the
// grid.
PaintWatch::PaintWatch(TDBGrid *grid)
    : m_grid(grid), m_delegate(new Delegate(grid)), m_previous(grid->itemDelegate())
{
    grid->setItemDelegate(m_delegate);
    grid->viewport()->installEventFilter(this);
}

// Uses the grid, which must still be alive, and puts the old delegate back before deleting the one
// in use.
PaintWatch::~PaintWatch()
{
    m_grid->viewport()->removeEventFilter(this);
    m_grid->setItemDelegate(m_previous);
    delete m_delegate;
}

// Call it before the action whose paint is wanted. A negative lastRow accepts any rows, and an
// empty ready sets no further condition.
void PaintWatch::arm(int lastRow, std::function<bool()> ready)
{
    m_armed = true;
    m_done = false;
    m_armedAt = Clock::now();
    m_lastRow = lastRow;
    m_delegate->lastRow = lastRow;
    m_ready = std::move(ready);
}

// The filter runs before the viewport paints, so the counts are cleared just ahead of the cells.
// The check is queued to run after the paint, and paints that come before it share one check,
// which judges the latest.
bool PaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint && m_armed) {
        ++m_paints;
        m_paintStart = Clock::now();
        m_delegate->start();
        // Looked at once this paint has ended.
        if (!m_checkPosted) {
            m_checkPosted = true;
            QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
        }
    }
    return false;
}

// A paint that fails a condition is simply passed over, and the next one posts a new check. A
// result without rows never passes, since at least one CustNo cell must be painted.
void PaintWatch::check()
{
    m_checkPosted = false;
    if (!m_armed || m_done)
        return;
    const Delegate &d = *m_delegate;
    // A paint begun before arm() showed what was there before.
    if (m_paintStart >= m_armedAt && d.rows > 0 && !d.unread && (m_lastRow < 0 || d.sawLast) && (!m_ready || m_ready())) {
        m_done = true;
        // The time of the last cell painted, so the delay before this queued check ran is not
        // counted.
        m_paintedAt = d.lastCellAt;
    }
}

// On a timeout it returns false, prints what the last paint lacked and sets the painted time to
// the moment of giving up. Either way the watch is disarmed, and arm() is needed before the next
// wait.
bool PaintWatch::wait(int timeoutMs)
{
    const auto start = Clock::now();
    while (!m_done && msSince(start) < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    m_armed = false;
    if (!m_done) {
        m_paintedAt = Clock::now();
        const Delegate &d = *m_delegate;
        std::fprintf(stderr, "no paint of the rows in %d ms: %d paints, the last one %d rows%s%s%s\n", timeoutMs,
                     m_paints, d.rows, d.unread ? ", some unread" : "", m_lastRow >= 0 && !d.sawLast ? ", not the last" : "",
                     m_ready && !m_ready() ? ", not the statement wanted" : "");
    }
    return m_done;
}

// Counts the CPU time of all the process's threads together, so it can exceed the time elapsed. 2
// s and 500,000,000 ns give 2500.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

namespace {
// A 1 ms timer: its largest gap is the longest the event loop went without a turn.
class Ticker
{
public:
    Ticker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, msSince(m_last));
            m_last = Clock::now();
        });
    }
    // The longest gap is not reset, so a Ticker serves one measurement.
    void start()
    {
        m_last = Clock::now();
        m_timer.start();
    }
    // Counts the gap still open: with a longest of 4 ms and the last tick 30 ms ago, the answer is
    // 30.
    double longest() const { return std::max(m_longest, msSince(m_last)); }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// Runs a real event loop, which sleeps between events. Polling with processEvents would itself
// burn the CPU time that the callers measure.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

Busy watchIdle(int ms)
{
    Ticker ticks;
    const double cpu = processCpuMs();
    ticks.start();
    runFor(ms);
    return {ticks.longest(), processCpuMs() - cpu};
}

Window::Window(const QString &where) : form(std::make_unique<TForm1>(where))
{
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fprintf(stderr, "window not exposed\n");
    // A widget holds the keyboard focus only in an active window, and typeKey and pressCtrlEnd
    // depend on it.
    form->activateWindow();
    (void)QTest::qWaitForWindowActive(form.get());
    watch = std::make_unique<PaintWatch>(grid());
    // The French order's keys of each ordered column, made once per file.
    for (const char *title : {"Nom", "Ville", "CustNo"}) {
        watch->arm();
        clickTitle(*form, title);
        // Asks for a paint even if the click changed nothing on screen; without one, wait() would
        // run into its timeout.
        grid()->viewport()->update();
        watch->wait();
    }
}

Window::~Window()
{
    // The watch goes first because its destructor still touches the form's grid.
    watch.reset();
    form.reset();
}

TDBGrid *Window::grid() const
{
    return form->DBGrid1();
}

int Window::screenRows() const
{
    // One more for a row cut off at the bottom: 600 pixels at 24 a row give 26.
    return grid()->viewport()->height() / grid()->verticalHeader()->defaultSectionSize() + 1;
}

// The turn of the event loop handles what the close has queued, so it does not fall into the
// caller's next measurement.
void Window::park()
{
    if (TADOQuery *q = QueryOfGrid(grid()))
        q->Close();
    QCoreApplication::processEvents();
}

// capMs bounds only the reading ahead; the 30 ms that follow let late events such as paints be
// handled.
void Window::settle(int capMs)
{
    const auto start = Clock::now();
    while (grid()->model()->canFetchMore({}) && msSince(start) < capMs)
        QCoreApplication::processEvents();
    const auto done = Clock::now();
    while (msSince(done) < 30)
        QCoreApplication::processEvents();
}

GestureTimes runGesture(Window &w, const Gesture &g, long resultRows, int watchMs)
{
    GestureTimes times;
    TForm1 &form = *w.form;
    // The state the gesture starts from, painted; what it reads ahead goes on.
    w.watch->arm();
    g.prepare(form);
    w.grid()->viewport()->update();
    w.watch->wait();

    const QString sql = QString::fromUtf8(g.sql);
    // resultRows must be the row count of this gesture's own statement: 1000 rows wait for index
    // 999. The memo condition rejects a paint that still shows the previous statement.
    w.watch->arm(g.toLastRow ? int(resultRows - 1) : -1,
                 [&form, sql] { return form.Memo1()->toPlainText().trimmed() == sql; });
    Ticker ticks;
    const auto start = Clock::now();
    g.act(form);
    times.handlerMs = msSince(start);
    // Started after the handler, so the handler's own time is not taken for a gap. The gaps cover
    // the wait for the paint and watchMs, the CPU figure below only watchMs.
    ticks.start();
    const bool painted = w.watch->wait();
    // Counted from before the act, so it includes handlerMs; -1 marks a timeout.
    times.paintedMs = painted ? std::chrono::duration<double, std::milli>(w.watch->paintedAt() - start).count() : -1;
    const double cpu = processCpuMs();
    runFor(watchMs);
    times.after = {ticks.longest(), processCpuMs() - cpu};
    times.memoOk = form.Memo1()->toPlainText().trimmed() == sql;
    return times;
}

} // namespace bench
