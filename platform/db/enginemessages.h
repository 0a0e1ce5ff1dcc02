// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

// The engines' errors in French: what happened and what to do, then the
// engine's own words in brackets, for whoever helps the user. Errors the
// table's own rules raise (a trigger's message) are the database owner's
// words and stay as they are.
namespace db {

// extendedCode: sqlite3_extended_errcode; text: sqlite3_errmsg.
QString sqliteMessage(int extendedCode, const QString &text);

// A statement the server refused: its SQLSTATE, its message and the column
// and detail it names (empty when it names none).
QString postgresMessage(const QString &sqlstate, const QString &text, const QString &column = QString(),
                        const QString &detail = QString());

// A connection libpq could not make: its message (no SQLSTATE there).
QString postgresConnectionMessage(const QString &text);

} // namespace db
