// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

// The messages a user reads when the database engine refuses something:
// the French sentence, then the engine's own words in brackets.
namespace testsupport::expected {

// As the error box shows a text: a period after it unless it ends in ")" or the like.
QString boxed(const QString &message);
// "Impossible d'ouvrir la base de données « path » : reason", boxed.
QString cannotOpen(const QString &path, const QString &reason);
// The record form's box when its statement is refused, boxed.
QString refused(const QString &reason);

// On the file.
QString sqliteCannotOpen();
QString sqliteLocked();
QString sqliteNotADatabase();
QString sqliteMalformed();
QString sqliteIoError();
QString sqliteFull();
QString sqliteReadOnly();
QString sqliteNoTable(const QString &table);
QString sqliteUnique(const QString &table, const QString &column);
QString sqliteNotNull(const QString &table, const QString &column);

// On the server: the French sentence alone (the server's words vary with its version).
QString frenchUnique(const QString &columns);
QString frenchNotNull(const QString &column);
QString frenchNoTable(const QString &table);
QString frenchNoColumn(const QString &column);
QString frenchServerTimeout();
QString frenchConnectionRefused();
QString frenchWrongPassword();
QString frenchNoPassword();

} // namespace testsupport::expected
