// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "busyindicator.h"

#include "application.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <optional>

namespace ui {

namespace {
constexpr int stepMs = 15; // short enough to paint and answer at once

QString waitText(int elapsedMs, int timeoutMs)
{
    const QString waited = timeoutMs > 0 ? QStringLiteral("Attente : %1 s (au plus %2 s).").arg(elapsedMs / 1000).arg(timeoutMs / 1000)
                                         : QStringLiteral("Attente : %1 s.").arg(elapsedMs / 1000);
    return QStringLiteral("La base de données est occupée par un autre programme.\n") + waited;
}
} // namespace

void BusyIndicator::install()
{
    static BusyIndicator indicator;
    db::setLockWait(&indicator);
}

void BusyIndicator::show(const QString &text, int percent)
{
    m_box = std::make_unique<QProgressDialog>();
    m_box->setObjectName(QStringLiteral("BusyIndicator"));
    m_box->setWindowTitle(applicationTitle());
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setCancelButtonText(QStringLiteral("Annuler"));
    m_box->setRange(0, percent < 0 ? 0 : 100); // 0, 0: a busy bar
    m_box->setAutoClose(false);
    m_box->setAutoReset(false);
    m_box->setMinimumDuration(0);
    m_box->setLabelText(text);
    QObject::connect(m_box.get(), &QProgressDialog::canceled, [this] { m_gaveUp = true; });
    // The wait cursor of the command would cover the button.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    m_hold.letThrough(m_box.get());
    m_box->show();
}

bool BusyIndicator::pause(int elapsedMs, int timeoutMs)
{
    return wait(waitText(elapsedMs, timeoutMs), elapsedMs, -1);
}

bool BusyIndicator::pauseUntilReadable(int socket, int elapsedMs, int timeoutMs)
{
    return wait(waitText(elapsedMs, timeoutMs), elapsedMs, -1, socket);
}

bool BusyIndicator::working(const QString &what, int elapsedMs, int percent)
{
    return wait(what, elapsedMs, qBound(0, percent, 100));
}

bool BusyIndicator::wait(const QString &text, int elapsedMs, int percent, int socket)
{
    m_hold.start();
    if (!m_box && elapsedMs >= showAfterMs)
        show(text, percent);
    if (m_box) {
        m_box->setLabelText(text);
        if (percent >= 0)
            m_box->setValue(percent);
    }
    // Before the box shows, keys and clicks wait in the queue (or in the
    // hold); once it is up they reach only the box, the windows behind it
    // being blocked.
    QEventLoop loop;
    QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
    if (m_box)
        QObject::connect(m_box.get(), &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    std::optional<QSocketNotifier> answer;
    if (socket >= 0) {
        answer.emplace(socket, QSocketNotifier::Read);
        QObject::connect(&*answer, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    loop.exec(m_box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !m_gaveUp;
}

void BusyIndicator::ended(bool failed)
{
    if (m_box) {
        m_box.reset();
        QGuiApplication::restoreOverrideCursor();
    }
    if (m_gaveUp || failed)
        m_hold.discard();
    else
        m_hold.release();
    m_gaveUp = false;
}

} // namespace ui
