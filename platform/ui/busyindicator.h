// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/lockwait.h"
#include "inputhold.h"

#include <QString>

#include <memory>

class QProgressDialog;

namespace ui {

// While a statement waits for another program's lock, or for the engine's
// own work before it (French sort keys made): the windows keep painting, and
// after a moment a box says why and offers "Annuler". Input to the windows
// is held back meanwhile, so that no second statement starts behind the
// waiting one; it is handed over when the statement got its lock, and
// thrown away when the wait was given up or failed.
class BusyIndicator : public db::LockWait
{
public:
    // Hands the engines' lock waits to the one indicator (once is enough).
    static void install();

    bool pause(int elapsedMs, int timeoutMs) override;
    bool pauseUntilReadable(int socket, int elapsedMs, int timeoutMs) override;
    bool working(const QString &what, int elapsedMs, int percent) override;
    void ended(bool failed) override;

    // How long a wait goes unannounced (input is held back all the same).
    static constexpr int showAfterMs = 300;

private:
    // percent < 0: no measure of progress, a busy bar. A socket >= 0 ends
    // the step once it can be read.
    bool wait(const QString &text, int elapsedMs, int percent, int socket = -1);
    void show(const QString &text, int percent);

    std::unique_ptr<QProgressDialog> m_box;
    InputHold m_hold;
    bool m_gaveUp = false;
};

} // namespace ui
