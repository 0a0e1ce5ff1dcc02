// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresorder.h"

#include "db/collation.h"
#include "db/sqltext.h"
#include "postgreshandles.h"

#include <libpq-fe.h>

namespace db {

// Adds a French COLLATE clause to a SELECT ordered on one text column, and hands other statements
// back as they came. statementFor parses the order, gets the collation's name from collation, then
// asks the catalog whether the column's type can be collated. Both answers stay in the object
// whichever connection is passed, so one object must serve a single database.
const char *const PostgresFrenchOrder::collationQuery =
    "SELECT collname FROM pg_collation "
    "WHERE collname IN ('fr-FR-x-icu', 'fr-x-icu', 'fr_FR.utf8', 'fr_FR.UTF-8') "
    "AND collencoding IN (-1, pg_char_to_encoding(getdatabaseencoding())) "
    "ORDER BY array_position(ARRAY['fr-FR-x-icu', 'fr-x-icu', 'fr_FR.utf8', 'fr_FR.UTF-8'], collname::text) "
    "LIMIT 1";

QString PostgresFrenchOrder::collation(PGconn *conn)
{
    // A set but empty value means the server has none of the four names, and is remembered. An
    // unset one means no answer yet, so a failed query is not mistaken for a missing collation.
    if (!m_collation) {
        pg::ResultHandle res(PQexec(conn, collationQuery));
        if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK)
            return QString(); // asked again next time
        m_collation = PQntuples(res.get()) > 0 ? QString::fromUtf8(PQgetvalue(res.get(), 0, 0)) : QString();
    }
    return *m_collation;
}

QString PostgresFrenchOrder::statementFor(PGconn *conn, const QString &sql)
{
    const auto s = parseOrderedSelect(sql);
    if (!s)
        return sql;
    const QString name = collation(conn);
    if (name.isEmpty())
        return sql;
    // Only text can take a collation: the column's type says so.
    const QString written = sql.mid(s->columnStart, s->columnEnd - s->columnStart);
    const QString id = s->table + QLatin1Char('/') + written;
    auto found = m_textColumns.constFind(id);
    if (found == m_textColumns.constEnd()) {
        const QByteArray table = s->table.toUtf8();
        // attname holds the folded spelling: Nom written bare is looked up as nom, while a quoted
        // name keeps its case.
        const QByteArray column = (written.startsWith(QLatin1Char('"')) ? s->column : s->column.toLower()).toUtf8();
        const char *values[] = {table.constData(), column.constData()};
        pg::ResultHandle res(PQexecParams(conn,
                                          "SELECT t.typcollation <> 0 FROM pg_attribute a "
                                          "JOIN pg_type t ON t.oid = a.atttypid "
                                          "WHERE a.attrelid = to_regclass($1) AND a.attname = $2 AND NOT a.attisdropped",
                                          2, nullptr, values, nullptr, nullptr, 0));
        if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK)
            return sql;
        // No row, as when to_regclass finds no table and gives NULL, counts as not text and is
        // remembered too; a failed query above is not.
        const bool text = PQntuples(res.get()) == 1 && PQgetvalue(res.get(), 0, 0)[0] == 't';
        found = m_textColumns.insert(id, text);
    }
    if (!*found)
        return sql;
    // COLLATE belongs to the expression and must come before the direction: ORDER BY nom DESC
    // becomes ORDER BY nom COLLATE "fr-x-icu" DESC.
    return sql.left(s->columnEnd) + QStringLiteral(" COLLATE ") + sqltext::quoteIdentifier(name) + sql.mid(s->columnEnd);
}

} // namespace db
