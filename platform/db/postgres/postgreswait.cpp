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

// Waits until a result can be read without blocking, handing the time to
// the hook once it is a wait; false when the connection failed.
class Waiting
{
public:
    explicit Waiting(int timeoutMs) : m_timeoutMs(timeoutMs) { m_clock.start(); }

    bool untilReady(PGconn *conn)
    {
        while (PQflush(conn) == 1)
            readable(conn, pollMs);
        while (PQisBusy(conn)) {
            // A large result comes in many pieces: each is read as soon as it
            // is there, and the windows get a turn every pollMs meanwhile.
            LockWait *hook = lockWait();
            const bool handOver = hook && m_clock.elapsed() >= quietMs && !m_gaveUp;
            const int sincePause = m_paused.isValid() ? int(m_paused.elapsed()) : pollMs;
            if (handOver && sincePause >= pollMs) {
                if (!m_scope)
                    m_scope.emplace();
                m_paused.start();
                if (!hook->pauseUntilReadable(PQsocket(conn), int(m_clock.elapsed()), m_timeoutMs)) {
                    m_gaveUp = true;
                    cancel(conn);
                }
            } else {
                readable(conn, handOver ? pollMs - sincePause : pollMs);
            }
            if (!PQconsumeInput(conn))
                return false; // the connection failed: the result says so
        }
        return true;
    }

    // Ends the wait, failed when the statement did (the statement time-out,
    // or another error); raises EAbort when the user gave up and res says
    // the server cancelled the statement.
    void end(const PGresult *res, bool failed)
    {
        if (m_scope && !m_gaveUp && failed)
            m_scope->failed();
        m_scope.reset();
        if (m_gaveUp && cancelled(res))
            abandonWait();
    }

private:
    QElapsedTimer m_clock;
    QElapsedTimer m_paused; // the last turn handed to the hook
    int m_timeoutMs;
    std::optional<LockWaitScope> m_scope;
    bool m_gaveUp = false;
};
} // namespace

ResultHandle awaitResult(PGconn *conn, bool sent, int timeoutMs)
{
    if (!sent)
        return nullptr;
    Waiting waiting(timeoutMs);
    waiting.untilReady(conn);
    ResultHandle last;
    while (PGresult *res = PQgetResult(conn))
        last.reset(res); // as PQexec: the last result
    waiting.end(last.get(), PQresultStatus(last.get()) == PGRES_FATAL_ERROR);
    return last;
}

std::vector<ResultHandle> awaitPipeline(PGconn *conn, int count, int timeoutMs)
{
    std::vector<ResultHandle> results(static_cast<size_t>(count));
    Waiting waiting(timeoutMs);
    const PGresult *failed = nullptr;
    for (int i = 0; i <= count && PQstatus(conn) == CONNECTION_OK; ++i) {
        if (!waiting.untilReady(conn))
            break;
        ResultHandle first(PQgetResult(conn));
        if (i == count)
            break; // the end of the pipeline
        if (!first)
            continue;
        // Each statement's results end with a null one.
        ResultHandle last = std::move(first);
        while (last && waiting.untilReady(conn)) {
            PGresult *more = PQgetResult(conn);
            if (!more)
                break;
            last.reset(more);
        }
        results[size_t(i)] = std::move(last);
        if (!failed && results[size_t(i)] && PQresultStatus(results[size_t(i)].get()) == PGRES_FATAL_ERROR)
            failed = results[size_t(i)].get();
    }
    // Whatever came before the end is read and dropped, so the connection
    // takes ordinary statements again.
    for (int tries = 0; PQpipelineStatus(conn) != PQ_PIPELINE_OFF && tries < 1000; ++tries) {
        if (PQexitPipelineMode(conn) || PQstatus(conn) != CONNECTION_OK || !waiting.untilReady(conn))
            break;
        ResultHandle rest(PQgetResult(conn));
    }
    waiting.end(failed, failed != nullptr);
    return results;
}

} // namespace db::pg
