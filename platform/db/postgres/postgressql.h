// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the PostgreSQL engine changes in a statement before the server reads
// it, so that the SQL written for the file runs there unchanged.
namespace db {

// Rewrites the "?" markers of a statement as $1, $2, ..., and "IS ?" as
// "IS NOT DISTINCT FROM $n", leaving literals, quoted names, comments and
// dollar-quoted text alone. Raises EOleException when the markers and count differ.
QString postgresPlaceholders(const QString &sql, int count);

// In the file a backslash in a LIKE pattern is a character like any other; on
// the server it escapes the next one. Adds ESCAPE '' after each LIKE pattern
// written as a literal that has no ESCAPE clause of its own.
QString postgresPlainLike(const QString &sql);

// Whether code follows the statement's first ";" (comments and spaces do not
// count): the server would refuse it in its own words, the file's engine runs
// one statement only.
bool postgresSeveralStatements(const QString &sql);

} // namespace db
