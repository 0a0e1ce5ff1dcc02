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

// One statement's tokens, and what matching them to the catalog found.
struct PostgresNames::Scan {
    const std::vector<Token> &t;
    const QSet<QString> &keywords;
    size_t begin, end;                 // the statement's tokens, up to its ';'
    std::vector<QString> &replacement; // the server's spelling of a token, or null
    std::vector<bool> tablePosition;   // where the statement names a table, or gives an alias
    // The tables it names: the catalog's table, the name the statement
    // gives it (folded, or as quoted), and whether that is an alias.
    struct Named {
        CatalogTable table;
        QString name;
        bool alias;
    };
    QList<Named> tables;

    QString folded(size_t k) const { return postgresFolded(t[k].name); }
    bool isWord(size_t k, const char *word) const
    {
        return k < t.size() && t[k].kind == Token::Word && folded(k) == QLatin1String(word);
    }
    bool isKeyword(size_t k) const { return t[k].kind == Token::Word && keywords.contains(folded(k)); }
    bool isName(size_t k) const
    {
        return k < end && (t[k].kind == Token::Quoted || (t[k].kind == Token::Word && !isKeyword(k)));
    }
    QString nameOf(size_t k) const { return t[k].kind == Token::Quoted ? t[k].name : folded(k); }
    bool isPunct(size_t k, char c) const { return db::isPunct(t, k, c); }
};

