// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The browse window while another connection holds the file's lock: how
// long the event loop goes without a turn while a refresh waits, against
// the same refresh with no one to hand the waiting time to.

#include "baseline.h"
#include "session.h"

#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/lockwait.h"
#include "main.h"
#include "ui/busyindicator.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace bench;

namespace {

constexpr int timeoutSeconds = 2;
constexpr double giveUpAfterMs = 500;

void settle()
{
    const auto t = Clock::now();
    while (msSince(t) < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Another program's connection holding BEGIN EXCLUSIVE: nobody reads the file meanwhile.
class Locker
{
public:
    explicit Locker(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000); // past the window's own short reads
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Locker()
    {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    bool held() const { return m_held; }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};

// One key in the filter box while the lock is held; the longest time the
// event loop went without a turn (a 1 ms timer), and how long after
// "Annuler" (pressed once the wait is giveUpAfterMs old) the key came back.
struct Turns {
    double worstGapMs = 0;
    double afterCancelMs = -1;
    double totalMs = 0;
};

Turns keyWhileLocked(TForm1 &form, char key)
{
    Turns turns;
    auto last = Clock::now();
    const auto start = Clock::now();
    Clock::time_point cancelled;
    bool pressed = false;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        turns.worstGapMs = std::max(turns.worstGapMs, msSince(last));
        last = Clock::now();
        auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (box && !pressed && msSince(start) >= giveUpAfterMs) {
            for (QPushButton *b : box->findChildren<QPushButton *>())
                QTest::mouseClick(b, Qt::LeftButton);
            cancelled = Clock::now();
            pressed = true;
        }
    });
    tick.start();
    QTest::keyClick(form.filtre(), key);
    turns.totalMs = msSince(start);
    turns.worstGapMs = std::max(turns.worstGapMs, msSince(last));
    if (pressed)
        turns.afterCancelMs = msSince(cancelled);
    return turns;
}

void lockWait(benchmark::State &state, long rows)
{
    // Readers wait for a writer only without WAL: the file's default journal.
    const QString path = scratchCopy(rows);
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    TForm1 form(path);
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.ADOConnection1->Close();
    form.ADOConnection1->setCommandTimeout(timeoutSeconds);
    form.ADOConnection1->Open();
    form.ADOQuery1->Open();
    form.DataSource1->DataSet()->Open();
    QHeaderView *h = form.DBGrid1()->horizontalHeader();
    for (int c = 0; c < form.DBGrid1()->model()->columnCount(); ++c) {
        if (form.DBGrid1()->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("Nom"))
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    }
    form.operation()->setCurrentIndex(1);
    settle();
    const QString memo = form.Memo1()->toPlainText();

    Turns worst, frozen;
    for (auto _ : state) {
        form.filtre()->clear();
        settle();
        Turns t;
        {
            Locker lock(path);
            if (!lock.held())
                state.SkipWithError("the lock could not be taken");
            t = keyWhileLocked(form, 'D');
        }
        state.SetIterationTime(t.totalMs / 1000);
        worst.worstGapMs = std::max(worst.worstGapMs, t.worstGapMs);
        worst.afterCancelMs = std::max(worst.afterCancelMs, t.afterCancelMs);
        if (t.afterCancelMs < 0 || !form.Memo1()->toPlainText().contains(memo.trimmed()))
            state.SkipWithError("the wait was not given up, or the grid's query changed");

        // Baseline: the same key with nothing to hand the wait to, as a plain busy time-out.
        form.filtre()->clear();
        settle();
        {
            Locker lock(path);
            db::setLockWait(nullptr);
            const Turns b = keyWhileLocked(form, 'D');
            ui::BusyIndicator::install();
            frozen.worstGapMs = std::max(frozen.worstGapMs, b.worstGapMs);
        }
    }
    form.filtre()->clear();
    state.counters["worst_gap_ms"] = worst.worstGapMs;
    state.counters["after_cancel_ms"] = worst.afterCancelMs;
    state.counters["baseline_gap_ms"] = frozen.worstGapMs;
    state.counters["ratio"] = worst.worstGapMs / frozen.worstGapMs;
    state.counters["met"] = worst.worstGapMs <= 50 && worst.afterCancelMs <= 50;
}

// "Du" typed into the filter box at a typist's pace while another program
// holds the lock: how soon the busy box shows, how many waits the two
// letters make (each box given up with "Annuler" after a second), and the
// longest time the event loop went without a turn.
struct Typed {
    double toBoxMs = -1;
    int boxes = 0;
    double totalMs = 0;
    double worstGapMs = 0;
};

Typed typeDuWhileLocked(TForm1 &form)
{
    Typed r;
    const auto start = Clock::now();
    auto last = start;
    QPointer<QProgressDialog> seen;
    Clock::time_point seenAt;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        r.worstGapMs = std::max(r.worstGapMs, msSince(last));
        last = Clock::now();
        auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box != seen) {
            ++r.boxes;
            seen = box;
            seenAt = Clock::now();
            if (r.toBoxMs < 0)
                r.toBoxMs = msSince(start);
        } else if (msSince(seenAt) >= 1000) {
            for (QPushButton *b : box->findChildren<QPushButton *>())
                QTest::mouseClick(b, Qt::LeftButton);
            seenAt = Clock::now() + std::chrono::hours(1);
        }
    });
    tick.start();
    // The "u" 150 ms after the "D", before the box shows: queued to the
    // window as a keyboard's key is, while the wait holds input back.
    QTimer::singleShot(150, &form, [&form] {
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(form.windowHandle(), new QKeyEvent(t, Qt::Key_U, Qt::NoModifier, QStringLiteral("u")));
    });
    typeKey(form, 'D');
    // Whatever wait the letters left behind shows within this.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    r.totalMs = msSince(start);
    r.worstGapMs = std::max(r.worstGapMs, msSince(last));
    return r;
}

