// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgressql.h"

#include "db/exceptions.h"
#include "db/sqltext.h"

namespace db {

namespace {

using sqltext::isIdentifierChar;
using sqltext::Span;
using sqltext::Spans;
// Rewrites statements as text, span by span, so that only code is changed and literals, quoted
// names and comments are copied whole. The functions keep no state between calls and do not depend
// on one another. They share this dialect because it decides where spans begin and end, and a
// wrong one could take a marker inside a string for code.
constexpr auto dialect = sqltext::Dialect::Postgres;

// "x IS ?" is SQLite's comparison that also holds when both are NULL.
void replaceIsOperator(QString &out)
{
    // Reads backwards from the end of what has been copied. Only e moves until the operator is
    // certain, so a return leaves out untouched.
    qsizetype e = out.size();
    auto skipSpaces = [&] {
        while (e > 0 && out.at(e - 1).isSpace())
            --e;
    };
    auto word = [&](QLatin1StringView w) {
        const qsizetype s = e - w.size();
        // The character before must not belong to a name, or a word such as THIS would be read as
        // ending in IS.
        if (s < 0 || QStringView(out).mid(s, w.size()).compare(w, Qt::CaseInsensitive) != 0
            || (s > 0 && isIdentifierChar(out.at(s - 1))))
            return false;
        e = s;
        return true;
    };
    skipSpaces();
    // Read backwards, NOT comes before IS: "a IS NOT ?" becomes "a IS DISTINCT FROM $1", and "a IS
    // ?" becomes "a IS NOT DISTINCT FROM $1".
    const bool negated = word(QLatin1StringView("NOT"));
    if (negated)
        skipSpaces();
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
    int marks = 0;
    for (const Span &span : Spans(sql, dialect)) {
        if (span.kind != Span::Code) {
            out += span.in(sql);
            continue;
        }
        for (qsizetype i = span.start; i < span.end; ++i) {
            // Every question mark in code counts as a marker, numbered from left to right: "a = ?
            // AND b = ?" gives $1 and $2. One inside a literal is not counted.
            if (sql.at(i) == QLatin1Char('?')) {
                ++marks;
                replaceIsOperator(out);
                out += QLatin1Char('$') + QString::number(marks);
            } else {
                out += sql.at(i);
            }
        }
    }
    // Checked only at the end, when all markers are known, so too few and too many values both
    // raise.
    if (marks != count)
        throw EOleException(QStringLiteral("La requête attend %1 paramètre(s) et en reçoit %2").arg(marks).arg(count));
    return out;
}


QString postgresPlainLike(const QString &sql)
{
    if (!sql.contains(QLatin1String("like"), Qt::CaseInsensitive))
        return sql;
    QString out;
    const qsizetype n = sql.size();
    // After LIKE: 0 nothing, 1 the keyword seen, 2 its literal copied.
    int state = 0;
    // Reads ahead in sql without moving the copy: it serves both to take the current word and to
    // look past a literal for ESCAPE.
    auto nextWord = [&](qsizetype from) {
        while (from < n && sql.at(from).isSpace())
            ++from;
        qsizetype end = from;
        while (end < n && isIdentifierChar(sql.at(end)))
            ++end;
        return QStringView(sql).mid(from, end - from);
    };
    for (const Span &span : Spans(sql, dialect)) {
        if (span.kind != Span::Code) {
            out += span.in(sql);
            // Only a literal right after LIKE is its pattern.
            if (state == 1 && span.kind == Span::Literal
                && nextWord(span.end).compare(QLatin1String("ESCAPE"), Qt::CaseInsensitive) != 0)
                out += QLatin1String(" ESCAPE ''");
            // Cleared after a literal, so a later one in the same statement gets no clause unless
            // another LIKE comes before it.
            state = 0;
            continue;
        }
        qsizetype i = span.start;
        while (i < span.end) {
            const QChar c = sql.at(i);
            // Spaces keep the state, as they usually stand between LIKE and its pattern.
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
            // Other characters end the wait for a pattern: after LIKE, an opening parenthesis or a
            // "?" leaves the text unchanged.
            state = 0;
            out += c;
            ++i;
        }
    }
    return out;
}

bool postgresSeveralStatements(const QString &sql)
{
    // Kept across spans, as the semicolon and what follows may lie in different ones. "SELECT 1;
    // -- fin" gives false, "SELECT 1; SELECT 2" gives true, and so does a second semicolon alone.
    bool ended = false;
    for (const Span &span : Spans(sql, dialect)) {
        if (span.kind == Span::Comment)
            continue;
        // A literal or quoted name after the end starts a statement.
        if (span.kind != Span::Code) {
            if (ended)
                return true;
            continue;
        }
        for (qsizetype i = span.start; i < span.end; ++i) {
            const QChar c = sql.at(i);
            if (ended && (c == QLatin1Char(';') || !c.isSpace()))
                return true;
            ended = ended || c == QLatin1Char(';');
        }
    }
    return false;
}

} // namespace db
