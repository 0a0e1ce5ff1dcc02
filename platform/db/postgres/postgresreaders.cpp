// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresreaders.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "db/secrets.h"
#include "postgresconnection.h"

#include "postgreslisting.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace db {

namespace {
using pg::ConnectionHandle;

// Idle connections kept for the next results, and ready beforehand.
constexpr size_t idleKept = 6;
// Counts idle connections and those still being made together. With one idle and none coming, a
// take leaves 0, below 3, so one more is started; with five idle it leaves 4 and starts none.
constexpr size_t readyAhead = 3;
} // namespace

// State shared by callers, the reaper thread and the destructor, with the mutex guarding the lists
// and the closing flag. A connection goes from coming or connections to a caller and may return
// through give. A listing goes from retire to ending and is finished by the reaper.
struct PostgresReaders::Idle {
    std::mutex mutex;
    std::vector<ConnectionHandle> connections;
    std::vector<std::future<ConnectionHandle>> coming;
    // Listings given up, and the thread that ends them.
    std::condition_variable retired;
    std::deque<std::shared_ptr<PostgresListing>> ending;
    std::thread reaper;
    bool closing = false;
};

PostgresReaders::PostgresReaders(ConnectionSettings settings)
    : m_settings(std::move(settings)), m_idle(std::make_unique<Idle>())
{
}

PostgresReaders::~PostgresReaders()
{
    {
        std::lock_guard lock(m_idle->mutex);
        // Set under the mutex, so that the reaper cannot miss it between testing its condition and
        // going to sleep.
        m_idle->closing = true;
    }
    m_idle->retired.notify_all();
    // Joined before m_idle is destroyed, because the reaper works on it through a plain pointer.
    if (m_idle->reaper.joinable())
        m_idle->reaper.join();
}

void PostgresReaders::retire(std::shared_ptr<PostgresListing> listing)
{
    if (!listing)
        return;
    std::lock_guard lock(m_idle->mutex);
    m_idle->ending.push_back(std::move(listing));
    if (!m_idle->reaper.joinable()) {
        m_idle->reaper = std::thread([idle = m_idle.get()] {
            std::unique_lock l(idle->mutex);
            for (;;) {
                idle->retired.wait(l, [idle] { return idle->closing || !idle->ending.empty(); });
                // Closing alone does not end the loop: listings still queued are finished first,
                // so the destructor can wait for them.
                if (idle->ending.empty())
                    return;
                std::shared_ptr<PostgresListing> next = std::move(idle->ending.front());
                idle->ending.pop_front();
                // Stopping and joining may take long; without the mutex, take, give and retire go
                // on meanwhile.
                l.unlock();
                // Stop comes before the join, which would otherwise wait for the listing's thread
                // to finish by itself.
                next->stop();
                std::thread worker = next->takeThread();
                if (worker.joinable())
                    worker.join();
                next.reset();
                l.lock();
            }
        });
    }
    m_idle->retired.notify_all();
}

void PostgresReaders::prepare(int count)
{
    std::lock_guard lock(m_idle->mutex);
    // The futures must be kept: one from std::async waits in its destructor, so dropping it would
    // make the connections one after the other. Each task has its own copy of the settings.
    for (int i = 0; i < count; ++i)
        m_idle->coming.push_back(std::async(std::launch::async, [settings = m_settings] { return connectPostgres(settings); }));
}

ConnectionHandle PostgresReaders::take()
{
    ConnectionHandle conn;
    {
        std::unique_lock lock(m_idle->mutex);
        if (!m_idle->connections.empty()) {
            conn = std::move(m_idle->connections.back());
            m_idle->connections.pop_back();
        } else if (!m_idle->coming.empty()) {
            // Removed from the list before the lock is released, so that no two callers wait for
            // the same connection.
            std::future<ConnectionHandle> next = std::move(m_idle->coming.front());
            m_idle->coming.erase(m_idle->coming.begin());
            lock.unlock();
            conn = next.get();
            lock.lock();
        }
        // The next gesture should not wait for the server's handshake.
        if (m_idle->connections.size() + m_idle->coming.size() < readyAhead) {
            m_idle->coming.push_back(
                std::async(std::launch::async, [settings = m_settings] { return connectPostgres(settings); }));
        }
    }
    // A connection made ahead may have failed, so one more attempt is made here, on the caller's
    // thread, before an error is raised.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        conn = connectPostgres(m_settings);
    if (!conn)
        throw EOleException(QStringLiteral("Mémoire insuffisante"));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EOleException(QStringLiteral("Impossible de se connecter au serveur PostgreSQL : %1")
                                .arg(postgresConnectionMessage(maskSecrets(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed()))));
    checkPostgresSession(conn.get());
    return conn;
}

void PostgresReaders::give(ConnectionHandle conn)
{
    // A connection in an open or failed transaction, or still running a command, would carry that
    // state to its next user. It is dropped instead, as is one that arrives when six are already
    // idle.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK || PQtransactionStatus(conn.get()) != PQTRANS_IDLE)
        return;
    std::lock_guard lock(m_idle->mutex);
    if (m_idle->connections.size() < idleKept)
        m_idle->connections.push_back(std::move(conn));
}

} // namespace db
