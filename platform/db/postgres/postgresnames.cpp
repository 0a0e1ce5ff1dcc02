// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresnames.h"

#include "db/exceptions.h"
#include "db/sqltext.h"

#include <vector>

namespace db {

namespace {

struct Token {
    enum Kind { Word, Quoted, Punct };
    Kind kind;
    qsizetype start, end;
    QString name; // a word as written, a quoted name without its quotes, or the character
};

// The statement's words, quoted names and punctuation; literals, comments,
// numbers and spaces are left out, and so kept as they are.
std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> tokens;
    for (const sqltext::Span &span : sqltext::Spans(sql, sqltext::Dialect::Postgres)) {
        if (span.kind != sqltext::Span::Code) {
            const qsizetype end = span.end;
            if (span.kind == sqltext::Span::Name && end - span.start >= 2 && sql.at(end - 1) == QLatin1Char('"'))
                tokens.push_back({Token::Quoted, span.start, end, sqltext::unquoted(span.in(sql))});
            continue;
        }
        qsizetype i = span.start;
        while (i < span.end) {
            const QChar c = sql.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (sqltext::isIdentifierChar(c) && c != QLatin1Char('$')) {
                qsizetype end = i + 1;
                while (end < span.end && sqltext::isIdentifierChar(sql.at(end)))
                    ++end;
                if (!c.isDigit())
                    tokens.push_back({Token::Word, i, end, sql.mid(i, end - i)});
                i = end;
            } else {
                tokens.push_back({Token::Punct, i, i + 1, QString(c)});
                ++i;
            }
        }
    }
    return tokens;
}

bool isPunct(const std::vector<Token> &t, size_t k, char c)
{
    return k < t.size() && t[k].kind == Token::Punct && t[k].name.at(0) == QLatin1Char(c);
}

// A name as the server reads it unquoted, or quoted.
QString written(const QString &name)
{
    bool plain = !name.isEmpty() && !name.at(0).isDigit() && postgresFolded(name) == name;
    for (QChar c : name)
        plain = plain && c.unicode() < 128 && sqltext::isIdentifierChar(c) && c != QLatin1Char('$');
    return plain ? name : sqltext::quoteIdentifier(name);
}

} // namespace

QString postgresFolded(QStringView name)
{
    QString f = name.toString();
    for (QChar &c : f) {
        if (c.unicode() < 128)
            c = c.toLower();
    }
    return f;
}

const char *const PostgresNames::tablesQuery =
    "SELECT n.nspname, c.relname, a.attname"
    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    " LEFT JOIN unnest(current_schemas(false)) WITH ORDINALITY AS p(name, position) ON p.name = n.nspname"
    " LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND lower(c.relname::text) = lower($1::text)"
    " AND CASE WHEN $2::text = '' THEN p.position IS NOT NULL ELSE n.nspname::text = $2::text END"
    " ORDER BY p.position, n.nspname, c.relname, a.attnum";

const char *const PostgresNames::keywordsQuery = "SELECT word FROM pg_get_keywords()";

void PostgresNames::setKeywords(const QStringList &keywords)
{
    m_keywords.clear();
    for (const QString &k : keywords)
        m_keywords.insert(postgresFolded(k));
}

const QList<CatalogTable> &PostgresNames::lookUp(const QString &schema, const QString &name)
{
    const QString key = schema + QLatin1Char('\x1f') + name;
    auto it = m_tables.find(key);
    if (it == m_tables.end()) {
        QList<CatalogTable> found;
        if (m_lookup) {
            for (const CatalogTable &t : m_lookup(schema, name)) {
                if (postgresFolded(t.name) == name)
                    found << t;
            }
        }
        it = m_tables.insert(key, found);
    }
    return *it;
}

