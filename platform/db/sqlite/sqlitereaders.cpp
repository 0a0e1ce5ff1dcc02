// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitereaders.h"

#include "sqliteorder.h"
#include "sqlitestatement.h"

namespace db {

using sqlitefile::FileState;
using sqlitefile::raise;
using sqlitestatement::prepareOne;
using sqlitestatement::run;

ReaderPool::ReaderPool(QByteArray path, int timeoutMs, const SqliteFrenchOrder &order)
    : m_path(std::move(path)), m_timeoutMs(timeoutMs), m_order(order)
{
}

DatabaseHandle ReaderPool::take()
{
    if (!m_idle.empty()) {
        DatabaseHandle db = std::move(m_idle.back());
        m_idle.pop_back();
        m_order.readerReady(db.get());
        return db;
    }
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(m_path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, m_timeoutMs);
    sqlitestatement::tune(raw);
    installFrenchCollation(raw);
    m_order.readerReady(raw);
    return db;
}

void ReaderPool::give(DatabaseHandle db)
{
    if (!db)
        return;
    if (!sqlite3_get_autocommit(db.get()))
        sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (m_idle.size() < 4)
        m_idle.push_back(std::move(db));
}

GiveBack ReaderPool::giver()
{
    return [self = shared_from_this()](DatabaseHandle db) { self->give(std::move(db)); };
}

std::function<void()> ReaderPool::snapshotEnded()
{
    return [self = shared_from_this()] {
        if (self->m_snapshotEnded)
            self->m_snapshotEnded();
    };
}

namespace {

// A statement on a connection of its own inside a read transaction: in WAL
// mode it reads the file as it was at its first step, while this program and
// others go on writing through their own connections.
class SqliteSnapshot : public Snapshot
{
public:
    SqliteSnapshot(std::shared_ptr<ReaderPool> pool, DatabaseHandle db, StatementHandle stmt, QString sql,
                   std::shared_ptr<FileState> state)
        : m_rows(std::make_unique<SqliteStatement>(db.get(), std::move(stmt), state)), m_pool(std::move(pool)),
          m_conn(std::move(db)), m_sql(std::move(sql)), m_state(std::move(state))
    {
    }

    ~SqliteSnapshot() override
    {
        m_rows.reset();
        m_count.reset();
        if (m_conn) {
            run(m_conn.get(), "COMMIT");
            m_pool->give(std::move(m_conn));
        }
    }

    // A spent snapshot has no rows left and raises nothing.
    int columnCount() const override { return m_rows ? m_rows->columnCount() : 0; }
    ColumnInfo column(int i) const override { return m_rows->column(i); }
    bool step() override { return m_rows && m_rows->step(); }
    Variant value(int col) const override { return m_rows->value(col); }
    void readRow(RowBuilder &row) const override { m_rows->readRow(row); }

    std::unique_ptr<KeyedResult> releaseSnapshot() override
    {
        if (!m_conn)
            return nullptr;
        DatabaseHandle lookup = m_pool->take();
        // The transaction stays open: the keys are listed in it.
        std::unique_ptr<KeyedResult> keyed = prepareSqliteKeyed(m_sql, m_conn, lookup, m_pool->giver(), m_state,
                                                                m_pool->timeoutMs(), KeyedSnapshot::Listing);
        m_pool->give(std::move(lookup));
        if (keyed)
            m_rows.reset();
        return keyed;
    }

    qint64 countRows() override
    {
        // The same transaction, so the same snapshot as the rows stepped.
        const QByteArray sql = sqliteCountStatement(m_sql).toUtf8();
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(m_conn.get(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            return countByStepping();
        }
        m_count.reset(raw);
        const int rc = sqlite3_step(raw);
        if (rc != SQLITE_ROW)
            raise(m_conn.get());
        const qint64 n = sqlite3_column_int64(raw, 0);
        m_count.reset();
        return n;
    }

private:
    // A read no subquery can hold (a PRAGMA): a second copy of it stepped
    // to its end, in the same snapshot.
    qint64 countByStepping()
    {
        SqliteStatement copy(m_conn.get(), prepareOne(m_conn.get(), m_sql, m_state.get()), m_state);
        qint64 n = 0;
        while (copy.step())
            ++n;
        return n;
    }

    std::unique_ptr<SqliteStatement> m_rows; // null once spent
    std::shared_ptr<ReaderPool> m_pool;
    DatabaseHandle m_conn;
    QString m_sql;
    std::shared_ptr<FileState> m_state;
    StatementHandle m_count;
};

} // namespace

std::unique_ptr<Snapshot> makeSqliteSnapshot(std::shared_ptr<ReaderPool> pool, DatabaseHandle db,
                                             StatementHandle stmt, QString sql, std::shared_ptr<FileState> state)
{
    return std::make_unique<SqliteSnapshot>(std::move(pool), std::move(db), std::move(stmt), std::move(sql),
                                            std::move(state));
}

} // namespace db
