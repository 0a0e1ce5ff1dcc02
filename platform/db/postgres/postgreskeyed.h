// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "postgreshandles.h"
#include "postgreskeyedplan.h"
#include "postgresreaders.h"

#include <memory>
#include <vector>

namespace db {

// Lists the keys on a thread of its own, reads rows on the caller's.
std::unique_ptr<KeyedResult> openPostgresKeyed(std::shared_ptr<PostgresReaders> readers, PostgresKeyedPlan plan,
                                               std::vector<ColumnInfo> columns, int timeoutMs);

} // namespace db
