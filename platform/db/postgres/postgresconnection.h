// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "postgreshandles.h"
#include "postgresnames.h"

// The engine's dealings with libpq that its keyed results share; only code
// that links libpq itself includes this.
namespace db {

// The server's own text of a failed statement, in the program's words
// where it has them (postgresMessage), secrets masked.
QString postgresServerMessage(PGconn *conn, const PGresult *res);

// Opens a libpq connection with postgresConnectionKeywords; the caller checks its status.
pg::ConnectionHandle connectPostgres(const ConnectionSettings &settings);

// The tables of the catalog whose names fold to name (PostgresNames::Lookup).
QList<CatalogTable> postgresCatalogTables(PGconn *conn, const QString &schema, const QString &name);

// A cell of a text result appended to row as a value of the field type
// given, text and whole numbers straight from libpq's text.
void postgresAddCell(RowBuilder &row, const PGresult *res, int r, int col, TFieldType type);

// Raises EOleException when the server did not take the session settings
// the composed statements rely on.
void checkPostgresSession(PGconn *conn);

} // namespace db
