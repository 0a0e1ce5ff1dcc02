// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresends.h"

#include "postgresanswer.h"
#include "postgresreaders.h"

#include <exception>
#include <thread>

namespace db {

namespace {
// These statements wait no longer than this for a lock, so that another
// session's DDL queued meanwhile is not held up behind them.
constexpr int endsLockMs = 100;
} // namespace

struct PostgresEnds::Read {
    QByteArray settings; // SET LOCAL statements before sql
    int settingCount = 0;
    QByteArray sql;
    std::thread thread;
    PGcancel *cancel = nullptr; // while its statement may run
    bool cancelled = false;
    bool done = false;
    pg::ResultHandle rows; // once done, null when it failed
};

PostgresEnds::PostgresEnds(PostgresReaders *readers, const QByteArray &snapshot, const QByteArray &countSql,
                           const QByteArray &tailSql, bool scanTail)
    : m_readers(readers), m_snapshot(snapshot)
{
    auto add = [this](const QByteArray &sql, const QByteArray &settings, int settingCount) {
        auto read = std::make_unique<Read>();
        read->sql = sql;
        read->settings = settings;
        read->settingCount = settingCount;
        m_reads.push_back(std::move(read));
    };
    add(countSql, {}, 0);
    if (!tailSql.isEmpty())
        add(tailSql, {}, 0);
    if (!tailSql.isEmpty() && scanTail)
        add(tailSql, "SET LOCAL enable_indexscan = off;\n", 1);
    for (const auto &read : m_reads)
        read->thread = std::thread([this, r = read.get()] { run(*r); });
}

PostgresEnds::~PostgresEnds()
{
    stop();
    for (const auto &read : m_reads)
        read->thread.join();
}

void PostgresEnds::stop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
    for (const auto &read : m_reads)
        cancel(*read);
    m_changed.notify_all();
}

// Under the lock.
void PostgresEnds::cancel(Read &read)
{
    if (read.done || read.cancelled)
        return;
    read.cancelled = true;
    pg::sendCancel(read.cancel);
}

qint64 PostgresEnds::wait(pg::ResultHandle &tail)
{
    std::unique_lock lock(m_mutex);
    const Read &count = *m_reads.front();
    auto tailsIn = [this] {
        bool running = false;
        for (size_t i = 1; i < m_reads.size(); ++i) {
            if (m_reads[i]->done && m_reads[i]->rows)
                return true;
            running = running || !m_reads[i]->done;
        }
        return !running;
    };
    m_changed.wait(lock, [&] { return m_stop || (count.done && (!count.rows || tailsIn())); });
    if (m_stop || !count.rows || PQntuples(count.rows.get()) != 1)
        return -1;
    for (size_t i = 1; i < m_reads.size(); ++i) {
        Read &read = *m_reads[i];
        if (read.done && read.rows && !tail)
            tail = std::move(read.rows);
        else
            cancel(read);
    }
    return QByteArray(PQgetvalue(count.rows.get(), 0, 0)).toLongLong();
}

// On the read's own thread: its statement in the snapshot, then the
// connection back to the readers.
void PostgresEnds::run(Read &read)
{
    pg::ConnectionHandle conn;
    try {
        conn = m_readers->take();
    } catch (const std::exception &) {
        // the places are left to the list
    }
    pg::ResultHandle rows;
    if (conn) {
        PGconn *c = conn.get();
        bool ok = false;
        {
            std::lock_guard lock(m_mutex);
            ok = !m_stop && !read.cancelled;
            if (ok)
                read.cancel = PQgetCancel(c);
        }
        const QByteArray sql = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\nSET TRANSACTION SNAPSHOT '" + m_snapshot
            + "';\nSET LOCAL lock_timeout = " + QByteArray::number(endsLockMs) + ";\n" + read.settings + read.sql
            + "\n;\nCOMMIT";
        ok = ok && PQsendQuery(c, sql.constData());
        if (ok) {
            // Cancelled before the statement reached the server.
            std::lock_guard lock(m_mutex);
            if (read.cancelled)
                pg::sendCancel(read.cancel);
        }
        pg::ResultHandle res;
        for (int i = 0; ok && i < 3 + read.settingCount; ++i)
            ok = pg::expectResult(c, res, PGRES_COMMAND_OK).isEmpty();
        ok = ok && pg::expectResult(c, rows, PGRES_TUPLES_OK).isEmpty() && pg::expectResult(c, res, PGRES_COMMAND_OK).isEmpty();
        if (!ok)
            rows.reset();
        pg::endRead(c);
        {
            std::lock_guard lock(m_mutex);
            PQfreeCancel(read.cancel);
            read.cancel = nullptr;
        }
        m_readers->give(std::move(conn));
    }
    std::lock_guard lock(m_mutex);
    read.rows = std::move(rows);
    read.done = true;
    m_changed.notify_all();
}

} // namespace db
