// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <memory>
#include <sqlite3.h>

namespace db {

// Ties SQLite connections and statements to owning pointers, which release them on reset or
// destruction.
struct DatabaseCloser {
    // Unlike sqlite3_close, which refuses while statements remain, this defers the close until the
    // last is finalized.
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

} // namespace db