QString PostgresNames::match(const QString &sql)
{
    const std::vector<Token> t = tokenize(sql);
    std::vector<QString> replacement(t.size());
    size_t begin = 0;
    while (begin < t.size()) {
        size_t end = begin;
        while (end < t.size() && !isPunct(t, end, ';'))
            ++end;
        Scan scan{t, m_keywords, begin, end, replacement, std::vector<bool>(t.size(), false), {}};
        matchTables(scan);
        matchColumns(scan, sql);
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

// The tables the statement names, each matched to one of the catalog's.
void PostgresNames::matchTables(Scan &s)
{
    const std::vector<Token> &t = s.t;
    // Parentheses that open a query: FROM there lists tables, not so in a
    // function's arguments (EXTRACT(YEAR FROM d), TRIM(x FROM y)).
    std::vector<bool> inFunction(t.size(), false);
    std::vector<bool> open;
    for (size_t k = s.begin; k < s.end; ++k) {
        if (s.isPunct(k, '('))
            open.push_back(!(s.isWord(k + 1, "select") || s.isWord(k + 1, "with") || s.isWord(k + 1, "values")));
        else if (s.isPunct(k, ')') && !open.empty())
            open.pop_back();
        inFunction[k] = !open.empty() && open.back();
    }
    const bool deleting = s.isWord(s.begin, "delete") || s.isWord(s.begin, "merge");
    bool joining = false; // a FROM, JOIN or USING came before: ON starts a join's condition
    for (size_t k = s.begin; k < s.end; ++k) {
        if (t[k].kind != Token::Word)
            continue;
        const QString word = s.folded(k);
        bool list = word == QLatin1String("from");
        if (list && (inFunction[k] || s.isWord(k - 1, "distinct")))
            continue;
        if (word == QLatin1String("using")) {
            joining = true;
            if (!deleting)
                continue;
            list = true; // DELETE FROM a USING b, c
        } else if (word == QLatin1String("on")) {
            if (joining)
                continue;
        } else if (word == QLatin1String("join") || list) {
            joining = true;
        } else if (word != QLatin1String("into") && word != QLatin1String("update") && word != QLatin1String("table")) {
            continue;
        }
        size_t j = k + 1;
        while (s.isName(j)) {
            size_t nameAt = j;
            QString schema;
            if (s.isPunct(j + 1, '.') && s.isName(j + 2)) {
                schema = s.nameOf(j);
                s.tablePosition[j] = true;
                nameAt = j + 2;
            }
            const Token &name = t[nameAt];
            const bool quoted = name.kind == Token::Quoted;
            QList<CatalogTable> candidates;
            for (const CatalogTable &c : lookUp(schema, postgresFolded(name.name))) {
                if ((!quoted || c.name == name.name) && (candidates.isEmpty() || c.schema == candidates.first().schema))
                    candidates << c;
            }
            s.tablePosition[nameAt] = true;
            if (candidates.size() > 1) {
                QStringList names;
                for (const CatalogTable &c : std::as_const(candidates))
                    names << written(c.schema) + QLatin1Char('.') + written(c.name);
                throw EOleException(QStringLiteral("Le nom « %1 » désigne plusieurs tables du serveur : %2. Rien n'y est "
                                                   "lu ni écrit tant qu'une seule table porte ce nom")
                                        .arg(name.name, names.join(QStringLiteral(", "))));
            }
            if (candidates.size() == 1) {
                s.tables.append({candidates.first(), s.nameOf(nameAt), false});
                if (!quoted)
                    s.replacement[nameAt] = written(candidates.first().name);
            }
            // FROM a, b x, c AS y; JOIN d AS z: the alias is the statement's
            // own name, left as written.
            j = nameAt + 1;
            if (s.isWord(j, "as"))
                ++j;
            if (s.isName(j) && !s.isPunct(j + 1, '.') && !s.isPunct(j + 1, '(')) {
                s.tablePosition[j] = true;
                if (candidates.size() == 1)
                    s.tables.append({candidates.first(), s.nameOf(j), true});
                ++j;
            }
            if (!list || !s.isPunct(j, ','))
                break;
            ++j;
        }
    }
}

// The statement's other names: the columns of its tables, and its tables
// before a '.'.
void PostgresNames::matchColumns(Scan &s, const QString &sql)
{
    const std::vector<Token> &t = s.t;
    QHash<QString, QStringList> columns; // folded -> table.column, one per spelling
    QHash<QString, QString> spelling;    // table.column -> column
    QSet<QString> seen;
    for (const Scan::Named &named : std::as_const(s.tables)) {
        const CatalogTable &table = named.table;
        if (seen.contains(table.schema + QLatin1Char('.') + table.name))
            continue;
        seen.insert(table.schema + QLatin1Char('.') + table.name);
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
    // A column of scope, or of any of the statement's tables.
    auto matchColumn = [&](size_t k, const CatalogTable *scope) {
        const QString key = s.folded(k);
        QStringList found;
        if (scope) {
            for (const QString &column : scope->columns) {
                if (postgresFolded(column) == key) {
                    found << written(scope->name) + QLatin1Char('.') + written(column);
                    spelling.insert(found.last(), column);
                }
            }
        } else {
            found = columns.value(key);
        }
        if (found.size() > 1)
            throw EOleException(QStringLiteral("Le nom « %1 » désigne plusieurs colonnes : %2. Rien n'y est lu ni "
                                               "écrit tant qu'une seule colonne porte ce nom")
                                    .arg(t[k].name, found.join(QStringLiteral(", "))));
        if (found.size() == 1)
            s.replacement[k] = written(spelling.value(found.first()));
    };
    for (size_t k = s.begin; k < s.end; ++k) {
        // A name, or names joined by dots: [[schema.]table.]column, or table.*.
        if (!(t[k].kind == Token::Word || t[k].kind == Token::Quoted) || s.isPunct(k - 1, '.'))
            continue;
        std::vector<size_t> chain{k};
        while (s.isPunct(chain.back() + 1, '.') && chain.back() + 2 < s.end
               && (t[chain.back() + 2].kind == Token::Word || t[chain.back() + 2].kind == Token::Quoted))
            chain.push_back(chain.back() + 2);
        const size_t last = chain.back();
        const bool star = s.isPunct(last + 1, '.') && s.isPunct(last + 2, '*');
        bool skip = s.isPunct(last + 1, '('); // a function
        for (size_t c : chain)
            skip = skip || s.tablePosition[c];
        if (skip)
            continue;
        if (chain.size() == 1 && !star) {
            // Not quoted, nor a keyword, nor a name the statement gives.
            if (t[k].kind != Token::Word || s.isKeyword(k) || s.isWord(k - 1, "as"))
                continue;
            // Nor the prefix of a literal (E'...', U&'...').
            const qsizetype after = t[k].end;
            if (after < sql.size() && (sql.at(after) == QLatin1Char('\'') || sql.at(after) == QLatin1Char('&')))
                continue;
            matchColumn(k, nullptr);
            continue;
        }
        // The qualifier: one of the statement's tables, by its name or alias.
        const size_t qualifier = star ? last : chain[chain.size() - 2];
        const bool hasSchema = chain.size() >= (star ? 2 : 3);
        const QString schema = hasSchema ? s.nameOf(qualifier - 2) : QString();
        const CatalogTable *scope = nullptr;
        for (const Scan::Named &named : std::as_const(s.tables)) {
            const bool sameName = t[qualifier].kind == Token::Quoted ? named.name == t[qualifier].name
                                                                      : postgresFolded(named.name) == s.folded(qualifier);
            if (sameName && (!hasSchema || postgresFolded(named.table.schema) == postgresFolded(schema))) {
                scope = &named.table;
                if (t[qualifier].kind == Token::Word && !named.alias)
                    s.replacement[qualifier] = written(named.table.name);
                break;
            }
        }
        if (!star && t[last].kind == Token::Word && !s.isKeyword(last))
            matchColumn(last, scope);
    }
}

QString PostgresNames::tableName(const QString &name)
{
    // Where a statement names a table, as "TABLE customer" does.
    const QString statement = QStringLiteral("TABLE ");
    return match(statement + name).mid(statement.size());
}

} // namespace db
