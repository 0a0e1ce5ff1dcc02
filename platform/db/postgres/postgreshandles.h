// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <libpq-fe.h>
#include <memory>

// Owners of libpq's objects, so that none is leaked on an early return or an exception.
namespace db::pg {

struct ConnectionCloser {
    void operator()(PGconn *conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult *res) const { PQclear(res); }
};
struct OptionsFreer {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;
using OptionsHandle = std::unique_ptr<PQconninfoOption, OptionsFreer>;

} // namespace db::pg
