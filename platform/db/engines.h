// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "engine.h"

#include <memory>

namespace db {

// The engine a connection string's Provider names, connected. Raises
// EOleException for an unknown provider or a failed connection.
std::unique_ptr<Engine> openEngine(const ConnectionSettings &settings);

} // namespace db
