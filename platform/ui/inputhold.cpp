// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "inputhold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {
bool isInput(const QEvent *event)
{
    return event->isInputEvent() || event->type() == QEvent::Shortcut;
}

// Pointer motion says nothing the user meant: not worth handing over later.
bool isMotion(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}
} // namespace

void InputHold::start()
{
    if (m_active)
        return;
    m_active = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void InputHold::letThrough(QWidget *window)
{
    m_open = window;
}

void InputHold::release()
{
    std::vector<Held> held = std::move(m_held);
    stop();
    for (Held &h : held) {
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
    }
}

void InputHold::discard()
{
    if (!m_active)
        return;
    m_held.clear();
    m_open = nullptr;
    // Qt has no call to drop the window system's queued input: let it come,
    // once, to this filter that eats it. No timers: the statement is still
    // unwinding.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    m_held.clear(); // what was posted meanwhile too
    stop();
}

void InputHold::stop()
{
    if (m_active)
        QCoreApplication::instance()->removeEventFilter(this);
    m_active = false;
    m_held.clear();
    m_open = nullptr;
}

bool InputHold::forOpenWindow(QObject *receiver) const
{
    if (!m_open)
        return false;
    if (auto *w = qobject_cast<QWidget *>(receiver))
        return w->window() == m_open;
    if (auto *window = qobject_cast<QWindow *>(receiver))
        return window == m_open->windowHandle();
    return false;
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!isInput(event) || forOpenWindow(watched))
        return false;
    if (!m_open && !isMotion(event))
        m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

} // namespace ui
