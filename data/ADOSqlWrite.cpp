// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"

#include "db/adoconnection.h"
#include "db/engine.h"
#include "db/exceptions.h"

#include <cmath>
#include <limits>

namespace {
// Rows of a SELECT read on the connection itself, so that inside a
// transaction they include its own writes.
QList<RowValues> readRows(db::Engine &engine, const QString &sql)
{
    QList<RowValues> rows;
    auto stmt = engine.prepare(sql);
    while (stmt->step()) {
        RowValues row;
        for (int c = 0; c < stmt->columnCount(); ++c)
            row << stmt->value(c);
        rows << row;
    }
    return rows;
}

QString rowsWithKey(const QString &table, const QString &keyColumn, const QString &key, const QStringList &columns)
{
    QString keyValue;
    SqlValue(key, 2, keyValue, keyColumn);
    return QStringLiteral("SELECT ") + (columns.isEmpty() ? keyColumn : columns.join(QLatin1Char(',')))
           + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ") + keyValue;
}

// Runs the statement and reads the row back; commits only when the key is on exactly one row.
KeyedWriteResult writeAndReadBack(TADOConnection *connection, db::WriteTransaction &transaction,
                                  const QString &statement, const QString &select)
{
    KeyedWriteResult result;
    if (!ExecuteSql(connection, statement, &result.error))
        return result;
    const QList<RowValues> after = readRows(connection->engine(), select);
    if (after.size() != 1) {
        result.outcome = KeyedWrite::NotKept;
        return result;
    }
    transaction.commit();
    result.outcome = KeyedWrite::Written;
    result.row = after.first();
    return result;
}

template<typename Write>
KeyedWriteResult refusedOnError(Write &&write)
{
    try {
        return write();
    } catch (const EOleException &e) {
        KeyedWriteResult result;
        result.error = e.message();
        return result;
    }
}
} // namespace

std::optional<qint64> WholeNumber(const Variant &value)
{
    switch (value.type()) {
    case Variant::ShortInt:
    case Variant::Integer:
    case Variant::Int64:
        return value.toInt64();
    case Variant::Double: {
        const double d = value.toDouble();
        // 2^63 itself is the first double past the range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
        return std::nullopt;
    }
    case Variant::String: {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> LargestWholeNumber(TADOConnection *connection, const QString &statement)
{
    std::optional<qint64> largest;
    for (const RowValues &row : readRows(connection->engine(), statement)) {
        const std::optional<qint64> n = row.isEmpty() ? std::nullopt : WholeNumber(row.first());
        if (n && (!largest || *n > *largest))
            largest = n;
    }
    return largest;
}

KeyedWriteResult InsertKeyedRow(TADOConnection *connection, const QString &statement, const QString &table,
                                const QString &keyColumn, const QString &key, const QStringList &columns)
{
    const QString select = rowsWithKey(table, keyColumn, key, columns);
    return refusedOnError([&] {
        db::Engine &engine = connection->engine();
        db::WriteTransaction transaction(engine, table);
        // Another form or program may have taken the number since it was proposed.
        if (!readRows(engine, select).isEmpty())
            return KeyedWriteResult{KeyedWrite::KeyTaken, {}, {}};
        return writeAndReadBack(connection, transaction, statement, select);
    });
}

KeyedWriteResult UpdateKeyedRow(TADOConnection *connection, const QString &statement, const QString &table,
                                const QString &keyColumn, const QString &key, const QStringList &columns,
                                const RowValues &expected)
{
    const QString select = rowsWithKey(table, keyColumn, key, columns);
    return refusedOnError([&] {
        db::Engine &engine = connection->engine();
        db::WriteTransaction transaction(engine, table);
        const QList<RowValues> before = readRows(engine, select);
        if (before.isEmpty())
            return KeyedWriteResult{KeyedWrite::Missing, {}, {}};
        // Keyed on the number alone, the statement would change every row that bears it.
        if (before.size() > 1)
            return KeyedWriteResult{KeyedWrite::Several, {}, {}};
        // Deleted and the number given to someone else, or changed by another user.
        if (before.first() != expected)
            return KeyedWriteResult{KeyedWrite::Changed, before.first(), {}};
        return writeAndReadBack(connection, transaction, statement, select);
    });
}
