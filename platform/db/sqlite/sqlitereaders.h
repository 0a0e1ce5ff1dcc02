// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "sqlitefile.h"
#include "sqlitehandles.h"
#include "sqlitekeyed.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

namespace db {

class SqliteFrenchOrder;

// Read-only connections to the same file, kept for the next snapshot: a new
// connection would read the schema again.
class ReaderPool : public std::enable_shared_from_this<ReaderPool>
{
public:
    ReaderPool(QByteArray path, int timeoutMs, const SqliteFrenchOrder &order);

    DatabaseHandle take();
    void give(DatabaseHandle db);
    int timeoutMs() const { return m_timeoutMs; }
    GiveBack giver();
    // What the engine does once a held snapshot is gone; cleared when it goes first.
    void setSnapshotEnded(std::function<void()> ended) { m_snapshotEnded = std::move(ended); }
    std::function<void()> snapshotEnded();

private:
    QByteArray m_path;
    int m_timeoutMs;
    const SqliteFrenchOrder &m_order;
    std::vector<DatabaseHandle> m_idle;
    std::function<void()> m_snapshotEnded;
};

// A statement on a connection of its own inside a read transaction already
// begun on it (the statement's first step takes its snapshot).
std::unique_ptr<Snapshot> makeSqliteSnapshot(std::shared_ptr<ReaderPool> pool, DatabaseHandle db,
                                             StatementHandle stmt, QString sql,
                                             std::shared_ptr<sqlitefile::FileState> state);

} // namespace db
