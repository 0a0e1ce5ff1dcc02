// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "sqlitehandles.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace db {

// The header's change counter, page count and schema cookie, the size and
// the times of a file in rollback-journal mode, where every commit changes
// the counter; empty in WAL mode, where it may not.
QByteArray fileFingerprint(const QString &path);

// An order-free digest of a column's rows: the sum of a 64-bit hash of each
// row's number and value (its type and bytes, numbers as text). Equal
// digests of the file and of the keys say the keys hold the file's rows;
// the digest of two stretches of rows is the sum of theirs.
class RowDigest
{
public:
    void add(qint64 rowid, int type, const char *bytes, int size);
    // Another stretch's digest.
    void add(qint64 digest);
    qint64 value() const { return qint64(m_sum); }

private:
    quint64 m_sum = 0;
};

// The store's table of each column's slices: their first and last rowids,
// and the count and digest of the keys it holds in them.
inline constexpr const char *sliceColumns = "(name TEXT, first INTEGER, last INTEGER, rows INTEGER, digest INTEGER, "
                                            "PRIMARY KEY (name, first)) WITHOUT ROWID";

// tembrel_rowsum(rowid, value), the aggregate that sums a RowDigest, on one
// connection: SQLite computes a stretch's digest without a copy of its rows.
void installRowDigest(sqlite3 *db);

// Empties a damaged key store in place (SQLite's reset of a database, then
// VACUUM), on a connection that has it as schema; it is in WAL mode again
// after. Other connections to it see an empty store.
bool resetKeyStore(sqlite3 *db, const char *schema);
// Whether SQLite's rc says a key store is damaged.
bool damagedStore(int rc);

// A stretch of rowids, first to last, and the digest of the keys the store
// holds there; a stretch the store has no digest for is not known.
struct Slice {
    qint64 first = 0;
    qint64 last = 0;
    qint64 rows = 0;
    qint64 digest = 0;
    bool known = false;
};

// The store's slices of one column's keys, on the store's connection.
class SliceTable
{
public:
    // name: of the keys' table; most: the rows two slices may hold once joined.
    bool open(sqlite3 *store, const QByteArray &name, qint64 most);
    // The store's slices in order, with the stretches between them (none
    // at first) as slices not known, from the lowest rowid to the highest.
    bool load(std::vector<Slice> &slices);
    // s in place of the slices starting within it, in the caller's transaction.
    bool replace(const Slice &s) { return drop(s.first, s.last) && put(s); }
    // Neighbouring slices that rows removed left small made one, in a
    // transaction of its own.
    bool join();

private:
    bool drop(qint64 first, qint64 last);
    bool put(const Slice &s);

    sqlite3 *m_db = nullptr;
    QByteArray m_name;
    qint64 m_most = 0;
    StatementHandle m_list, m_drop, m_put;
};

} // namespace db
