// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QHash>
#include <QString>
#include <optional>

typedef struct pg_conn PGconn;

namespace db {

// Orders by text columns in French on a PostgreSQL server, with the
// server's own French collation ("fr-x-icu" when the server was built with
// ICU, else a libc fr_FR locale). A column created with that collation (as
// the sample generator makes them) keeps the use of its index.
class PostgresFrenchOrder
{
public:
    // sql names tables and columns as the server spells them. Gives sql
    // itself when the server has no French collation or the order is not
    // on one text column.
    QString statementFor(PGconn *conn, const QString &sql);
    // The collation used, empty when the server has none.
    QString collation(PGconn *conn);

    // The server's French collations, best first.
    static const char *const collationQuery;

private:
    std::optional<QString> m_collation;
    QHash<QString, bool> m_textColumns; // "table/column" as written
};

} // namespace db
