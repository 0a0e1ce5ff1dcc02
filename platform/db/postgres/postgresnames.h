// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace db {

// A table or view of the server's catalog, with its columns in their order.
struct CatalogTable {
    QString schema;
    QString name;
    QStringList columns;
};

// The file matches names without regard to (ASCII) case, the server folds
// unquoted names to lower case. So that the SQL written for the file reaches
// the same tables there, every unquoted name a statement gives a table in
// (FROM, JOIN, INTO, UPDATE, TABLE, DELETE's USING, and ON where no FROM or
// JOIN came before: CREATE INDEX, GRANT) is matched to the tables of the
// search path without regard to case, the first schema that has one
// deciding, and the statement's other unquoted names to the columns of the
// tables it names; a column after a table's name or alias and a '.' to that
// table's. Aliases, and names after AS, are the statement's own: left as written.
// Names whose catalog spelling the server would not read unquoted are then
// quoted in that spelling. A name that fits two tables of one schema, or two
// columns, is refused: reads and writes could reach different ones.
class PostgresNames
{
public:
    // The tables whose names fold to name (ASCII lower case), in schema (as the
    // server spells it) or, when schema is empty, on the search path in its order.
    using Lookup = std::function<QList<CatalogTable>(const QString &schema, const QString &name)>;

    // The catalog query a Lookup runs: $1 the name, $2 the schema or ''. Rows of
    // schema, table, column (NULL for a table without any), in that order.
    static const char *const tablesQuery;
    // One text column: the server's keywords, which are never taken for names.
    static const char *const keywordsQuery;

    explicit PostgresNames(Lookup lookup = {}) : m_lookup(std::move(lookup)) {}
    void setKeywords(const QStringList &keywords);
    // Tables read before may have changed: read them again when next named.
    void forget() { m_tables.clear(); }

    // Raises EOleException, naming the candidates, when a name is ambiguous.
    QString match(const QString &sql);
    // A table's name alone, as a statement gives it, written as the server must read it.
    QString tableName(const QString &name);

private:
    struct Scan;
    const QList<CatalogTable> &lookUp(const QString &schema, const QString &name);
    void matchTables(Scan &scan);
    void matchColumns(Scan &scan, const QString &sql);

    Lookup m_lookup;
    QHash<QString, QList<CatalogTable>> m_tables; // schema '.' folded name -> candidates
    QSet<QString> m_keywords;                     // folded
};

// The text with ASCII letters in lower case, as the server folds unquoted names.
QString postgresFolded(QStringView name);

} // namespace db
