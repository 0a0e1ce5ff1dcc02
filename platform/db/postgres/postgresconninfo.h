// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

namespace db {

// libpq's own ways of naming a server, "host=... dbname=..." or a
// postgresql:// URI, as this program's connection string
// ("Provider=PostgreSQL;host=...;dbname=..."). Empty when text is neither.
QString connectionStringFromLibpq(const QString &text);

} // namespace db
