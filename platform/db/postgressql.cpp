/*
 * Rewrites SQL text by scanning it from left to right without parsing it. At each position
 * skipNonCode tells whether a literal, quoted name, comment or dollar-quoted text starts there;
 * that stretch is copied as it stands, and the rewriting rules look only at the rest. The rules
 * judge a word by the characters around it and build a new string. Quoting names also needs the
 * tables that setNames and setKeywords fill: with no names loaded, match returns its input, and
 * names and words meet there under the same folding.
 */
#include "postgressql.h"

#include "exceptions.h"

namespace db {

namespace {

// Digits and $ count, so a $ or a letter inside a name such as a$b is not taken for the start of a
// dollar quote or of a new word.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Only ASCII letters are lowered: CustNo and CUSTNO share the key custno, while É and é stay two
// different letters.
QString folded(QStringView name)
{
    QString f = name.toString();
    for (QChar &c : f) {
        if (c.unicode() < 128)
            c = c.toLower();
    }
    return f;
}

// Where the literal, quoted name, comment or dollar-quoted text starting at
// i ends; i itself when plain SQL starts there.
qsizetype skipNonCode(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
    // A doubled quote stays inside the text: 'it''s' is one literal. In LIKE'a\' the E before the
    // quote ends a longer word, so it is no prefix and the backslash is an ordinary character.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        // E'...' literals escape with backslashes.
        const bool backslashes = c == QLatin1Char('\'') && i > 0
            && (sql.at(i - 1) == QLatin1Char('E') || sql.at(i - 1) == QLatin1Char('e'))
            && (i < 2 || !isIdentifierChar(sql.at(i - 2)));
        qsizetype j = i + 1;
        while (j < n) {
            if (backslashes && sql.at(j) == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (sql.at(j) == c) {
                if (j + 1 < n && sql.at(j + 1) == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        // An unclosed quote, or a backslash as the very last character, leaves j at n or beyond;
        // the result must not pass the end of the text.
        return qMin(j + 1, n);
    }
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
        // The newline is left to the caller as plain SQL.
        return end < 0 ? n : end;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        qsizetype j = i + 2;
        int depth = 1;
        while (j < n && depth > 0) {
            if (sql.at(j) == QLatin1Char('/') && j + 1 < n && sql.at(j + 1) == QLatin1Char('*')) {
                ++depth;
                j += 2;
            } else if (sql.at(j) == QLatin1Char('*') && j + 1 < n && sql.at(j + 1) == QLatin1Char('/')) {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return j;
    }
    if (c == QLatin1Char('$') && (i == 0 || !isIdentifierChar(sql.at(i - 1)))) {
        // $tag$ ... $tag$ (the tag may be empty); $1 is a marker, not a tag.
        qsizetype j = i + 1;
        while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
            ++j;
        if (j >= n || sql.at(j) != QLatin1Char('$') || (j > i + 1 && sql.at(i + 1).isDigit()))
            return i;
        // The closing delimiter must repeat the tag: $f$ a $$ b $f$ is one text. The search starts
        // after the opening delimiter, which would otherwise match itself.
        const QString delimiter = sql.mid(i, j - i + 1);
        const qsizetype close = sql.indexOf(delimiter, j + 1);
        return close < 0 ? n : close + delimiter.size();
    }
    return i;
}

// "x IS ?" is SQLite's comparison that also holds when both are NULL.
void replaceIsOperator(QString &out)
{
    // Works backwards from the end of what has been written so far, just before the marker is
    // added. For "a IS NOT " e moves back over NOT and IS, "a " is kept, and the new operator
    // follows it.
    qsizetype e = out.size();
    auto skipSpaces = [&] {
        while (e > 0 && out.at(e - 1).isSpace())
            --e;
    };
    // Steps e back over w only when w stands as a whole word: the end of THIS is not IS.
    auto word = [&](QLatin1StringView w) {
        const qsizetype s = e - w.size();
        if (s < 0 || QStringView(out).mid(s, w.size()).compare(w, Qt::CaseInsensitive) != 0
            || (s > 0 && isIdentifierChar(out.at(s - 1))))
            return false;
        e = s;
        return true;
    };
    skipSpaces();
    const bool negated = word(QLatin1StringView("NOT"));
    if (negated)
        skipSpaces();
    // Nothing has been cut yet, so "WHERE NOT ?" leaves out as it was even though NOT was
    // recognised.
    if (!word(QLatin1StringView("IS")))
        return;
    out.truncate(e);
    out += negated ? QStringLiteral("IS DISTINCT FROM ") : QStringLiteral("IS NOT DISTINCT FROM ");
}

} // namespace

QString postgresPlaceholders(const QString &sql, int count)
{
    QString out;
    out.reserve(sql.size() + 4 * count);
    const qsizetype n = sql.size();
    int marks = 0;
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const qsizetype skipped = skipNonCode(sql, i);
        if (skipped > i) {
            copyUntil(skipped);
        } else if (sql.at(i) == QLatin1Char('?')) {
            // Each marker gets a number of its own, in order of appearance, so the parameters keep
            // their positions: "a = ? AND b IS ?" becomes "a = $1 AND b IS NOT DISTINCT FROM $2".
            ++marks;
            replaceIsOperator(out);
            out += QLatin1Char('$') + QString::number(marks);
            ++i;
        } else {
            out += sql.at(i++);
        }
    }
    // Checked after the scan, because a ? inside a literal or comment is no marker and must not
    // count.
    if (marks != count)
        throw EOleException(QStringLiteral("La requête attend %1 paramètre(s) et en reçoit %2").arg(marks).arg(count));
    return out;
}


QString postgresPlainLike(const QString &sql)
{
    // A quick way out for most statements; "like" inside a longer word or a literal passes this
    // test too, and the scan below then decides.
    if (!sql.contains(QLatin1String("like"), Qt::CaseInsensitive))
        return sql;
    QString out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // After LIKE: 0 nothing, 1 the keyword seen, 2 its literal copied.
    int state = 0;
    auto nextWord = [&](qsizetype from) {
        while (from < n && sql.at(from).isSpace())
            ++from;
        qsizetype end = from;
        while (end < n && isIdentifierChar(sql.at(end)))
            ++end;
        return QStringView(sql).mid(from, end - from);
    };
    while (i < n) {
        const qsizetype skipped = skipNonCode(sql, i);
        if (skipped > i) {
            // Skipped text of another kind, such as a quoted name, also resets the state. With the
            // pattern 'x\y' the result is LIKE 'x\y' ESCAPE '', while LIKE 'x!%' ESCAPE '!' stays
            // unchanged.
            const bool literal = sql.at(i) == QLatin1Char('\'');
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            // Only a literal right after LIKE is its pattern.
            if (state == 1 && literal && nextWord(i).compare(QLatin1String("ESCAPE"), Qt::CaseInsensitive) != 0)
                out += QLatin1String(" ESCAPE ''");
            state = 0;
            continue;
        }
        const QChar c = sql.at(i);
        // Spaces and line breaks keep the state, so the pattern may stand on the line after LIKE.
        if (c.isSpace()) {
            out += c;
            ++i;
            continue;
        }
        if (isIdentifierChar(c) && (i == 0 || !isIdentifierChar(sql.at(i - 1)))) {
            const QStringView word = nextWord(i);
            state = word.compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0
                    || word.compare(QLatin1String("ILIKE"), Qt::CaseInsensitive) == 0
                ? 1
                : 0;
            out += word;
            i += word.size();
            continue;
        }
        // An operator, bracket or marker after LIKE means that the pattern is not a bare literal,
        // so a later literal must not be taken for it.
        state = 0;
        out += c;
        ++i;
    }
    return out;
}

// Names without capitals are left out, since the server's own folding already reaches them. System
// columns (attnum below 1), dropped columns and the schemas searched implicitly are left out too.
const char *const PostgresNames::namesQuery =
    "SELECT DISTINCT n.name FROM ("
    " SELECT c.relname AS name, c.relnamespace AS ns FROM pg_class c WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f')"
    " UNION ALL"
    " SELECT a.attname, c.relnamespace FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid"
    " WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'm', 'p', 'f')) n"
    " WHERE n.ns IN (SELECT oid FROM pg_namespace WHERE nspname = ANY (current_schemas(false)))"
    " AND n.name ~ '[A-Z]'";

const char *const PostgresNames::keywordsQuery = "SELECT word FROM pg_get_keywords()";

void PostgresNames::setNames(const QStringList &names)
{
    m_spelling.clear();
    for (const QString &name : names) {
        const QString key = folded(name);
        const auto it = m_spelling.constFind(key);
        // With CustNo and CUSTNO both in the catalog, the key custno gets an empty spelling,
        // because neither can be preferred. A third spelling differs from the empty one and keeps
        // it empty; the same name met in several tables changes nothing.
        m_spelling.insert(key, it == m_spelling.constEnd() || *it == name ? name : QString());
    }
}

void PostgresNames::setKeywords(const QStringList &keywords)
{
    m_keywords.clear();
    for (const QString &k : keywords)
        m_keywords.insert(folded(k));
}

QString PostgresNames::match(const QString &sql) const
{
    if (m_spelling.isEmpty())
        return sql;
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipNonCode(sql, i);
        if (skipped > i) {
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        // A digit starts no name, and the e of 1e5 follows an identifier character, so numbers are
        // copied character by character.
        const bool starts = (c.isLetter() || c == QLatin1Char('_')) && (i == 0 || !isIdentifierChar(sql.at(i - 1)));
        if (!starts) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && isIdentifierChar(sql.at(end)))
            ++end;
        const QStringView word = QStringView(sql).mid(i, end - i);
        qsizetype after = end;
        while (after < n && sql.at(after).isSpace())
            ++after;
        // Not a function's name, nor the prefix of a literal (E'...', U&'...').
        const bool call = after < n && sql.at(after) == QLatin1Char('(');
        const bool prefix = end < n && (sql.at(end) == QLatin1Char('\'') || sql.at(end) == QLatin1Char('&'));
        const QString key = folded(word);
        const QString spelling = m_spelling.value(key);
        // An empty spelling stands both for a name not in the table and for an ambiguous one;
        // either way the word is left to the server's folding. Qualified names are handled part by
        // part: t.custno becomes t."CustNo" when only CustNo is known.
        if (!call && !prefix && !spelling.isEmpty() && !m_keywords.contains(key)) {
            QString quoted = spelling;
            // A quote inside a name must be doubled, or it would end the quoted name early.
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            out += word;
        }
        i = end;
    }
    return out;
}

} // namespace db
