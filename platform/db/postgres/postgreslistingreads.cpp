// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// What the listing's own thread does: the keys, the first rows, a small
// result whole, and the count and last rows once they come.
#include "postgreslisting.h"

#include "db/secrets.h"
#include "postgresanswer.h"
#include "postgresends.h"
#include "postgresengine.h"
#include "postgresreaders.h"

#include <unordered_map>
#include <unordered_set>

namespace db {

namespace {

using pg::ConnectionHandle;
using pg::ResultHandle;

// A result of no more rows is read whole in its snapshot: it then stays as
// it opened whatever later happens to the table (renamed, locked).
constexpr qint64 wholeRows = 10000;

QString connectionMessage(PGconn *conn)
{
    return maskSecrets(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
}

// COPY's text form: backslash escapes for the characters it cannot carry.
void appendUnescaped(std::string &out, const char *line, int length)
{
    for (int i = 0; i < length; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < length) {
            c = line[++i];
            switch (c) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            default: break; // "\\" and any other character stand for themselves
            }
        }
        out.push_back(c);
    }
}

std::string keyOf(const PGresult *res, int row, int column)
{
    return std::string(PQgetvalue(res, row, column), size_t(PQgetlength(res, row, column)));
}

} // namespace

// On the worker: the keys are the result as it was when its transaction
// began; published as they come.
void PostgresListing::listKeys()
{
    QString error;
    ConnectionHandle conn;
    try {
        conn = m_readers->take();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (conn) {
        {
            std::lock_guard lock(m_mutex);
            m_cancel = PQgetCancel(conn.get());
            m_sinceKeys.start();
        }
        if (!m_stopping)
            error = readList(conn.get());
        pg::endRead(conn.get());
        std::lock_guard lock(m_mutex);
        PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (conn)
        m_readers->give(std::move(conn));
    std::lock_guard lock(m_mutex);
    m_error = m_stop ? QString() : error;
    m_done = true;
    m_sinceKeys.invalidate();
    m_changed.notify_all();
}

QString PostgresListing::readList(PGconn *conn)
{
    // The snapshot first, so that the count and the last rows need not wait
    // for the first rows, once the table's lock is had (waiting for another
    // session's as the rows would; a lock takes no snapshot). The answer
    // to a statement sent with others may wait in the server's buffer until
    // they have all run: the first rows are asked for apart.
    const QByteArray begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;\n" + m_lockSql + ";\nSELECT pg_export_snapshot()";
    if (!PQsendQuery(conn, begin.constData()))
        return connectionMessage(conn);
    ResultHandle res, snapshot;
    QString error = pg::expectResult(conn, res, PGRES_COMMAND_OK);
    if (error.isEmpty())
        error = pg::expectResult(conn, res, PGRES_COMMAND_OK);
    if (error.isEmpty())
        error = pg::expectResult(conn, snapshot, PGRES_TUPLES_OK);
    if (!error.isEmpty())
        return error;
    pg::drainResults(conn);
    QByteArray headSql = m_headSql;
    int settings = 0;
    bool whole = false;
    if (m_probe && (error = probeHead(conn, headSql, settings, whole)) != QString())
        return error;
    // The first rows are sent before the count and the last rows, so that
    // they have the server's parallel workers first.
    if (!PQsendQuery(conn, headSql.constData()))
        return connectionMessage(conn);
    // The count and the last rows on other connections, while the keys
    // come; none when the probe found the whole result.
    std::thread ends;
    if (!whole)
        ends = std::thread([this, id = QByteArray(PQgetvalue(snapshot.get(), 0, 0))] { listEnds(id); });
    error = readKeys(conn, whole, settings);
    if (whole || !error.isEmpty()) {
        std::lock_guard lock(m_mutex);
        m_endsUnneeded = true;
        if (m_endsRead)
            m_endsRead->stop();
    }
    // The snapshot is taken by the other connections before it ends here.
    if (ends.joinable())
        ends.join();
    pg::drainResults(conn);
    if (error.isEmpty()) {
        const ResultHandle committed(PQexec(conn, "COMMIT"));
        if (!committed || PQresultStatus(committed.get()) != PGRES_COMMAND_OK)
            error = postgresResultMessage(conn, committed.get());
    }
    return error;
}

// The values of the order's first column in the first rows, by its index
// alone, in the snapshot; the first rows' statement is then bounded by them.
QString PostgresListing::probeHead(PGconn *conn, QByteArray &headSql, int &settings, bool &whole)
{
    const ResultHandle found(PQexec(conn, m_probe->sql.constData()));
    if (!found || PQresultStatus(found.get()) != PGRES_TUPLES_OK)
        return postgresResultMessage(conn, found.get());
    const int rows = PQntuples(found.get());
    headSql = postgresBoundedHead(*m_probe, found.get(), rows, settings);
    // Fewer than asked for: the first rows are the whole result.
    whole = rows < postgresHeadRows;
    callPostgresProbeHook(m_probe->sql, headSql);
    return QString();
}

// The first rows, sent already after settings commands (and as many
// after them), then, unless they are the whole result, every other key.
QString PostgresListing::readKeys(PGconn *conn, bool &whole, int settings)
{
    ResultHandle res, head;
    QString error;
    for (int i = 0; i < settings && error.isEmpty(); ++i)
        error = pg::expectResult(conn, res, PGRES_COMMAND_OK);
    if (error.isEmpty())
        error = pg::expectResult(conn, head, PGRES_TUPLES_OK);
    for (int i = 0; i < settings && error.isEmpty(); ++i)
        error = pg::expectResult(conn, res, PGRES_COMMAND_OK);
    if (!error.isEmpty())
        return error;
    pg::drainResults(conn);
    whole = PQntuples(head.get()) < postgresHeadRows;
    publishHead(std::move(head));
    if (whole)
        return QString();
    if (!PQsendQuery(conn, m_keysSql.constData()))
        error = connectionMessage(conn);
    else if ((error = pg::expectResult(conn, res, PGRES_COPY_OUT)).isEmpty())
        error = copyRest(conn);
    if (error.isEmpty())
        error = pg::expectResult(conn, res, PGRES_COMMAND_OK);
    pg::drainResults(conn);
    if (error.isEmpty() && !m_stopping)
        error = readWhole(conn);
    return error;
}

QString PostgresListing::copyRest(PGconn *conn)
{
    std::string bytes, key;
    std::vector<size_t> ends;
    size_t headSeen = 0;
    bool cancelled = false;
    for (;;) {
        char *line = nullptr;
        const int length = PQgetCopyData(conn, &line, 0);
        if (length < 0)
            break;
        // One key a line, without its newline.
        key.clear();
        appendUnescaped(key, line, length > 0 && line[length - 1] == '\n' ? length - 1 : length);
        PQfreemem(line);
        // Given up: the server is asked to stop, what it sent meanwhile is read to the end.
        if (m_stopping.load(std::memory_order_relaxed) && !cancelled) {
            cancelled = true;
            std::lock_guard lock(m_mutex);
            pg::sendCancel(m_cancel);
        }
        // Rows the order leaves tied may come otherwise here: the first rows
        // are those their own read chose, and the rest follow them.
        if (headSeen < m_headKeys.size() && m_headKeys.count(key)) {
            ++headSeen;
            continue;
        }
        bytes += key;
        ends.push_back(bytes.size());
        // Small batches first, so the first screen need not wait.
        if (ends.size() >= (m_ends.size() < 4096 ? 128u : 8192u)) {
            const size_t listed = publish(bytes, ends);
            bytes.clear();
            ends.clear();
            callPostgresListingHook(m_keysSql, listed);
        }
    }
    publish(bytes, ends);
    return QString();
}

// Rows read by key later would see the table as it is then: a small
// result's are read now, in the snapshot.
QString PostgresListing::readWhole(PGconn *conn)
{
    std::vector<std::string> keys;
    qint64 first = 0;
    {
        std::lock_guard lock(m_mutex);
        first = m_head ? PQntuples(m_head.get()) : 0;
        const qint64 listed = qint64(m_ends.size());
        if (listed > wholeRows || listed <= first)
            return QString();
        for (qint64 i = first; i < listed; ++i) {
            const size_t begin = m_ends[size_t(i - 1)];
            keys.push_back(m_keyBytes.substr(begin, m_ends[size_t(i)] - begin));
        }
    }
    const QByteArray array = postgresKeyArray(keys);
    const char *values[] = {array.constData()};
    ResultHandle rows(PQexecParams(conn, m_rowsSql.constData(), 1, nullptr, values, nullptr, nullptr, 0));
    if (!rows || PQresultStatus(rows.get()) != PGRES_TUPLES_OK)
        return postgresResultMessage(conn, rows.get());
    std::unordered_map<std::string, int> byKey;
    for (int r = 0; r < PQntuples(rows.get()); ++r)
        byKey.emplace(keyOf(rows.get(), r, m_keyColumn), r);
    std::vector<int> places;
    places.reserve(keys.size());
    for (const std::string &k : keys) {
        const auto it = byKey.find(k);
        places.push_back(it == byKey.end() ? -1 : it->second);
    }
    std::lock_guard lock(m_mutex);
    m_wholeRows = std::move(places);
    m_whole = std::move(rows);
    return QString();
}

size_t PostgresListing::publish(const std::string &bytes, const std::vector<size_t> &ends)
{
    std::lock_guard lock(m_mutex);
    size_t begin = 0;
    for (size_t e : ends) {
        // The last rows have their places already; a statement that gives
        // other rows each time it runs (random()) has no more than counted.
        const bool placed = (m_tailFirst >= 0 && qint64(m_ends.size()) >= m_tailFirst)
            || (!m_tailKeys.empty() && m_tailKeys.count(bytes.substr(begin, e - begin)));
        if (!placed) {
            m_keyBytes.append(bytes, begin, e - begin);
            m_ends.push_back(m_keyBytes.size());
        }
        begin = e;
    }
    m_sinceKeys.start();
    m_changed.notify_all();
    return m_ends.size();
}

void PostgresListing::publishHead(ResultHandle head)
{
    std::lock_guard lock(m_mutex);
    const int n = PQntuples(head.get());
    for (int r = 0; r < n; ++r) {
        m_headKeys.insert(keyOf(head.get(), r, m_keyColumn));
        m_keyBytes += keyOf(head.get(), r, m_keyColumn);
        m_ends.push_back(m_keyBytes.size());
    }
    // Fewer than asked for: that is the whole result.
    if (n < postgresHeadRows)
        m_count = n;
    m_head = std::move(head);
    m_sinceKeys.start();
    m_changed.notify_all();
}

// On a thread of its own, in the listing's snapshot: its count, and its last
// rows by the order turned round. A failure here only leaves the places to the list.
void PostgresListing::listEnds(const QByteArray &snapshot)
{
    PostgresEnds ends(m_readers, snapshot, m_countSql, m_tailSql, m_scanTail, m_tailProbe);
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || m_endsUnneeded)
            return;
        m_endsRead = &ends;
    }
    ResultHandle tail;
    const qint64 count = ends.wait(tail);
    {
        std::lock_guard lock(m_mutex);
        m_endsRead = nullptr;
    }
    if (count >= 0)
        publishEnds(std::move(tail), count);
}