QString PostgresNames::match(const QString &sql)
{
    const std::vector<Token> t = tokenize(sql);
    std::vector<QString> replacement(t.size());
    static const QSet<QString> tableWords = {QStringLiteral("from"), QStringLiteral("join"), QStringLiteral("into"),
                                             QStringLiteral("update"), QStringLiteral("table"), QStringLiteral("on")};
    auto isKeyword = [this](const Token &token) {
        return token.kind == Token::Word && m_keywords.contains(postgresFolded(token.name));
    };
    auto isName = [&](size_t k) {
        return k < t.size() && (t[k].kind == Token::Quoted || (t[k].kind == Token::Word && !isKeyword(t[k])));
    };

    size_t begin = 0;
    while (begin < t.size()) {
        size_t end = begin;
        while (end < t.size() && !isPunct(t, end, ';'))
            ++end;
        // The tables the statement names, each matched to one of the catalog's.
        std::vector<bool> tablePosition(t.size(), false);
        QList<CatalogTable> tables;
        for (size_t k = begin; k < end; ++k) {
            if (t[k].kind != Token::Word || !tableWords.contains(postgresFolded(t[k].name)))
                continue;
            const bool list = postgresFolded(t[k].name) == QLatin1String("from");
            size_t j = k + 1;
            while (j < end && isName(j)) {
                size_t nameAt = j;
                QString schema;
                if (isPunct(t, j + 1, '.') && isName(j + 2)) {
                    schema = t[j].kind == Token::Quoted ? t[j].name : postgresFolded(t[j].name);
                    tablePosition[j] = true;
                    nameAt = j + 2;
                }
                const Token &name = t[nameAt];
                const bool quoted = name.kind == Token::Quoted;
                QList<CatalogTable> candidates;
                for (const CatalogTable &c : lookUp(schema, postgresFolded(name.name))) {
                    if ((!quoted || c.name == name.name) && (candidates.isEmpty() || c.schema == candidates.first().schema))
                        candidates << c;
                }
                tablePosition[nameAt] = true;
                if (candidates.size() > 1) {
                    QStringList names;
                    for (const CatalogTable &c : std::as_const(candidates))
                        names << written(c.schema) + QLatin1Char('.') + written(c.name);
                    throw EOleException(QStringLiteral("Le nom « %1 » désigne plusieurs tables du serveur : %2. Rien n'y est "
                                                       "lu ni écrit tant qu'une seule table porte ce nom")
                                            .arg(name.name, names.join(QStringLiteral(", "))));
                }
                if (candidates.size() == 1) {
                    tables << candidates.first();
                    if (!quoted)
                        replacement[nameAt] = written(candidates.first().name);
                }
                // FROM a, b x, c AS y: the next one after the comma.
                j = nameAt + 1;
                if (!list)
                    break;
                if (j < end && t[j].kind == Token::Word && postgresFolded(t[j].name) == QLatin1String("as"))
                    ++j;
                if (j < end && t[j].kind == Token::Word && !isKeyword(t[j]))
                    ++j;
                if (!isPunct(t, j, ','))
                    break;
                ++j;
            }
        }

        // Its other names: the columns of those tables, or one of the tables before a '.'.
        QHash<QString, QStringList> columns; // folded -> table.column, one per spelling
        QHash<QString, QString> spelling;    // table.column -> column
        for (const CatalogTable &table : std::as_const(tables)) {
            for (const QString &column : table.columns) {
                QStringList &found = columns[postgresFolded(column)];
                const QString label = written(table.name) + QLatin1Char('.') + written(column);
                bool same = false;
                for (const QString &f : std::as_const(found))
                    same = same || spelling.value(f) == column;
                if (!same) {
                    found << label;
                    spelling.insert(label, column);
                }
            }
        }
        for (size_t k = begin; k < end; ++k) {
            const Token &word = t[k];
            if (word.kind != Token::Word || tablePosition[k] || isKeyword(word) || !replacement[k].isNull())
                continue;
            const qsizetype after = word.end;
            // Not a function's name, nor the prefix of a literal (E'...', U&'...').
            if (isPunct(t, k + 1, '(') || (after < sql.size() && (sql.at(after) == QLatin1Char('\'') || sql.at(after) == QLatin1Char('&'))))
                continue;
            const QString key = postgresFolded(word.name);
            if (isPunct(t, k + 1, '.') && !isPunct(t, k - 1, '.')) {
                for (const CatalogTable &table : std::as_const(tables)) {
                    if (postgresFolded(table.name) == key)
                        replacement[k] = written(table.name);
                }
                if (!replacement[k].isNull())
                    continue;
            }
            const QStringList found = columns.value(key);
            if (found.size() > 1)
                throw EOleException(QStringLiteral("Le nom « %1 » désigne plusieurs colonnes : %2. Rien n'y est lu ni "
                                                   "écrit tant qu'une seule colonne porte ce nom")
                                        .arg(word.name, found.join(QStringLiteral(", "))));
            if (found.size() == 1)
                replacement[k] = written(spelling.value(found.first()));
        }
        begin = end + 1;
    }

    QString out;
    out.reserve(sql.size() + 16);
    qsizetype from = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        if (replacement[k].isNull())
            continue;
        out += QStringView(sql).mid(from, t[k].start - from);
        // Unchanged when the server reads it as written already.
        out += postgresFolded(t[k].name) == replacement[k] ? t[k].name : replacement[k];
        from = t[k].end;
    }
    out += QStringView(sql).mid(from);
    return out;
}

QString PostgresNames::tableName(const QString &name)
{
    // Where a statement names a table, as "TABLE customer" does.
    const QString statement = QStringLiteral("TABLE ");
    return match(statement + name).mid(statement.size());
}

} // namespace db
