// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgressql.h"

#include "db/exceptions.h"

namespace db {

namespace {

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

qsizetype skipNonCode(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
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
        return qMin(j + 1, n);
    }
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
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
        const QString delimiter = sql.mid(i, j - i + 1);
        const qsizetype close = sql.indexOf(delimiter, j + 1);
        return close < 0 ? n : close + delimiter.size();
    }
    return i;
}

// "x IS ?" is SQLite's comparison that also holds when both are NULL.
void replaceIsOperator(QString &out)
{
    qsizetype e = out.size();
    auto skipSpaces = [&] {
        while (e > 0 && out.at(e - 1).isSpace())
            --e;
    };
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
            ++marks;
            replaceIsOperator(out);
            out += QLatin1Char('$') + QString::number(marks);
            ++i;
        } else {
            out += sql.at(i++);
        }
    }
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
        state = 0;
        out += c;
        ++i;
    }
    return out;
}

qsizetype postgresSkipNonCode(const QString &sql, qsizetype i)
{
    return skipNonCode(sql, i);
}

bool postgresIdentifierChar(QChar c)
{
    return isIdentifierChar(c);
}

} // namespace db
