// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The sample customers written to a PostgreSQL server, in one transaction:
// a table that exists already is left as it is, and a half-written one never shows.

#include "sampleserver.h"

#include "customerschema.h"
#include "db/adoconnection.h"
#include "db/exceptions.h"
#include "db/postgres/postgresengine.h"
#include "db/postgres/postgreshandles.h"
#include "db/postgres/postgresorder.h"
#include "db/secrets.h"

#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

using db::pg::ConnectionHandle;
using db::pg::ResultHandle;

// Connects to PostgreSQL, creates the customer table, streams the generated rows into it with COPY
// and builds the indexes, all between one BEGIN and COMMIT. The helpers report a libpq error as
// they meet it and return false, which travels up through fill to writeServerSample; that rolls
// back and turns it into an exit code. The message has to be read before the next command on the
// connection, since libpq keeps only the latest one.
bool fail(PGconn *conn)
{
    // libpq may quote a value given as a URI, password and all.
    std::fprintf(stderr, "tembrel-sample: %s", db::maskSecrets(QString::fromUtf8(PQerrorMessage(conn))).toLocal8Bit().constData());
    return false;
}

// Several statements may go in one string: PQexec stops at the first that fails and returns the
// last result, so one status check covers them all. A null result counts as failure.
bool run(PGconn *conn, const char *sql, ExecStatusType expected = PGRES_COMMAND_OK)
{
    ResultHandle res(PQexec(conn, sql));
    return (res && PQresultStatus(res.get()) == expected) || fail(conn);
}

// A value in COPY's text form.
void appendField(std::string &line, const std::string &value, bool nullWhenEmpty = false)
{
    // An empty line means this is the first field, which needs no tab before it. This holds
    // because the first field written, the customer number, is never empty.
    if (!line.empty())
        line += '\t';
    // An unescaped \N is COPY's NULL; without the flag an empty value stays an empty string.
    if (nullWhenEmpty && value.empty()) {
        line += "\\N";
        return;
    }
    // A raw tab or newline would end the column or row early. Doubling the backslash keeps a value
    // such as \N as text. UTF-8 letters pass through byte by byte.
    for (char c : value) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

bool fill(PGconn *conn, long rows)
{
    // to_regclass gives NULL for a missing table where naming it directly would raise an error and
    // abort the open transaction.
    ResultHandle existing(PQexec(conn, "SELECT to_regclass('customer') IS NOT NULL"));
    if (!existing || PQresultStatus(existing.get()) != PGRES_TUPLES_OK)
        return fail(conn);
    if (PQgetvalue(existing.get(), 0, 0)[0] == 't') {
        std::fprintf(stderr, "tembrel-sample: the database holds a customer table already; it is left as it is\n");
        return false;
    }
    // Text columns take the server's French collation when it has one, so
    // that an order by them is French and still reads their index.
    std::string collation;
    ResultHandle french(PQexec(conn, db::PostgresFrenchOrder::collationQuery));
    if (french && PQresultStatus(french.get()) == PGRES_TUPLES_OK && PQntuples(french.get()) == 1)
        collation = PQgetvalue(french.get(), 0, 0);
    using namespace customerschema;
    const std::string table = "CREATE EXTENSION IF NOT EXISTS citext;\n" + serverTable(Columns::Sample, collation)
        + ";\n" + serverNextKey;
    const std::string copy = "COPY customer (" + columnList(Columns::Sample) + ") FROM STDIN";
    // Once COPY has started, the connection expects row data until PQputCopyEnd.
    if (!run(conn, table.c_str()) || !run(conn, copy.c_str(), PGRES_COPY_IN))
        return false;
    SampleRows sample;
    std::string line;
    for (long i = 1; i <= rows; ++i) {
        const SampleRow r = sample.row(i);
        line.clear();
        // The fields must follow the order of the column list sent with COPY, which matches them
        // by position.
        appendField(line, std::to_string(r.custNo));
        appendField(line, std::to_string(r.annee));
        appendField(line, r.ville);
        appendField(line, r.nom);
        appendField(line, r.societe);
        appendField(line, r.adresse);
        appendField(line, r.addr2, true);
        appendField(line, r.zip);
        appendField(line, samplePays);
        appendField(line, r.telephone);
        appendField(line, r.contact);
        line += '\n';
        if (PQputCopyData(conn, line.data(), int(line.size())) != 1)
            return fail(conn);
    }
    // A null message ends the copy normally; a text here would make the server reject it.
    if (PQputCopyEnd(conn, nullptr) != 1)
        return fail(conn);
    // The server's verdict on the rows comes only now, as PQputCopyData just queues them.
    ResultHandle copied(PQgetResult(conn));
    if (!copied || PQresultStatus(copied.get()) != PGRES_COMMAND_OK)
        return fail(conn);
    while (ResultHandle(PQgetResult(conn))) {
    }
    // Building the indexes after the load spares updating them for each row.
    return run(conn, serverIndexes().c_str());
}

} // namespace

// Returns 2 when the connection string can't be used, 1 when the server work fails and 0 on
// success.
int writeServerSample(const QString &connectionString, long rows)
{
    std::vector<QByteArray> keys, values;
    try {
        db::ConnectionSettings settings;
        for (const auto &[key, value] : parseConnectionString(connectionString))
            settings.params.insert(key.toLower(), value);
        for (const auto &[k, v] : db::postgresConnectionKeywords(settings)) {
            keys.push_back(k);
            values.push_back(v);
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "tembrel-sample: %s\n", e.what());
        return 2;
    }
    // These pointers borrow from keys and values, which must stay unchanged until the connection
    // call returns.
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    // libpq finds the end of the arrays by a null keyword.
    k.push_back(nullptr);
    v.push_back(nullptr);
    ConnectionHandle conn(PQconnectdbParams(k.data(), v.data(), 0));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        fail(conn.get());
        return 1;
    }
    // Without this, libpq prints server notices to standard error.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
    if (!run(conn.get(), "BEGIN"))
        return 1;
    if (!fill(conn.get(), rows)) {
        run(conn.get(), "ROLLBACK");
        return 1;
    }
    if (!run(conn.get(), "COMMIT") || !run(conn.get(), "ANALYZE customer"))
        return 1;
    std::printf("%s: %ld customers\n", PQdb(conn.get()), rows);
    return 0;
}
