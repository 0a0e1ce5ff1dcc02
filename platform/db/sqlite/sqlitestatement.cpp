// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitestatement.h"

#include "db/exceptions.h"
#include "sqlitecells.h"

namespace db {

using sqlitefile::FileState;
using sqlitefile::raise;

namespace {

QString text(const unsigned char *s, int bytes)
{
    // The byte count is passed along, so text with a zero character inside is kept whole instead
    // of ending there.
    return QString::fromUtf8(reinterpret_cast<const char *>(s), bytes);
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3 *db, StatementHandle stmt, std::shared_ptr<FileState> state)
    : m_db(db), m_stmt(std::move(stmt)), m_state(std::move(state))
{
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt.get());
}

ColumnInfo SqliteStatement::column(int i) const
{
    return sqliteColumn(m_stmt.get(), i);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt.get());
    // Comes before the result is looked at, so a wait is settled on a row, on the end and on an
    // error alike.
    if (m_state)
        m_state->locks().settle(m_db);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Every other code, SQLITE_BUSY included, ends here as an exception; raise must not return,
    // since no value is left to give.
    raise(m_db, m_state.get());
}

void SqliteStatement::readRow(RowBuilder &row) const
{
    sqliteReadCells(m_stmt.get(), row);
}

Variant SqliteStatement::value(int col) const
{
    sqlite3_stmt *s = m_stmt.get();
    // The type is that of this row's cell, not of the column: SQLite may give an integer in one
    // row and text in the next. It is asked first because a converting read would leave it
    // undefined.
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER:
        return Variant(int64_t(sqlite3_column_int64(s, col)));
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(s, col));
    case SQLITE_TEXT: {
        const unsigned char *t = sqlite3_column_text(s, col);
        // The text is fetched in a statement of its own before its length: the order in which
        // arguments are evaluated is not fixed, and the length must be that of the UTF-8 form.
        return Variant(text(t, sqlite3_column_bytes(s, col)));
    }
    case SQLITE_BLOB: {
        const void *b = sqlite3_column_blob(s, col);
        // QByteArray copies the bytes, as SQLite's pointer holds only until the next step or the
        // statement's end.
        return Variant::blob(QByteArray(static_cast<const char *>(b), sqlite3_column_bytes(s, col)));
    }
    default:
        return Variant::null();
    }
}

namespace sqlitestatement {

void bind(sqlite3 *db, sqlite3_stmt *stmt, const QList<Variant> &params)
{
    // SQLite numbers parameters from 1, so params.at(0) goes to parameter 1. A value too many
    // gives SQLITE_RANGE and raises; a parameter without a value keeps its earlier binding, NULL
    // on a new statement.
    for (int i = 0; i < params.size(); ++i) {
        const Variant &v = params.at(i);
        int rc = SQLITE_OK;
        switch (v.type()) {
        case Variant::Empty:
        case Variant::Null:
            rc = sqlite3_bind_null(stmt, i + 1);
            break;
        case Variant::ShortInt:
        case Variant::Integer:
        case Variant::Int64:
            rc = sqlite3_bind_int64(stmt, i + 1, v.toInt64());
            break;
        case Variant::Double:
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
            break;
        case Variant::String: {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT has SQLite take its own copy, as utf8 is gone at the end of this
            // case, long before the statement is stepped.
            rc = sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case Variant::Blob: {
            const QByteArray bytes = v.toBlob();
            rc = sqlite3_bind_blob(stmt, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            raise(db);
    }
}

StatementHandle prepareOne(sqlite3 *db, const QString &sql, FileState *state)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    // tail points into utf8's buffer, so utf8 must live until the check of the tail below.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, &tail);
    if (state)
        state->locks().settle(db); // reading the schema may have waited
    if (rc != SQLITE_OK)
        raise(db, state);
    StatementHandle stmt(raw);
    // A text of blanks or comments alone prepares without error but gives no statement.
    if (!stmt)
        throw EOleException(QStringLiteral("La requête est vide"));
    // "SELECT 1; " leaves only a blank and passes; "SELECT 1; SELECT 2" leaves " SELECT 2" and is
    // refused, as is a comment after the semicolon.
    if (!QByteArray(tail).trimmed().isEmpty())
        throw EOleException(QStringLiteral("Une seule instruction SQL est admise à la fois"));
    return stmt;
}

bool run(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QByteArray journalMode(sqlite3 *db)
{
    sqlite3_stmt *raw = nullptr;
    QByteArray mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &raw, nullptr) == SQLITE_OK && sqlite3_step(raw) == SQLITE_ROW)
        mode = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0))).toLower();
    sqlite3_finalize(raw);
    return mode;
}

// Settings of every connection, chosen by measurement (bench/README.md).
void tune(sqlite3 *db)
{
    // Sorting a result no index gives in order, on worker threads. (Memory
    // mapping and a larger page cache were measured too, and left out.)
    run(db, "PRAGMA threads=4");
}

} // namespace sqlitestatement

} // namespace db
