// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QProgressDialog;
class QWidget;
class TForm1;

namespace testsupport {

// Watches the windows while a statement waits: counts timer ticks and
// paints of the grid, and the busy boxes shown; runs an action, once, as
// soon as a box is up.
class WaitWatch : public QObject
{
public:
    explicit WaitWatch(TForm1 &form);
    // painted: the widget whose paints count (and which is repainted each tick), or null.
    explicit WaitWatch(QWidget *painted);

    std::function<void(QProgressDialog *)> onBox;
    int ticks = 0; // every tick, box or not
    int boxesShown = 0;
    int ticksWithBox = 0;
    int paintsWithBox = 0;
    QString boxText;

    // The busy box, when one is up.
    static QProgressDialog *box();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();

    QWidget *m_painted;
    QTimer m_timer;
    bool m_boxUp = false;
};

// Presses the box's "Annuler" as the user does.
void pressCancel(QProgressDialog *box);

} // namespace testsupport
