// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The plain message box showing an INSERT statement with a long value, from
// the call until the box has drawn itself, against the same box showing a
// statement of ordinary length in the same iterations. Target: a 1 MB value
// shows in under 200 ms.

#include "baseline.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>

using namespace bench;

namespace {

QString statement(int valueLength)
{
    // Digits: no space to wrap at, as in a pasted identifier or encoded data.
    QString value;
    value.reserve(valueLength + 8);
    for (int i = 0; value.size() < valueLength; ++i)
        value += QString::number(i);
    value.truncate(valueLength);
    return QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (1001,'") + value
        + QStringLiteral("','1 rue Haute')");
}

// Milliseconds from the call until the box is up and drawn; it is then closed.
double timeBox(const std::function<void()> &show)
{
    double ms = 0;
    const auto start = Clock::now();
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        box->grab(); // draws what is on screen, the text included
        ms = msSince(start);
        if (auto *dialog = qobject_cast<QDialog *>(box))
            dialog->done(0);
    });
    show();
    return ms;
}

void messageBox(benchmark::State &state, int valueLength)
{
    const QString text = statement(valueLength);
    const QString ordinary = statement(40);
    std::vector<double> a, b;
    for (auto _ : state) {
        const double ms = timeBox([&] { ui::ShowMessage(text); });
        a.push_back(ms);
        b.push_back(timeBox([&] { ui::ShowMessage(ordinary); }));
        state.SetIterationTime(ms / 1000);
    }
    state.counters["box_ms"] = median(a);
    state.counters["ordinary_ms"] = median(b);
    state.counters["ratio"] = median(b) > 0 ? median(a) / median(b) : 0;
    state.counters["met"] = median(a) < 200;
}

// The platform's own box with its label, as the program showed the text before.
void platformBox(benchmark::State &state, int valueLength)
{
    const QString text = statement(valueLength);
    std::vector<double> a;
    for (auto _ : state) {
        const double ms = timeBox([&] {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tembrel"), text, QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            const int half = QGuiApplication::primaryScreen()->availableSize().width() / 2;
            box.setStyleSheet(QStringLiteral("QLabel { max-width: %1px; }").arg(half));
            box.exec();
        });
        a.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["box_ms"] = median(a);
}

} // namespace

void registerMessageBenchmarks()
{
    for (int length : {100000, 1000000})
        benchmark::RegisterBenchmark(("MessageBox/LongValue/" + std::to_string(length)).c_str(), messageBox, length)
            ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    // Only the shorter one: the longer takes seconds a time.
    benchmark::RegisterBenchmark("MessageBox/PlatformBox/100000", platformBox, 100000)
        ->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}
