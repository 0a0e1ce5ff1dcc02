// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgreskeyed.h"

#include "postgreslisting.h"

#include "db/exceptions.h"
#include "postgresconnection.h"
#include "postgreswait.h"

#include <QElapsedTimer>
#include <QHash>

#include <poll.h>
#include <string>

namespace db {

namespace {

using pg::ConnectionHandle;
using pg::ResultHandle;

// Rows asked of the server at once: about a screenful.
constexpr int rowsPerRead = 64;
constexpr int headRows = postgresHeadRows;
// Keys that come no faster than this are a wait worth handing to the hook.
constexpr int quietMs = 50;

class PostgresKeyedResult : public KeyedResult
{
public:
    PostgresKeyedResult(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan, std::vector<ColumnInfo> columns,
                        int timeoutMs)
        : m_readers(std::move(readers)), m_rowsSql(plan.rowsSql), m_keyColumn(plan.keyColumn),
          m_columns(std::move(columns)), m_timeoutMs(timeoutMs),
          m_listing(std::make_shared<PostgresListing>(m_readers.get(), plan, timeoutMs))
    {
    }

    // The listing stops on its own: a gesture does not wait for it.
    ~PostgresKeyedResult() override
    {
        m_batch.reset();
        if (m_lookup)
            m_readers->give(std::move(m_lookup));
        m_readers->retire(std::move(m_listing));
    }

    int columnCount() const override { return int(m_columns.size()); }
    ColumnInfo column(int i) const override { return m_columns[size_t(i)]; }

    qint64 waitKeys(qint64 wanted, int waitMs) override
    {
        return m_listing->waitPositions(wanted, waitMs, m_complete);
    }

    bool complete() const override { return m_complete; }
    // A small result's rows are read whole in the listing's snapshot.
    bool keepsSmallResult() const override { return true; }

    Read readRow(qint64 index, RowBuilder &row, bool wait) override
    {
        if (index < headRows && !m_head) {
            // The place may be counted before the first rows come: they are
            // read in the snapshot, not by key.
            if (!m_listing->waitListed(index, wait))
                return Read::Busy;
            m_head = m_listing->head();
            m_headCount = m_head ? PQntuples(m_head) : 0;
        }
        if (index < m_headCount) {
            addRow(row, m_head, int(index));
            return Read::Found;
        }
        if (!m_tail)
            m_tail = m_listing->tail(m_tailFirst);
        if (m_tail && index >= m_tailFirst) {
            // The last rows come in the order turned round.
            addRow(row, m_tail, int(m_tailFirst + PQntuples(m_tail) - 1 - index));
            return Read::Found;
        }
        if (!m_batch || index < m_batchFirst || index >= m_batchFirst + qint64(m_batchRows.size())) {
            if (!m_listing->waitListed(index, wait))
                return Read::Busy;
            int r = -1;
            if (const PGresult *whole = m_listing->wholeRow(index, r)) {
                if (r < 0)
                    return Read::Gone;
                addRow(row, whole, r);
                return Read::Found;
            }
            switch (readBatch(index, wait)) {
            case Batch::Read:
                break;
            case Batch::Busy:
                return Read::Busy;
            case Batch::Unlisted:
                return Read::Gone;
            }
        }
        const int r = m_batchRows[size_t(index - m_batchFirst)];
        if (r < 0)
            return Read::Gone;
        addRow(row, m_batch.get(), r);
        return Read::Found;
    }

private:
    void addRow(RowBuilder &row, const PGresult *res, int r) const
    {
        for (int c = 0; c < int(m_columns.size()); ++c)
            postgresAddCell(row, res, r, c, m_columns[size_t(c)].type);
    }

    // The rows of the listed keys from index on, in one statement outside
    // any transaction; a key the table no longer has is a row gone, and so
    // is a place the list never reached.
    enum class Batch { Read, Busy, Unlisted };
    Batch readBatch(qint64 index, bool wait)
    {
        const std::vector<std::string> keys = m_listing->keys(index, rowsPerRead);
        if (keys.empty())
            return Batch::Unlisted;
        const QByteArray array = postgresKeyArray(keys);
        if (!m_lookup)
            m_lookup = m_readers->take();
        PGconn *conn = m_lookup.get();
        const char *values[] = {array.constData()};
        const bool sent = PQsendQueryParams(conn, m_rowsSql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
        if (sent && !wait && !answersSoon(conn))
            return Batch::Busy;
        ResultHandle res = pg::awaitResult(conn, sent, m_timeoutMs);
        if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
            const QString message = postgresResultMessage(conn, res.get());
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
        return Batch::Read;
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

    std::shared_ptr<PostgresReaders> m_readers;
    QByteArray m_rowsSql;
    int m_keyColumn;
    std::vector<ColumnInfo> m_columns;
    int m_timeoutMs;
    std::shared_ptr<PostgresListing> m_listing;

    const PGresult *m_head = nullptr; // the listing's, once it has them
    int m_headCount = 0;
    const PGresult *m_tail = nullptr;
    qint64 m_tailFirst = -1;
    ConnectionHandle m_lookup;
    ResultHandle m_batch;
    qint64 m_batchFirst = 0;
    std::vector<int> m_batchRows; // row of m_batch for each key from m_batchFirst, -1: gone
    bool m_complete = false;
};

} // namespace

std::unique_ptr<KeyedResult> openPostgresKeyed(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan,
                                               std::vector<ColumnInfo> columns, int timeoutMs)
{
    return std::make_unique<PostgresKeyedResult>(std::move(readers), std::move(plan), std::move(columns), timeoutMs);
}

} // namespace db
