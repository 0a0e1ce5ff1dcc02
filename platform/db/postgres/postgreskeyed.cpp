// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgreskeyed.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "db/lockwait.h"
#include "postgresconnection.h"
#include "postgreswait.h"
#include "db/secrets.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unordered_set>

namespace db {

namespace {

using pg::ConnectionHandle;
using pg::ResultHandle;

// Rows asked of the server at once: about a screenful.
constexpr int rowsPerRead = 64;
// Read with the keys, in their snapshot: more than a grid's first screen.
constexpr int headRows = 128;
// Keys that come no faster than this are a wait worth handing to the hook.
constexpr int quietMs = 50;

QString connectionMessage(PGconn *conn)
{
    return maskSecrets(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
}

// In French, as the engine says its own statements' failures.
QString resultMessage(PGconn *conn, const PGresult *res)
{
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) {
        const QString lost = connectionMessage(conn);
        return PQstatus(conn) == CONNECTION_BAD ? postgresMessage(QStringLiteral("08006"), lost) : lost;
    }
    auto field = [res](int code) { return maskSecrets(QString::fromUtf8(PQresultErrorField(res, code)).trimmed()); };
    return postgresMessage(field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY), field(PG_DIAG_COLUMN_NAME),
                           field(PG_DIAG_MESSAGE_DETAIL));
}

// "SELECT * FROM table ..." where each row is one row of that table, and
// nothing after the table depends on the columns being all of its own.
bool plainRead(const QString &sql, QString &table, QString &rest)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*select\s+\*\s+from\s+((?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*)(?:\s*\.\s*(?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*))?)(\s.*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A join or a set operation makes rows of several, and so does a comma
    // among the tables; "order by 2" means another column once only the key
    // is selected.
    static const QRegularExpression others(
        QStringLiteral(R"(\b(join|union|intersect|except|group|having|window|for|limit|offset|fetch)\b|\bby\s+[0-9]|,\s*[0-9]+\s*($|,|asc|desc))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tables(QStringLiteral(R"(^[^,]*?(\b(where|order|limit|offset)\b|$))"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(sql);
    if (!m.hasMatch())
        return false;
    table = m.captured(1);
    rest = m.captured(2);
    while (rest.endsWith(QLatin1Char(';')) || (!rest.isEmpty() && rest.back().isSpace()))
        rest.chop(1);
    // Such a word in a string literal only sends the text down the other road.
    return tables.match(rest).hasMatch() && !others.match(rest).hasMatch() && !rest.contains(QLatin1Char(';'));
}

ResultHandle run(PGconn *conn, const QByteArray &sql, const std::vector<const char *> &params, int timeoutMs)
{
    return pg::awaitResult(conn,
                           PQsendQueryParams(conn, sql.constData(), int(params.size()), nullptr, params.data(), nullptr,
                                             nullptr, 0),
                           timeoutMs);
}

bool described(PGconn *conn, const QByteArray &sql, int timeoutMs, ResultHandle *columns = nullptr)
{
    ResultHandle prepared(pg::awaitResult(conn, PQsendPrepare(conn, "", sql.constData(), 0, nullptr), timeoutMs));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        return false;
    ResultHandle d(pg::awaitResult(conn, PQsendDescribePrepared(conn, ""), timeoutMs));
    if (!d || PQresultStatus(d.get()) != PGRES_COMMAND_OK)
        return false;
    if (columns)
        *columns = std::move(d);
    return true;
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

// An element of an array literal, quoted so that any text goes through.
void appendElement(QByteArray &array, const char *key, size_t length)
{
    array.push_back('"');
    for (size_t i = 0; i < length; ++i) {
        if (key[i] == '"' || key[i] == '\\')
            array.push_back('\\');
        array.push_back(key[i]);
    }
    array.push_back('"');
}

class PostgresKeyedResult : public KeyedResult
{
public:
    PostgresKeyedResult(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan, std::vector<ColumnInfo> columns,
                        int timeoutMs)
        : m_readers(std::move(readers)), m_keysSql(std::move(plan.keysSql)), m_rowsSql(std::move(plan.rowsSql)),
          m_keyColumn(plan.keyColumn), m_columns(std::move(columns)), m_timeoutMs(timeoutMs)
    {
        m_headSql = std::move(plan.headSql);
        m_ends.reserve(4096);
        m_worker = std::thread([this] { listKeys(); });
    }

    ~PostgresKeyedResult() override
    {
        stopWorker();
        m_worker.join();
        m_batch.reset();
        if (m_lookup)
            m_readers->give(std::move(m_lookup));
    }

    int columnCount() const override { return int(m_columns.size()); }
    ColumnInfo column(int i) const override { return m_columns[size_t(i)]; }

    qint64 waitKeys(qint64 wanted, int waitMs) override
    {
        std::unique_lock lock(m_mutex);
        auto ready = [&] { return m_done || qint64(m_ends.size()) >= wanted; };
        if (waitMs >= 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        } else {
            // A sort or another session's lock: the windows keep painting
            // and the user may give up, as for any statement.
            std::optional<LockWaitScope> waiting;
            QElapsedTimer clock;
            clock.start();
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(10), ready)) {
                LockWait *hook = lockWait();
                if (!hook || !m_sinceKeys.isValid() || m_sinceKeys.elapsed() < quietMs)
                    continue;
                if (!waiting)
                    waiting.emplace();
                lock.unlock();
                const bool goOn = hook->pause(int(clock.elapsed()), m_timeoutMs);
                lock.lock();
                if (!goOn) {
                    lock.unlock();
                    stopWorker();
                    abandonWait();
                }
            }
            if (waiting) {
                if (m_done && !m_error.isEmpty() && qint64(m_ends.size()) < wanted)
                    waiting->failed();
                // The hook may hand the time to the windows: not under the lock.
                lock.unlock();
                waiting.reset();
                lock.lock();
            }
        }
        // Keys listed before a failure are still good.
        if (m_done && !m_error.isEmpty() && qint64(m_ends.size()) < wanted)
            throw EOleException(m_error);
        m_complete = m_done && m_error.isEmpty();
        return qint64(m_ends.size());
    }

    bool complete() const override { return m_complete; }

    Read readRow(qint64 index, RowBuilder &row, bool wait) override
    {
        if (index < headRows && m_headCount == 0)
            headKnown();
        if (index < m_headCount) {
            for (int c = 0; c < int(m_columns.size()); ++c)
                row.add(postgresCellValue(m_head.get(), int(index), c, m_columns[size_t(c)].type));
            return Read::Found;
        }
        if (!m_batch || index < m_batchFirst || index >= m_batchFirst + qint64(m_batchRows.size())) {
            if (!readBatch(index, wait))
                return Read::Busy;
        }
        const int r = m_batchRows[size_t(index - m_batchFirst)];
        if (r < 0)
            return Read::Gone;
        for (int c = 0; c < int(m_columns.size()); ++c)
            row.add(postgresCellValue(m_batch.get(), r, c, m_columns[size_t(c)].type));
        return Read::Found;
    }

private:
    void stopWorker()
    {
        m_stopping = true;
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_cancel) {
            char error[256];
            PQcancel(m_cancel, error, sizeof error);
        }
    }

    // The first screen's rows, once the worker has them: read-only after.
    void headKnown()
    {
        std::lock_guard lock(m_mutex);
        if (m_head)
            m_headCount = PQntuples(m_head.get());
    }

    std::string keyAt(qint64 index)
    {
        std::lock_guard lock(m_mutex);
        const size_t begin = index == 0 ? 0 : m_ends[size_t(index - 1)];
        return m_keyBytes.substr(begin, m_ends[size_t(index)] - begin);
    }

    // The rows of the keys from index on, in one statement outside any
    // transaction; a key the table no longer has is a row gone.
    bool readBatch(qint64 index, bool wait)
    {
        qint64 known;
        {
            std::lock_guard lock(m_mutex);
            known = qint64(m_ends.size());
        }
        const qint64 end = std::min(known, index + rowsPerRead);
        std::vector<std::string> keys;
        QByteArray array("{");
        for (qint64 i = index; i < end; ++i) {
            keys.push_back(keyAt(i));
            if (i > index)
                array.push_back(',');
            appendElement(array, keys.back().data(), keys.back().size());
        }
        array.push_back('}');
        if (!m_lookup)
            m_lookup = m_readers->take();
        PGconn *conn = m_lookup.get();
        const char *values[] = {array.constData()};
        const bool sent = PQsendQueryParams(conn, m_rowsSql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
        if (sent && !wait && !answersSoon(conn))
            return false;
        ResultHandle res = pg::awaitResult(conn, sent, m_timeoutMs);
        if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
            const QString message = resultMessage(conn, res.get());
            if (PQstatus(conn) != CONNECTION_OK)
                m_lookup.reset(); // the next read connects again
            throw EOleException(message);
        }
        QHash<QByteArray, int> byKey;
        for (int r = 0; r < PQntuples(res.get()); ++r)
            byKey.insert(QByteArray(PQgetvalue(res.get(), r, m_keyColumn), PQgetlength(res.get(), r, m_keyColumn)), r);
        m_batchRows.clear();
        for (const std::string &k : keys)
            m_batchRows.push_back(byKey.value(QByteArray::fromRawData(k.data(), qsizetype(k.size())), -1));
        m_batch = std::move(res);
        m_batchFirst = index;
        return true;
    }

    // Whether the statement just sent answers without waiting for a lock;
    // when not it is cancelled and its connection made ready again.
    static bool answersSoon(PGconn *conn)
    {
        QElapsedTimer clock;
        clock.start();
        while (PQflush(conn) == 1 || PQisBusy(conn)) {
            if (clock.elapsed() >= quietMs) {
                if (PGcancel *c = PQgetCancel(conn)) {
                    char error[256];
                    PQcancel(c, error, sizeof error);
                    PQfreeCancel(c);
                }
                while (PGresult *res = PQgetResult(conn))
                    PQclear(res);
                return false;
            }
            pollfd fd{PQsocket(conn), POLLIN, 0};
            ::poll(&fd, 1, 5);
            if (!PQconsumeInput(conn))
                break;
        }
        return true;
    }

    // On the worker: every key in one statement, so the list is the result
    // as it was when the statement began; published as it comes.
    void listKeys()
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
                error = copyKeys(conn.get());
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

    // The first screen's rows, then every other key, in one snapshot: the
    // keys are the result as it was when the first screen was read. Rows
    // the order leaves tied may come otherwise the second time: the first
    // screen's are those its own read chose, and the rest follow them.
    QString copyKeys(PGconn *conn)
    {
        const ResultHandle begun(PQexec(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        if (!begun || PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
            return resultMessage(conn, begun.get());
        QString error = readHead(conn);
        if (error.isEmpty())
            error = copyRest(conn);
        const ResultHandle ended(PQexec(conn, error.isEmpty() ? "COMMIT" : "ROLLBACK"));
        if (error.isEmpty() && (!ended || PQresultStatus(ended.get()) != PGRES_COMMAND_OK))
            error = resultMessage(conn, ended.get());
        return error;
    }

    QString readHead(PGconn *conn)
    {
        ResultHandle head(PQexec(conn, m_headSql.constData()));
        if (!head || PQresultStatus(head.get()) != PGRES_TUPLES_OK)
            return resultMessage(conn, head.get());
        std::lock_guard lock(m_mutex);
        for (int r = 0; r < PQntuples(head.get()); ++r) {
            m_keyBytes.append(PQgetvalue(head.get(), r, m_keyColumn), size_t(PQgetlength(head.get(), r, m_keyColumn)));
            m_ends.push_back(m_keyBytes.size());
            m_headKeys.insert(m_keyBytes.substr(m_ends.size() > 1 ? m_ends[m_ends.size() - 2] : 0));
        }
        m_head = std::move(head);
        m_sinceKeys.start();
        m_changed.notify_all();
        return QString();
    }

    QString copyRest(PGconn *conn)
    {
        if (!PQsendQuery(conn, m_keysSql.constData()))
            return connectionMessage(conn);
        ResultHandle started(PQgetResult(conn));
        if (!started || PQresultStatus(started.get()) != PGRES_COPY_OUT) {
            const QString message = resultMessage(conn, started.get());
            while (PGresult *res = PQgetResult(conn))
                PQclear(res);
            return message;
        }
        std::string bytes;
        std::vector<size_t> ends;
        std::string key;
        size_t headSeen = 0;
        bool cancelled = false;
        auto publish = [&] {
            std::lock_guard lock(m_mutex);
            const size_t base = m_keyBytes.size();
            m_keyBytes += bytes;
            for (size_t e : ends)
                m_ends.push_back(base + e);
            bytes.clear();
            ends.clear();
            m_sinceKeys.start();
            m_changed.notify_all();
        };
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
            if (m_stopping.load(std::memory_order_relaxed) && !cancelled && m_cancel) {
                cancelled = true;
                char ignored[256];
                PQcancel(m_cancel, ignored, sizeof ignored);
            }
            if (headSeen < m_headKeys.size() && m_headKeys.count(key)) {
                ++headSeen;
                continue;
            }
            bytes += key;
            ends.push_back(bytes.size());
            // Small batches first, so the first screen need not wait.
            if (ends.size() >= (m_ends.size() < 4096 ? 128u : 8192u))
                publish();
        }
        publish();
        ResultHandle last;
        while (PGresult *res = PQgetResult(conn))
            last.reset(res);
        if (!last || PQresultStatus(last.get()) != PGRES_COMMAND_OK)
            return resultMessage(conn, last.get());
        return QString();
    }

    std::shared_ptr<PostgresReaders> m_readers;
    QByteArray m_keysSql;
    QByteArray m_rowsSql;
    int m_keyColumn;
    std::vector<ColumnInfo> m_columns;
    int m_timeoutMs;

    QByteArray m_headSql;

    // The caller's thread only.
    int m_headCount = 0;
    ConnectionHandle m_lookup;
    ResultHandle m_batch;
    qint64 m_batchFirst = 0;
    std::vector<int> m_batchRows; // row of m_batch for each key from m_batchFirst, -1: gone
    bool m_complete = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    ResultHandle m_head;          // the first rows, set once
    std::unordered_set<std::string> m_headKeys; // theirs, worker only
    std::string m_keyBytes;       // the keys as the server writes them, one after the other
    std::vector<size_t> m_ends;   // where each ends in m_keyBytes, in the result's order
    bool m_done = false;
    bool m_stop = false;
    std::atomic<bool> m_stopping = false; // m_stop, for the worker's loop
    QString m_error;
    PGcancel *m_cancel = nullptr; // while the worker's statement runs
    QElapsedTimer m_sinceKeys;    // since keys last came, while listing
    std::thread m_worker;         // last: starts once everything else is in place
};

} // namespace

struct PostgresReaders::Idle {
    std::mutex mutex;
    std::vector<ConnectionHandle> connections;
    std::vector<std::future<ConnectionHandle>> coming;
};

PostgresReaders::PostgresReaders(ConnectionSettings settings)
    : m_settings(std::move(settings)), m_idle(std::make_unique<Idle>())
{
}

PostgresReaders::~PostgresReaders() = default;

void PostgresReaders::prepare(int count)
{
    std::lock_guard lock(m_idle->mutex);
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
            return conn;
        }
        if (!m_idle->coming.empty()) {
            std::future<ConnectionHandle> next = std::move(m_idle->coming.front());
            m_idle->coming.erase(m_idle->coming.begin());
            lock.unlock();
            conn = next.get();
        }
    }
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        conn = connectPostgres(m_settings);
    if (!conn)
        throw EOleException(QStringLiteral("Mémoire insuffisante"));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EOleException(QStringLiteral("Impossible de se connecter au serveur PostgreSQL : %1")
                                .arg(postgresConnectionMessage(connectionMessage(conn.get()))));
    checkPostgresSession(conn.get());
    return conn;
}

