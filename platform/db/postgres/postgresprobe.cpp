// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresprobe.h"

#include "db/sqltext.h"
#include "postgresengine.h"
#include "postgreskeyedplan.h"

#include <QRegularExpression>

#include <functional>
#include <mutex>

namespace db {

namespace {

// Composes the statements that read the first or last rows of a LIKE filter in two steps, without
// sending them. postgresProbe checks the texts against the catalog's facts and gives the pieces of
// the first step; postgresTurnedRound makes the variant for the other end. Once the caller has run
// the probe, postgresBoundedHead turns its values into bounds for the statement that reads whole
// rows. The hook is the one state shared between threads, and this mutex guards it.
std::mutex hookMutex;
std::function<void(const char *, const char *)> probeHook;

// A name as the catalog spells it.
QString catalogName(const QString &written)
{
    return written.startsWith(QLatin1Char('"')) ? sqltext::unquoted(written) : written.toLower();
}

} // namespace

void setPostgresProbeHook(std::function<void(const char *probeSql, const char *headSql)> hook)
{
    std::lock_guard lock(hookMutex);
    probeHook = std::move(hook);
}

void callPostgresProbeHook(const QByteArray &probeSql, const QByteArray &headSql)
{
    // The hook is copied under the lock and called outside it, so that it may itself set another
    // hook without deadlock. A hook just replaced can therefore still be running.
    std::function<void(const char *, const char *)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = probeHook;
    }
    if (hook)
        hook(probeSql.constData(), headSql.constData());
}

std::optional<PostgresProbe> postgresProbe(const QByteArray &table, const QString &written, const QString &sent,
                                           const ProbeColumns &columns)
{
    // Only the window's own filter: a LIKE on the column the order starts with.
    static const QRegularExpression filter(
        QStringLiteral(R"(^\s*where\s+("x*"|[A-Za-z_][A-Za-z0-9_]*)\s+like\s+'[ ]*'\s+escape\s+''\s+order\s+by\s)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression term(
        QStringLiteral(R"(^("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*)(?:\s+collate\s+("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!columns.visible)
        return std::nullopt;
    // The match runs on codeOnly's text but its offsets are applied to written below, so both must
    // have the same length. As ORDER BY must follow the ESCAPE clause directly, a filter with a
    // second condition gets no probe.
    const QRegularExpressionMatch m = filter.match(sqltext::codeOnly(written, sqltext::Dialect::Postgres));
    if (!m.hasMatch())
        return std::nullopt;
    const QString column = written.mid(m.capturedStart(1), m.capturedLength(1));
    const std::optional<ReversedOrder> order = postgresReversedOrder(sent);
    if (!order)
        return std::nullopt;
    const QRegularExpressionMatch t = term.match(order->firstExpression);
    // The comparison is by exact spelling: a filter on Nom with an order on nom gets no probe.
    if (!t.hasMatch() || t.captured(1) != column)
        return std::nullopt;
    // The index must compare as the order does.
    const QString name = catalogName(column);
    // A COLLATE in the order wins over the column's own collation. An index under another
    // collation sorts differently and could not give the rows in this order.
    const QString collation = t.hasCaptured(2) ? catalogName(t.captured(2)) : columns.collation.value(name);
    if (collation.isEmpty() || !columns.indexed.value(name).contains(collation))
        return std::nullopt;
    PostgresProbe probe;
    const QByteArray before = order->before.toUtf8();
    probe.order = order->order.toUtf8();
    probe.sql = "SELECT " + column.toUtf8() + " FROM " + table + before + " ORDER BY " + order->firstItem.toUtf8()
        + "\nLIMIT " + QByteArray::number(postgresHeadRows);
    probe.select = "SELECT * FROM " + table + before;
    probe.column = order->firstExpression.toUtf8();
    probe.descending = order->firstDescending;
    return probe;
}

PostgresProbe postgresTurnedRound(const PostgresProbe &probe, const ReversedOrder &order)
{
    PostgresProbe turned = probe;
    const qsizetype limit = probe.sql.lastIndexOf("\nLIMIT ");
    // Searched backwards from the limit, so that the same words inside the filter's pattern are
    // not taken for the clause.
    const qsizetype by = probe.sql.lastIndexOf(" ORDER BY ", limit);
    turned.sql = probe.sql.left(by) + " ORDER BY " + order.firstReversed.toUtf8() + probe.sql.mid(limit);
    turned.order = "ORDER BY " + order.reversed.toUtf8();
    turned.descending = !probe.descending;
    return turned;
}

QByteArray postgresBoundedHead(const PostgresProbe &probe, const PGresult *found, int rows, int &settingsBefore)
{
    const QByteArray limit = "\nLIMIT " + QByteArray::number(postgresHeadRows);
    settingsBefore = 0;
    // No value found means no row to read. AND false still gives an empty result with the table's
    // columns, and no settings are sent around it.
    if (rows == 0)
        return probe.select + "\nAND false\n" + probe.order + limit;
    auto literal = [found](int row) {
        return sqltext::quoteLiteral(QString::fromUtf8(PQgetvalue(found, row, 0), PQgetlength(found, row, 0))).toUtf8();
    };
    // The values come in the order's direction: the least first when it rises.
    const QByteArray least = literal(probe.descending ? rows - 1 : 0);
    const QByteArray greatest = literal(probe.descending ? 0 : rows - 1);
    // Must equal the number of SET LOCAL commands on each side of the SELECT, since the caller
    // counts answers by it to find the rows.
    settingsBefore = 2;
    return "SET LOCAL enable_sort = off;\nSET LOCAL enable_bitmapscan = off;\n" + probe.select + "\nAND " + probe.column
        + " >= " + least + " AND " + probe.column + " <= " + greatest + "\n" + probe.order + limit
        + ";\nSET LOCAL enable_sort TO DEFAULT;\nSET LOCAL enable_bitmapscan TO DEFAULT";
}

} // namespace db
