// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "sqlitehandles.h"

#include <functional>
#include <memory>

namespace db {

namespace sqlitefile {
class FileState;
}

using GiveBack = std::function<void(DatabaseHandle)>;

// sql read by key on two read-only connections to the file: keys is given to
// a thread of its own that lists the rows' keys in one read transaction (the
// one already open on it when inTransaction), lookup reads the rows by key on
// the caller's thread. Both go back through giveBack, on the caller's thread.
// state learns of a damaged file; another program's lock is waited for at
// most timeoutMs, through the program's LockWait hook. Null, the connections
// left with the caller, when sql is not a plain read of one table with row ids.
std::unique_ptr<KeyedResult> prepareSqliteKeyed(const QString &sql, DatabaseHandle &keys, DatabaseHandle &lookup,
                                                GiveBack giveBack, std::shared_ptr<sqlitefile::FileState> state,
                                                int timeoutMs, bool inTransaction = false);

} // namespace db
