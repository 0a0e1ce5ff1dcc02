// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"

namespace db {
std::unique_ptr<Engine> createSqliteEngine(const ConnectionSettings &settings);
// The field type SQLite's affinity rules give a declared column type.
TFieldType sqliteFieldType(const QString &declaredType);
}
