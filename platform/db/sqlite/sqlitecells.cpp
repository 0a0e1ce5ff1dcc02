// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitecells.h"

#include "sqliteengine.h"

namespace db {

ColumnInfo sqliteColumn(sqlite3_stmt *stmt, int i)
{
    ColumnInfo info;
    // SQLite gives a null pointer for what a column lacks, such as the table of an expression.
    auto str = [](const char *t) { return t ? QString::fromUtf8(t) : QString(); };
    info.name = str(sqlite3_column_name(stmt, i));
    info.table = str(sqlite3_column_table_name(stmt, i));
    info.origin = str(sqlite3_column_origin_name(stmt, i));
    info.declaredType = str(sqlite3_column_decltype(stmt, i));
    // Tested here because sqliteFieldType takes an empty declaration for a blob, while an
    // expression's type is simply not known.
    info.type = info.declaredType.isEmpty() ? ftUnknown : sqliteFieldType(info.declaredType);
    return info;
}

void sqliteReadCells(sqlite3_stmt *stmt, RowBuilder &row)
{
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
        // Asked for each cell, since SQLite lets the rows of one column hold different types. The
        // statement must stand on a row.
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            row.addInteger(sqlite3_column_int64(stmt, c));
            break;
        case SQLITE_FLOAT:
            row.addDouble(sqlite3_column_double(stmt, c));
            break;
        case SQLITE_TEXT:
            row.addText(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)), size_t(sqlite3_column_bytes(stmt, c)));
            break;
        case SQLITE_BLOB:
            // A zero-length blob comes as a null pointer with size 0 and is still stored as a
            // blob, not as NULL.
            row.addBlob(sqlite3_column_blob(stmt, c), size_t(sqlite3_column_bytes(stmt, c)));
            break;
        default:
            row.addNull();
            break;
        }
    }
}

} // namespace db