// The last rows take their places only if none of their keys is listed
// already in another place, as rows the order leaves tied may be: the keys
// listed so far are looked through a batch at a time, the lock let go
// between batches.
void PostgresListing::publishEnds(ResultHandle tail, qint64 count)
{
    std::unordered_set<std::string> tailKeys;
    const int n = tail ? PQntuples(tail.get()) : 0;
    for (int r = 0; r < n; ++r)
        tailKeys.insert(keyOf(tail.get(), r, m_keyColumn));
    // Too few rows: the ends would overlap, and the list comes at once.
    bool useTail = n > 0 && count >= qint64(postgresHeadRows) + n;
    qint64 checked = 0;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_stop)
            return;
        const qint64 listed = qint64(m_ends.size());
        const qint64 upTo = useTail && listed - checked > 8192 ? checked + 8192 : listed;
        // A listed key is one of the last rows exactly when it is listed in
        // their places.
        for (qint64 i = checked; useTail && i < upTo; ++i) {
            const size_t b = i == 0 ? 0 : m_ends[size_t(i - 1)];
            if (bool(tailKeys.count(m_keyBytes.substr(b, m_ends[size_t(i)] - b))) != (i >= count - n))
                useTail = false;
        }
        checked = upTo;
        if (checked < listed)
            continue; // the lock is let go between batches
        if (useTail) {
            m_tailKeys = std::move(tailKeys);
            m_tail = std::move(tail);
            m_tailFirst = count - n;
        }
        m_count = count;
        m_sinceKeys.start();
        m_changed.notify_all();
        return;
    }
}

} // namespace db
