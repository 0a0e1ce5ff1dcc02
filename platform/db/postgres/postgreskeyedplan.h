// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"
#include "postgresprobe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace db {

// How a plain read of one table with a one-column primary key is read by
// key: in one read-only transaction, the first rows, then every key by
// COPY; meanwhile, in the same snapshot on a second connection, the count
// and the last rows (by the order turned round, when it can be); later rows
// come by "key = ANY($1)".
struct PostgresKeyedPlan {
    QByteArray headSql;
    QByteArray tailSql; // empty when the order cannot be turned round
    bool filtered = false; // a WHERE before the order: the last rows asked by a scan as well
    QByteArray countSql;
    QByteArray keysSql;
    QByteArray rowsSql;
    QByteArray lockSql; // the table's share lock, taken before the snapshot
    std::optional<PostgresProbe> probe; // the first rows found in the order's index first
    std::optional<PostgresProbe> tailProbe; // the same for the last rows, from the index's other end
    int keyColumn = 0;     // in the rows read
    pg::ResultHandle described; // the statement's own columns
    QString table;         // as the catalog spells it
    QStringList origins;   // the base column of each column
};

// Rows read with the keys at each end of a result.
constexpr int postgresHeadRows = 128;

// The plan for sql as the server reads it (names and LIKE already
// rewritten), asked of conn in one round trip that waits for another
// session's lock as sql would; nothing when sql is not such a read or the
// server refuses it. Raises EAbort when the user gives up the wait.
// tableQueryFor is the server process for which the catalog's query is
// prepared already, and becomes conn's.
std::optional<PostgresKeyedPlan> postgresKeyedPlan(PGconn *conn, const QByteArray &sql, int timeoutMs, int &tableQueryFor);

// A failed statement's message in French, as the engine says its own.
QString postgresResultMessage(PGconn *conn, const PGresult *res);

// The ORDER BY of a plain read turned round (ASC and DESC, NULLS FIRST and
// LAST swapped), and the text before it; nothing when it has none or it
// cannot be turned round (USING, a comment inside).
struct ReversedOrder {
    QString before;
    QString reversed;
    bool filtered = false; // the text before it has a WHERE of its own
    QString order;           // "ORDER BY …" as written
    QString firstItem;       // its first term as written, direction and all
    QString firstExpression; // that term's expression alone
    bool firstDescending = false;
    QString firstReversed;   // that term turned round
};
std::optional<ReversedOrder> postgresReversedOrder(const QString &rest);

} // namespace db
