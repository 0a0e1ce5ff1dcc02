// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace db {

// The window's own filter and order on one indexed column
// ("WHERE c LIKE '…' ORDER BY c …"): the first rows' values of that column
// are found first by the index alone, which the server reads without the
// table's rows when its pages are all visible, and the first rows are then
// read within those values only. Same filter, same order, same limit, so
// the same rows: every one of them lies between the first and the last
// value found, and a LIKE never keeps a NULL.
struct PostgresProbe {
    QByteArray sql;     // the order's first column alone, same filter, same limit
    QByteArray select;  // "SELECT * FROM t WHERE …", without the order
    QByteArray column;  // the order's first term as it compares, its collation included
    QByteArray order;   // " ORDER BY …" as the statement has it
    bool descending = false;
};

// What the catalog says of the table's columns for a probe.
struct ProbeColumns {
    QHash<QString, QString> collation;   // each column's own, by name
    QHash<QString, QStringList> indexed; // the collations of plain indexes that lead with it
    bool visible = false;                // most of the table's pages still marked all-visible
};

// The probe for a read of table whose text after it is written (as the
// window composed it) and sent (as it goes to the server); nothing when
// the filter or order is of another shape, or no index serves them.
std::optional<PostgresProbe> postgresProbe(const QByteArray &table, const QString &written, const QString &sent,
                                           const ProbeColumns &columns);

struct ReversedOrder;
// The same probe for the last rows: the order turned round.
PostgresProbe postgresTurnedRound(const PostgresProbe &probe, const ReversedOrder &order);

// The first rows' statement within the values found (the probe's answer,
// in its order), an ordered walk of the index forced for it alone: the
// planner, misled by the filter's estimate, would otherwise fetch every
// row between the bounds and sort them. Sent as is; its answers are
// settingsBefore commands, the rows, then as many commands again.
QByteArray postgresBoundedHead(const PostgresProbe &probe, const PGresult *found, int rows, int &settingsBefore);

// What setPostgresProbeHook gives, called on the listing's thread.
void callPostgresProbeHook(const QByteArray &probeSql, const QByteArray &headSql);

} // namespace db
