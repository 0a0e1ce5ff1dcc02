// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

// What the window measures share: the three places the rows live (a WAL
// file, a rollback-journal file with the same rows, the server's sample),
// the user's gestures on the browse window, and the watches that tell when
// the grid has painted its rows and how busy the window thread was after.

#include "baseline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class QMainWindow;
class TForm1;
class TDBGrid;

namespace bench {

enum class Mode { Wal, Rollback, Server };
const char *modeName(Mode mode);

// The server named by TEMBREL_BENCH_POSTGRES, else TEMBREL_TEST_POSTGRES
// (libpq's form); empty without one, and the server's measures are skipped.
QByteArray serverCoordinates();
// The program's connection string to the server's sample of this size: a
// schema of its own, made once by tembrel-sample and kept for later runs.
QString serverSample(long rows);
// The sample's rows in a file of SQLite's default journal mode, made once
// from the WAL sample and kept (so the program's order keys stay valid).
QString rollbackSample(long rows);
// Where the rows of a mode are: a file name or a connection string.
QString location(Mode mode, long rows);

// The user's gestures on the browse window.
void clickTitle(TForm1 &form, const char *title);
void ascending(TForm1 &form);
// A key typed into the filter box, through the window system as a
// keyboard's would come: a modal box blocks it.
void typeKey(TForm1 &form, char key);
void pressCtrlEnd(TForm1 &form);
// The scroll bar dragged to the bottom until the last row shows; step runs
// after each turn of the event loop.
void scrollToEnd(TForm1 &form, const std::function<void()> &step = {});
// An empty window shown: the program's memory where a window's starts.
Memory showEmpty(QMainWindow &empty);

// One gesture that refreshes or moves the grid, from the state prepare leaves.
struct Gesture {
    const char *name;
    void (*prepare)(TForm1 &);
    void (*act)(TForm1 &);
    const char *sql;     // what the memo must show afterwards
    const char *baseSql; // SQLite's own first screenful of the same rows
    bool toLastRow;      // done when the result's last row is painted
};
const std::vector<Gesture> &gestures();

// Tells when the grid's viewport has painted rows with their values: each
// cell of the first column painted is seen (a row still unread paints
// empty), and the first paint after arm() that showed rows, all of them
// with values (and the wanted last row, when one is set), ends wait().
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(TDBGrid *grid);
    ~PaintWatch() override;
    // Waits for such a paint after now; gives when it ended (its last
    // cell), or a time point at the time-out's end when none came.
    void arm(int lastRow = -1, std::function<bool()> ready = {});
    bool wait(int timeoutMs = 20000);
    Clock::time_point paintedAt() const { return m_paintedAt; }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Delegate;
    void check();
    TDBGrid *m_grid;
    Delegate *m_delegate;
    QAbstractItemDelegate *m_previous;
    bool m_armed = false, m_done = false, m_checkPosted = false;
    int m_lastRow = -1, m_paints = 0;
    std::function<bool()> m_ready;
    Clock::time_point m_paintedAt, m_armedAt, m_paintStart;
};

// What the window thread did for a while: the longest stretch without a
// turn of its event loop (a 1 ms timer's largest gap) and the CPU time of
// the whole process (every thread) meanwhile.
struct Busy {
    double longestMs = 0;
    double cpuMs = 0;
};
Busy watchIdle(int ms);
// The process's CPU time so far, every thread.
double processCpuMs();

// The browse window on one location, shown on the offscreen platform, with
// a watch on its grid. Its first orders are made once (French order keys)
// so that a measure does not time the keys of a first ever order.
class Window
{
public:
    explicit Window(const QString &location);
    ~Window();
    TDBGrid *grid() const;
    int screenRows() const;
    // Stops the grid's query from reading ahead while another window is
    // measured; the next gesture opens it again.
    void park();
    // Lets the reading ahead finish (capped), as a user reading the screen would.
    void settle(int capMs = 20000);
    std::unique_ptr<TForm1> form;
    std::unique_ptr<PaintWatch> watch;
};

// A gesture's measure on one window: from the start of the gesture to its
// rows painted, the handler's own time, then 2 s of watching the window
// with the user not scrolling.
struct GestureTimes {
    double handlerMs = 0;
    double paintedMs = -1; // -1: never painted
    Busy after;
    bool memoOk = false;
};
GestureTimes runGesture(Window &w, const Gesture &g, long resultRows, int watchMs);

} // namespace bench
