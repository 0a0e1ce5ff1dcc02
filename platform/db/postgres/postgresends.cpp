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
    std::optional<PostgresProbe> probe; // sql then unused
    std::thread thread;
    PGcancel *cancel = nullptr; // while its statement may run
    bool cancelled = false;
    bool done = false;
    pg::ResultHandle rows; // once done, null when it failed
};

PostgresEnds::PostgresEnds(PostgresReaders *readers, const QByteArray &snapshot, const QByteArray &countSql,
                           const QByteArray &tailSql, bool scanTail, const std::optional<PostgresProbe> &tailProbe)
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
    // Through the index alone the walk past the rows the filter leaves out
    // costs less than the scan, which is then not asked for.
    if (!tailSql.isEmpty() && tailProbe)
        m_reads.back()->probe = tailProbe;
    if (!tailSql.isEmpty() && scanTail && !tailProbe)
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
        const QByteArray begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\nSET TRANSACTION SNAPSHOT '" + m_snapshot
            + "';\nSET LOCAL lock_timeout = " + QByteArray::number(endsLockMs) + ";\n";
        if (read.probe) {
            ok = ok && probe(c, read, begin, rows);
        } else {
            const QByteArray sql = begin + read.settings + read.sql + "\n;\nCOMMIT";
            ok = ok && PQsendQuery(c, sql.constData());
        }
        if (ok) {
            // Cancelled before the statement reached the server.
            std::lock_guard lock(m_mutex);
            if (read.cancelled)
                pg::sendCancel(read.cancel);
        }
        pg::ResultHandle res;
        for (int i = 0; ok && !read.probe && i < 3 + read.settingCount; ++i)
            ok = pg::expectResult(c, res, PGRES_COMMAND_OK).isEmpty();
        ok = ok && (read.probe || pg::expectResult(c, rows, PGRES_TUPLES_OK).isEmpty())
            && pg::expectResult(c, res, PGRES_COMMAND_OK).isEmpty();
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

// The probe of the index's last values, then the last rows within them;
// the COMMIT is left to read.
bool PostgresEnds::probe(PGconn *conn, Read &read, const QByteArray &begin, pg::ResultHandle &rows)
{
    if (!PQsendQuery(conn, (begin + read.probe->sql).constData()))
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (read.cancelled)
            pg::sendCancel(read.cancel);
    }
    pg::ResultHandle res, found;
    for (int i = 0; i < 3; ++i) {
        if (!pg::expectResult(conn, res, PGRES_COMMAND_OK).isEmpty())
            return false;
    }
    if (!pg::expectResult(conn, found, PGRES_TUPLES_OK).isEmpty())
        return false;
    pg::drainResults(conn);
    int settings = 0;
    const QByteArray tail = postgresBoundedHead(*read.probe, found.get(), PQntuples(found.get()), settings);
    callPostgresProbeHook(read.probe->sql, tail);
    {
        // A cancel sent between the two statements would reach neither.
        std::lock_guard lock(m_mutex);
        if (read.cancelled)
            return false;
    }
    if (!PQsendQuery(conn, (tail + ";\nCOMMIT").constData()))
        return false;
    for (int i = 0; i < settings; ++i) {
        if (!pg::expectResult(conn, res, PGRES_COMMAND_OK).isEmpty())
            return false;
    }
    if (!pg::expectResult(conn, rows, PGRES_TUPLES_OK).isEmpty())
        return false;
    for (int i = 0; i < settings; ++i) {
        if (!pg::expectResult(conn, res, PGRES_COMMAND_OK).isEmpty())
            return false;
    }
    return true;
}

} // namespace db
