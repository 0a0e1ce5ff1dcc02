// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"

#include <sqlite3.h>

// What a prepared statement says of its columns and the cells of its
// current row, the same for the engine's statements and its keyed results.
namespace db {

ColumnInfo sqliteColumn(sqlite3_stmt *stmt, int i);
// Appends the current row's cells, one per column, as SQLite stores them.
void sqliteReadCells(sqlite3_stmt *stmt, RowBuilder &row);

} // namespace db
