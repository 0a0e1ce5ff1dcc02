// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "sqlitekeyed.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace db {

// What a keyed result is made of, prepared by prepareSqliteKeyed.
struct SqliteKeyedParts {
    DatabaseHandle keys;         // the worker's connection, which lists the keys
    StatementHandle keyStmt;     // lists the rows' keys, in the result's order
    StatementHandle whole;       // on keys: a row by its key, for a small result read whole
    DatabaseHandle lookup;       // null: rows are read on keys
    StatementHandle lookupStmt;  // a row by its key, on lookup (or keys)
    StatementHandle tailStmt;    // the keys in the order turned round; null when it cannot be
    StatementHandle placesStmt;  // counts the keys' rows; null when it cannot be
    bool countFirst = false;     // counted once the first screen's keys are out, not after 10,000
    std::vector<ColumnInfo> columns;
    QString countSql;            // counts the result in a held snapshot; empty otherwise
    GiveBack giveBack;
    std::shared_ptr<sqlitefile::FileState> state;
    KeyedSnapshot snapshot = KeyedSnapshot::None;
    int timeoutMs = 0;
    std::function<void()> released;
    QString withoutKeys;         // the same keys listed without the key store
};

// Starts the worker that lists the keys.
std::unique_ptr<KeyedResult> makeSqliteKeyedResult(SqliteKeyedParts parts);

// sql compiled on db; null when SQLite refuses it.
StatementHandle compileSqlite(sqlite3 *db, const QString &sql);

} // namespace db
