// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class TADOConnection;

// The composition check again, through the program's PostgreSQL engine: the
// statements the real windows compose from an input run on the server the
// connection reaches (its customer table emptied first), and every text must
// arrive there as typed. The INSERT and UPDATE change only the row meant; the
// SELECT finds the customer whose value is the filter text, and a customer
// whose name the pattern does not match is not found. A text holding U+0000
// fails before anything runs.
namespace servercheck {

QString check(TADOConnection &connection, const uint8_t *data, size_t size);

} // namespace servercheck
