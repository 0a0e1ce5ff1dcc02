// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"

#include <QString>

// Reading the answers to statements sent together with PQsendQuery, on a
// connection of the keyed reads' own threads.
namespace db::pg {

// The next result of what was sent, which must have this status; else why not.
QString expectResult(PGconn *conn, ResultHandle &res, ExecStatusType status);
// Whatever is left of the answer, a COPY's rows too.
void drainResults(PGconn *conn);
// The same, then out of the transaction.
void endRead(PGconn *conn);
// Asks the server to stop what c's connection runs; nothing when c is null.
void sendCancel(PGcancel *c);

} // namespace db::pg
