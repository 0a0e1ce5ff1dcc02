// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace ui {

// Keeps the keys and clicks meant for the windows from them while a
// statement waits. The window system's wait in Qt's queue (the wait's event
// loop leaves user input out); those posted to the windows are kept here.
// When the wait is over they are handed over in order, or all thrown away.
class InputHold : public QObject
{
public:
    void start();
    // Input for this window (the busy box) goes through; what the others
    // get meanwhile is dropped, as a modal box would.
    void letThrough(QWidget *window);
    // The wait succeeded: what was typed reaches the windows as usual.
    void release();
    // The wait was given up or failed: what was typed meanwhile was meant
    // for a state the user left; none of it may start a statement or answer
    // the error box that follows.
    void discard();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool forOpenWindow(QObject *receiver) const;
    void stop();

    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
    QPointer<QWidget> m_open;
    bool m_active = false;
};

} // namespace ui
