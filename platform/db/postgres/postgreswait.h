// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"

#include <vector>

// Results of statements sent without blocking (PQsend...), so that a
// statement held by another session's lock hands its waiting time to the
// program's LockWait hook, and is cancelled on the server (PQcancel) when
// the user gives up.
namespace db::pg {

// The result of the statement just sent, or null when sending failed (sent
// false). Raises EAbort when the user gave up and the server cancelled it;
// a statement that ended before the cancel reached the server gives its
// result as usual. timeoutMs is what the server allows a statement (0: no limit).
ResultHandle awaitResult(PGconn *conn, bool sent, int timeoutMs);

// The results of count statements sent in pipeline mode and ended by
// PQpipelineSync, one for each (null when the connection failed before it);
// leaves pipeline mode. Waits and raises as awaitResult does.
std::vector<ResultHandle> awaitPipeline(PGconn *conn, int count, int timeoutMs);

} // namespace db::pg
