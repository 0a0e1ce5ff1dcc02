// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "postgreshandles.h"

#include <memory>
#include <optional>
#include <vector>

namespace db {

// Connections of their own for reading results by key, made with the
// engine's settings and kept idle, outside any transaction, for the next
// result. Shared by the engine and its results; any thread may take one.
class PostgresReaders
{
public:
    explicit PostgresReaders(ConnectionSettings settings);
    ~PostgresReaders();
    // An idle connection, or a new one; raises EOleException when the
    // server cannot be reached.
    pg::ConnectionHandle take();
    // Kept only when sound and outside a transaction.
    void give(pg::ConnectionHandle conn);
    // Starts making count connections on threads of their own, so that the
    // first results need not wait for them one after the other.
    void prepare(int count);

private:
    struct Idle;
    ConnectionSettings m_settings;
    std::unique_ptr<Idle> m_idle;
};

// How a plain read of one table with a one-column primary key is read by
// key: in one read-only transaction, the first screen's rows, then the
// other keys by COPY; later rows by "key = ANY($1)".
struct PostgresKeyedPlan {
    QByteArray headSql;
    QByteArray keysSql;
    QByteArray rowsSql;
    int keyColumn = 0; // in the rows read
    pg::ResultHandle described; // the statement's own columns
};

// The plan for sql as the server reads it (names and LIKE already
// rewritten), asked of conn; nothing when sql is not such a read. Raises
// EOleException when the server refuses sql.
std::optional<PostgresKeyedPlan> postgresKeyedPlan(PGconn *conn, const QByteArray &sql, int timeoutMs);

// Lists the keys on a thread of its own, reads rows on the caller's.
std::unique_ptr<KeyedResult> openPostgresKeyed(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan,
                                               std::vector<ColumnInfo> columns, int timeoutMs);

} // namespace db
