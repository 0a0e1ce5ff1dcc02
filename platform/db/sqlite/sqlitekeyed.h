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

// How a keyed result's reads relate to a read transaction of the file.
enum class KeyedSnapshot {
    None,    // keys listed in a read of their own, rows read a window at a time as they are then
    Listing, // keys listed in the read transaction already open on keys; rows read as they are then
    // Keys and rows read in the read transaction already open on keys (a WAL
    // file's snapshot, which holds up no writer), until letGo or the end of a
    // small result's reading; lookup is not used.
    Held,
};

// sql read by key on read-only connections to the file: keys is given to a
// thread of its own that lists the rows' keys in one read transaction, lookup
// reads the rows by key on the caller's thread. Both go back through giveBack,
// on the caller's thread; released is called there when a held snapshot is
// let go. state learns of a damaged file; another program's lock is waited
// for at most timeoutMs, through the program's LockWait hook. Null, the
// connections left with the caller, when sql is not a plain read of one
// table with row ids. withoutKeys, when sql reads the key store: a statement
// listing the same row ids in the same order without it, listed instead
// once the store turns out damaged.
// The statement that counts the rows of sql (a read a subquery can hold).
QString sqliteCountStatement(const QString &sql);

// Called on a keys' worker after each batch of keys it publishes, with the
// statement that lists them and how many it has listed, and before a large
// result's count with the count's statement. Tests slow the listing with it.
using KeyListingHook = std::function<void(const char *keysSql, size_t listed)>;
void setKeyListingHook(KeyListingHook hook);

std::unique_ptr<KeyedResult> prepareSqliteKeyed(const QString &sql, DatabaseHandle &keys, DatabaseHandle &lookup,
                                                GiveBack giveBack, std::shared_ptr<sqlitefile::FileState> state,
                                                int timeoutMs, KeyedSnapshot snapshot = KeyedSnapshot::None,
                                                std::function<void()> released = {}, const QString &withoutKeys = {});

} // namespace db
