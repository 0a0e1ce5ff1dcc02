// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/variant.h"

#include <QList>
#include <QString>
#include <string_view>

struct sqlite3;

namespace db {

// LIKE that ignores case for every letter, accented ones included ("é"
// matches "É"), as users of the first platform's engine expect. SQLite's own
// like() folds ASCII letters only, but it alone lets a prefix pattern use an
// index; so it stays in place for statements whose string literals hold no
// other letter with a case, and the folding one is put in before compiling
// a statement that needs it.
//
// Call before compiling sql on db, whichever connection it is. Raises
// EOleException when the folding like() is needed but SQLite refuses the
// change (a statement on db is still being read).
void selectLike(sqlite3 *db, const QString &sql, const QList<Variant> &params);

// True when the text holds a non-ASCII character that has another case.
bool hasNonAsciiCase(QStringView text);
// True when one of the statement's string literals or text parameters does.
bool needsFoldingLike(const QString &sql, const QList<Variant> &params);
constexpr char32_t noEscape = 0xFFFFFFFF;
// The matching itself, on case-folded code points: '%' any run, '_' one
// character, escape makes the next character literal.
bool likeMatches(std::u32string_view pattern, std::u32string_view text, char32_t escape = noEscape);

} // namespace db
