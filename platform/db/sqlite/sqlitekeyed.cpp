// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeyed.h"

#include "db/exceptions.h"
#include "db/sqltext.h"
#include "sqlitecells.h"
#include "sqlitekeyedresult.h"
#include "sqlitelike.h"

#include <QRegularExpression>

namespace db {

namespace {

// "SELECT * FROM table ..." with nothing that makes a row other than one
// row of that table, or "SELECT table.* FROM ..." (joins allowed: every
// result row is still one row of that table, found by its rowid). Gives the
// table, as written, and the statement that lists the rows' rowids.
bool plainRead(const QString &sql, QString &table, QString &keySql)
{
    static const QString name = QStringLiteral(R"(("(?:[^"]|"")+"|\[[^\]]+\]|`[^`]+`|[A-Za-z_][A-Za-z0-9_$]*))");
    static const QRegularExpression star(QStringLiteral(R"(^\s*select\s+\*\s+from\s+)") + name + QStringLiteral(R"((\s.*)?$)"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression qualified(QStringLiteral(R"(^\s*select\s+)") + name
                                                  + QStringLiteral(R"(\s*\.\s*\*\s+(from\s.*)$)"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression grouping(QStringLiteral(R"(\b(union|intersect|except|group|having|window|distinct)\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression joining(QStringLiteral(R"(\bjoin\b|,)"), QRegularExpression::CaseInsensitiveOption);
    // The words of a filter's text, a quoted name or a comment are not the
    // statement's: the checks read the code alone, the parts come from sql.
    const QString code = sqltext::codeOnly(sql, sqltext::Dialect::Sqlite);
    auto part = [&sql](const QRegularExpressionMatch &m, int n) {
        return m.hasCaptured(n) ? sql.mid(m.capturedStart(n), m.capturedLength(n)) : QString();
    };
    if (grouping.match(code).hasMatch())
        return false;
    QRegularExpressionMatch m = star.match(code);
    if (m.hasMatch()) {
        if (joining.match(m.captured(2)).hasMatch())
            return false;
        table = part(m, 1);
        keySql = QStringLiteral("SELECT rowid FROM %1%2").arg(table, part(m, 2));
        return true;
    }
    m = qualified.match(code);
    if (!m.hasMatch())
        return false;
    table = part(m, 1);
    keySql = QStringLiteral("SELECT %1.rowid %2").arg(table, part(m, 2));
    return true;
}

// A read in French order (SqliteFrenchOrder::statementFor) walks the keys'
// index and joins each entry to its row. When nothing but the keys decides
// which rows and in what order, their row ids are listed from that index
// alone: ten times faster than a lookup of the table per row, and the file
// is held for that much less. Empty when the statement is not one of these.
QString keysAlone(const QString &keySql, const QString &table)
{
    static const QRegularExpression joined(QStringLiteral(
        R"(^SELECT \S+\.rowid FROM (\S+ AS tembrel_k) CROSS JOIN (\S+) ON \S+\.rowid = tembrel_k\.tembrel_rid)"
        R"(( WHERE tembrel_k\.tembrel_text LIKE '(?:[^']|'')*')"
        R"((?: AND tembrel_k\.tembrel_key >= X'[0-9A-Fa-f]*' AND tembrel_k\.tembrel_key < X'[0-9A-Fa-f]*')?)?)"
        R"(( ORDER BY tembrel_k\.tembrel_key(?: DESC)?, tembrel_k\.tembrel_text(?: DESC)?, tembrel_k\.tembrel_rid(?: DESC)?)$)"));
    const QRegularExpressionMatch m = joined.match(keySql);
    if (!m.hasMatch() || m.captured(2) != table)
        return {};
    return QStringLiteral("SELECT tembrel_k.tembrel_rid FROM %1%2%3").arg(m.captured(1), m.captured(3), m.captured(4));
}

// The keys' statement in the order turned round: each of its terms, the
// last one unique, the other way.
QString turnedRound(const QString &alone)
{
    static const QRegularExpression order(QStringLiteral(
        R"( ORDER BY tembrel_k\.tembrel_key( DESC)?, tembrel_k\.tembrel_text( DESC)?, tembrel_k\.tembrel_rid( DESC)?$)"));
    const QRegularExpressionMatch m = order.match(alone);
    if (!m.hasMatch())
        return {};
    auto other = [&](int term) { return m.captured(term).isEmpty() ? QStringLiteral(" DESC") : QString(); };
    return alone.left(m.capturedStart()) + QStringLiteral(" ORDER BY tembrel_k.tembrel_key%1, tembrel_k.tembrel_text%2, tembrel_k.tembrel_rid%3")
                                               .arg(other(1), other(2), other(3));
}

} // namespace

QString sqliteCountStatement(const QString &sql)
{
    QString inner = sql.trimmed();
    while (inner.endsWith(QLatin1Char(';')))
        inner = inner.chopped(1).trimmed();
    return QStringLiteral("SELECT count(*) FROM (\n%1\n)").arg(inner);
}

std::unique_ptr<KeyedResult> prepareSqliteKeyed(const QString &sql, DatabaseHandle &keys, DatabaseHandle &lookup,
                                                GiveBack giveBack, std::shared_ptr<sqlitefile::FileState> state,
                                                int timeoutMs, KeyedSnapshot snapshot, std::function<void()> released,
                                                const QString &withoutKeys)
{
    QString table, keySql;
    const bool held = snapshot == KeyedSnapshot::Held;
    if (!keys || (!lookup && !held) || !plainRead(sql, table, keySql))
        return nullptr;
    sqlite3 *rows = held ? keys.get() : lookup.get();
    try {
        selectLike(rows, sql, {});
        selectLike(keys.get(), sql, {});
    } catch (const EOleException &) {
        return nullptr;
    }
    // The statement as written tells its columns; a view or a table without
    // row ids refuses the other two.
    StatementHandle original = compileSqlite(rows, sql);
    const QString alone = keysAlone(keySql, table);
    StatementHandle keyStmt = alone.isEmpty() ? nullptr : compileSqlite(keys.get(), alone);
    const QString reversed = keyStmt ? turnedRound(alone) : QString();
    StatementHandle tailStmt = reversed.isEmpty() ? nullptr : compileSqlite(keys.get(), reversed);
    // Without its order the count is SQLite's own count of the keys' table (13 ms for 1,000,000, 80 with it).
    const QString unordered = alone.left(alone.lastIndexOf(QLatin1String(" ORDER BY ")));
    StatementHandle placesStmt = tailStmt ? compileSqlite(keys.get(), sqliteCountStatement(unordered)) : nullptr;
    if (!placesStmt)
        tailStmt.reset();
    if (!keyStmt) {
        keyStmt = compileSqlite(keys.get(), keySql); // a condition names the table's own columns
        // In no order, the keys have no last ones to list first; they are
        // still counted in the listing's read, in SQLite's own count.
        static const QRegularExpression ordered(QStringLiteral(R"(\b(order|limit)\b)"), QRegularExpression::CaseInsensitiveOption);
        if (keyStmt && !ordered.match(sqltext::codeOnly(keySql, sqltext::Dialect::Sqlite)).hasMatch())
            placesStmt = compileSqlite(keys.get(), sqliteCountStatement(keySql));
    }
    // The whole table in no order: SQLite counts it from its b-tree, a few
    // ms for 1,000,000 rows, so the start-up count need not wait for 10,000
    // keys. Not where the rows share the keys' connection: the first
    // screen's reads would wait for the count.
    const QString wholeTable = QStringLiteral("SELECT rowid FROM ") + table;
    const bool countFirst = !held && placesStmt && !tailStmt && keySql.startsWith(wholeTable)
                            && keySql.mid(wholeTable.size()).remove(QLatin1Char(';')).trimmed().isEmpty();
    const QString byRowid = QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(table);
    StatementHandle row = compileSqlite(rows, byRowid);
    StatementHandle whole = compileSqlite(keys.get(), byRowid);
    if (!original || !keyStmt || !row || !whole || !sqlite3_stmt_readonly(original.get())
        || sqlite3_column_count(original.get()) != sqlite3_column_count(row.get())
        || sqlite3_column_count(keyStmt.get()) != 1)
        return nullptr;
    // A view answers "rowid" too, with nothing behind it: every column must
    // come from the table named, and that must be a table.
    QString name = table;
    if (name.size() >= 2 && QStringLiteral("\"[`").contains(name.front())) {
        name = name.mid(1, name.size() - 2);
        if (table.front() == QLatin1Char('"'))
            name.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    if (sqlite3_table_column_metadata(rows, nullptr, name.toUtf8().constData(), nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return nullptr;
    std::vector<ColumnInfo> columns;
    for (int c = 0; c < sqlite3_column_count(original.get()); ++c) {
        columns.push_back(sqliteColumn(original.get(), c));
        if (sqliteColumn(row.get(), c).name != columns.back().name
            || columns.back().table.compare(name, Qt::CaseInsensitive) != 0)
            return nullptr;
    }
    original.reset();
    SqliteKeyedParts parts;
    parts.keys = std::move(keys);
    parts.keyStmt = std::move(keyStmt);
    parts.whole = std::move(whole);
    if (!held)
        parts.lookup = std::move(lookup);
    parts.lookupStmt = std::move(row);
    parts.tailStmt = std::move(tailStmt);
    parts.placesStmt = std::move(placesStmt);
    parts.countFirst = countFirst;
    parts.columns = std::move(columns);
    if (held)
        parts.countSql = sqliteCountStatement(sql);
    parts.giveBack = std::move(giveBack);
    parts.state = std::move(state);
    parts.snapshot = snapshot;
    parts.timeoutMs = timeoutMs;
    parts.released = std::move(released);
    parts.withoutKeys = withoutKeys;
    return makeSqliteKeyedResult(std::move(parts));
}

} // namespace db
