// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "postgreshandles.h"

#include <memory>

namespace db {

class PostgresListing;

// Connections of their own for reading results by key, made with the
// engine's settings and kept idle, outside any transaction, for the next
// result. Shared by the engine and its results; any thread may take one.
class PostgresReaders
{
public:
    explicit PostgresReaders(ConnectionSettings settings);
    ~PostgresReaders();
    // An idle connection, or a new one; raises EOleException when the
    // server cannot be reached. A new one is then made in the background,
    // so that the next gesture finds one ready.
    pg::ConnectionHandle take();
    // Kept only when sound and outside a transaction.
    void give(pg::ConnectionHandle conn);
    // Starts making count connections on threads of their own, so that the
    // first results need not wait for them one after the other.
    void prepare(int count);
    // A listing its result no longer needs: stopped and ended on a thread
    // of the readers', so that the next gesture does not wait for it.
    void retire(std::shared_ptr<PostgresListing> listing);

private:
    struct Idle;
    ConnectionSettings m_settings;
    std::unique_ptr<Idle> m_idle;
};

} // namespace db