void lockTypingDu(benchmark::State &state, long rows)
{
    const QString path = rollbackSample(rows);
    Window w(path);
    TForm1 &form = *w.form;
    std::vector<double> toBox, total;
    double worstGap = 0;
    int mostBoxes = 0;
    bool kept = true;
    for (auto _ : state) {
        w.watch->arm();
        form.filtre()->clear();
        ascending(form);
        clickTitle(form, "Nom");
        form.operation()->setCurrentIndex(3);
        w.grid()->viewport()->update();
        w.watch->wait();
        settle();
        const QString memo = form.Memo1()->toPlainText();
        Typed t;
        {
            Locker lock(path);
            if (!lock.held())
                state.SkipWithError("the lock could not be taken");
            t = typeDuWhileLocked(form);
        }
        state.SetIterationTime(t.totalMs / 1000);
        toBox.push_back(t.toBoxMs);
        total.push_back(t.totalMs);
        worstGap = std::max(worstGap, t.worstGapMs);
        mostBoxes = std::max(mostBoxes, t.boxes);
        kept = kept && form.Memo1()->toPlainText() == memo && form.DBGrid1()->model()->rowCount() > 0
               && form.filtre()->text() == QLatin1String("D"); // the "u" dropped with the wait
    }
    form.filtre()->clear();
    state.counters["to_box_ms"] = median(toBox);
    state.counters["waits"] = mostBoxes;
    state.counters["total_ms"] = median(total);
    state.counters["worst_gap_ms"] = worstGap;
    state.counters["grid_kept"] = kept;
    // One wait for the two letters, against one per letter.
    state.counters["ratio"] = mostBoxes / 2.0;
    state.counters["met"] = mostBoxes == 1 && median(toBox) >= 0 && median(toBox) <= 500 && worstGap <= 50 && kept;
}

} // namespace

void registerLockWaitBenchmarks(const std::vector<long> &sizes)
{
    // The wait does not depend on the table's size: the smallest sample.
    const long rows = *std::min_element(sizes.begin(), sizes.end());
    benchmark::RegisterBenchmark(("LockWait/Keystroke_NomCommencePar_D/" + std::to_string(rows)).c_str(), lockWait, rows)
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    // On the largest sample's rows in a rollback-journal file, with the 30 s time-out.
    const long largest = *std::max_element(sizes.begin(), sizes.end());
    benchmark::RegisterBenchmark(("LockWait/TypingDu_NomContient/" + std::to_string(largest)).c_str(), lockTypingDu, largest)
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
