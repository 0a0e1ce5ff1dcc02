// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "waitwatch.h"

#include "main.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace testsupport {

// A scroll area's contents are painted on its viewport, so the filter has to sit there to see the
// grid's paints.
WaitWatch::WaitWatch(TForm1 &form) : WaitWatch(form.DBGrid1()->viewport()) {}

WaitWatch::WaitWatch(QWidget *painted) : m_painted(painted)
{
    if (painted)
        painted->installEventFilter(this);
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

QProgressDialog *WaitWatch::box()
{
    auto *b = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    return b && b->objectName() == QLatin1String("BusyIndicator") && b->isVisible() ? b : nullptr;
}

bool WaitWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The base class returns false, so the paint still reaches the widget.
    if (event->type() == QEvent::Paint && box())
        ++paintsWithBox;
    return QObject::eventFilter(watched, event);
}

void WaitWatch::tick()
{
    ++ticks;
    QProgressDialog *b = box();
    if (b && !m_boxUp) {
        ++boxesShown;
        boxText = b->labelText();
    }
    // Keeping the last tick's state makes a box that stays up for 30 ticks count as one box shown.
    m_boxUp = b != nullptr;
    if (!b)
        return;
    ++ticksWithBox;
    if (m_painted)
        m_painted->update();
    // ticksWithBox is not reset between boxes, so it equals 5 once per watch, after about 50 ms of
    // box time. The action comes last because it may close the box, and b is not used after it.
    if (onBox && ticksWithBox == 5) // a few paints first
        onBox(b);
}

void pressCancel(QProgressDialog *box)
{
    for (QPushButton *b : box->findChildren<QPushButton *>()) {
        if (b->text() == QLatin1String("Annuler"))
            QTest::mouseClick(b, Qt::LeftButton);
    }
}

} // namespace testsupport