void PostgresReaders::give(ConnectionHandle conn)
{
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK || PQtransactionStatus(conn.get()) != PQTRANS_IDLE)
        return;
    std::lock_guard lock(m_idle->mutex);
    if (m_idle->connections.size() < 4)
        m_idle->connections.push_back(std::move(conn));
}

std::optional<PostgresKeyedPlan> postgresKeyedPlan(PGconn *conn, const QByteArray &sql, int timeoutMs)
{
    QString table, rest;
    if (!plainRead(QString::fromUtf8(sql), table, rest))
        return std::nullopt;
    PostgresKeyedPlan plan;
    if (!described(conn, sql, timeoutMs, &plan.described)) {
        // The ordinary road says why.
        return std::nullopt;
    }
    const PGresult *d = plan.described.get();
    const int n = PQnfields(d);
    if (n == 0 || PQftable(d, 0) == InvalidOid)
        return std::nullopt;
    for (int i = 0; i < n; ++i) {
        if (PQftable(d, i) != PQftable(d, 0))
            return std::nullopt;
    }
    // A table or a partitioned one, without children a primary key leaves
    // unchecked, whose key is one column; every column in the result.
    const QByteArray oid = QByteArray::number(PQftable(d, 0));
    const ResultHandle key = run(conn,
                                 "SELECT quote_ident(a.attname), a.attnum, "
                                 "(SELECT count(*) FROM pg_attribute x WHERE x.attrelid = c.oid AND x.attnum > 0 "
                                 "AND NOT x.attisdropped) "
                                 "FROM pg_class c JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                                 "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = i.indkey[0] "
                                 "WHERE c.oid = $1::oid AND i.indnatts = 1 "
                                 "AND (c.relkind = 'p' OR (c.relkind = 'r' AND NOT c.relhassubclass))",
                                 {oid.constData()}, timeoutMs);
    if (!key || PQresultStatus(key.get()) != PGRES_TUPLES_OK || PQntuples(key.get()) != 1
        || QByteArray(PQgetvalue(key.get(), 0, 2)).toInt() != n)
        return std::nullopt;
    const QByteArray column(PQgetvalue(key.get(), 0, 0));
    const int attnum = QByteArray(PQgetvalue(key.get(), 0, 1)).toInt();
    plan.keyColumn = -1;
    for (int i = 0; i < n; ++i) {
        if (PQftablecol(d, i) == attnum)
            plan.keyColumn = i;
    }
    if (plan.keyColumn < 0)
        return std::nullopt;
    // A comment may end the text, hence the new lines.
    const QByteArray from = " FROM " + table.toUtf8() + rest.toUtf8();
    const QByteArray keys = "SELECT " + column + from;
    plan.rowsSql = "SELECT * FROM " + table.toUtf8() + " WHERE " + column + " = ANY ($1)";
    if (!described(conn, keys, timeoutMs) || !described(conn, plan.rowsSql, timeoutMs))
        return std::nullopt;
    plan.headSql = "SELECT *" + from + "\nLIMIT " + QByteArray::number(headRows);
    plan.keysSql = "COPY (" + keys + "\n) TO STDOUT";
    return plan;
}

std::unique_ptr<KeyedResult> openPostgresKeyed(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan,
                                               std::vector<ColumnInfo> columns, int timeoutMs)
{
    return std::make_unique<PostgresKeyedResult>(std::move(readers), std::move(plan), std::move(columns), timeoutMs);
}

} // namespace db
