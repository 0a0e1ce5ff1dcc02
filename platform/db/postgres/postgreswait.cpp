// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgreswait.h"

#include "db/exceptions.h"
#include "db/lockwait.h"

#include <QElapsedTimer>
#include <optional>
#include <poll.h>

namespace db::pg {

namespace {
// A statement that answers sooner is not a wait: nothing is handed to the hook.
constexpr int quietMs = 50;
constexpr int pollMs = 15;

bool readable(PGconn *conn, int ms)
{
    pollfd fd{PQsocket(conn), POLLIN, 0};
    return ::poll(&fd, 1, ms) != 0; // an error too: PQconsumeInput tells it
}

void cancel(PGconn *conn)
{
    if (PGcancel *c = PQgetCancel(conn)) {
        char error[256];
        PQcancel(c, error, sizeof error);
        PQfreeCancel(c);
    }
}

bool cancelled(const PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state && qstrcmp(state, "57014") == 0; // query_canceled
}
} // namespace

ResultHandle awaitResult(PGconn *conn, bool sent, int timeoutMs)
{
    if (!sent)
        return nullptr;
    while (PQflush(conn) == 1)
        readable(conn, pollMs);
    QElapsedTimer clock;
    clock.start();
    std::optional<LockWaitScope> wait;
    bool gaveUp = false;
    while (PQisBusy(conn)) {
        LockWait *hook = lockWait();
        if (!hook || clock.elapsed() < quietMs || gaveUp) {
            readable(conn, pollMs);
        } else {
            if (!wait)
                wait.emplace();
            if (!hook->pause(int(clock.elapsed()), timeoutMs)) {
                gaveUp = true;
                cancel(conn);
            }
        }
        if (!PQconsumeInput(conn))
            break; // the connection failed: the result says so
    }
    ResultHandle last;
    while (PGresult *res = PQgetResult(conn))
        last.reset(res); // as PQexec: the last result
    if (wait && !gaveUp && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
        wait->failed(); // the statement time-out, or another error
    wait.reset();
    if (gaveUp && cancelled(last.get()))
        abandonWait();
    return last;
}

} // namespace db::pg
