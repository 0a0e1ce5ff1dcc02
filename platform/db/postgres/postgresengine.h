// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

namespace db {

// Connects to a PostgreSQL server through libpq. The connection string
// names the server with libpq's own keys (host, port, dbname, user,
// service, passfile, sslmode, ...); the password comes from libpq's own
// sources (~/.pgpass, PGPASSWORD, a service file), never from the string.
std::unique_ptr<Engine> createPostgresEngine(const ConnectionSettings &settings);

// The libpq keywords and values for these settings. Keys libpq does not
// know (the ADO ones) are left out. Raises EOleException on a password.
QList<QPair<QByteArray, QByteArray>> postgresConnectionKeywords(const ConnectionSettings &settings);

// The field type of a server type, by its name as format_type gives it
// and its category (pg_type.typcategory).
TFieldType postgresFieldType(const QString &typeName, char category);

// Called on a listing's thread after each batch of keys it publishes, with
// the statement that lists them and how many it has listed. Tests slow the
// listing with it.
void setPostgresListingHook(std::function<void(const char *keysSql, size_t listed)> hook);
// Called on the result's thread each time the listing of keysSql has told
// it how many rows have their places (known), before it takes them. Tests
// let the listing go on meanwhile with it.
void setPostgresPlacesHook(std::function<void(const char *keysSql, qint64 known)> hook);

// Called on a listing's thread with the probe of the order's index it runs
// and the first rows' statement it sends then. Tests read their plans.
void setPostgresProbeHook(std::function<void(const char *probeSql, const char *headSql)> hook);

} // namespace db
