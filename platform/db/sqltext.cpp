// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqltext.h"

namespace db::sqltext {

namespace {

// Up to the closing quote; a doubled one stands for itself.
Span quoted(QStringView sql, qsizetype i, Span::Kind kind, QChar close, bool doubling, bool backslashes)
{
    const qsizetype n = sql.size();
    qsizetype j = i + 1;
    while (j < n) {
        // With backslash escapes each character has to be looked at, since an escaped quote does
        // not close; otherwise the search jumps straight to the next closing mark.
        if (backslashes) {
            if (sql.at(j) == QLatin1Char('\\')) {
                // May step past the end when the backslash is the last character; the loop then
                // stops and the span is given as unclosed, ending at n.
                j += 2;
                continue;
            }
            if (sql.at(j) != close) {
                ++j;
                continue;
            }
        } else {
            j = sql.indexOf(close, j);
            if (j < 0)
                break;
        }
        // In 'it''s' the quote at 3 is followed by another, so the search goes on from 5, finds
        // the quote at 6 and the span ends at 7.
        if (doubling && j + 1 < n && sql.at(j + 1) == close) {
            j += 2;
            continue;
        }
        return {kind, i, j + 1, true};
    }
    return {kind, i, n, false};
}

Span blockComment(QStringView sql, qsizetype i, bool nesting)
{
    const qsizetype n = sql.size();
    qsizetype j = i + 2;
    int depth = 1;
    while (j + 1 < n) {
        const QChar c = sql.at(j);
        const QChar next = sql.at(j + 1);
        if (nesting && c == QLatin1Char('/') && next == QLatin1Char('*')) {
            ++depth;
            j += 2;
        } else if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
            j += 2;
            if (--depth == 0)
                return {Span::Comment, i, j, true};
        } else {
            ++j;
        }
    }
    return {Span::Comment, i, n, false};
}

// $tag$ ... $tag$, the tag possibly empty; "$1" is a marker and "a$b$" a
// name, not tags.
bool dollarQuote(QStringView sql, qsizetype i, Span &span)
{
    const qsizetype n = sql.size();
    if (i > 0 && isIdentifierChar(sql.at(i - 1)))
        return false;
    qsizetype j = i + 1;
    while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
        ++j;
    // An empty tag passes, as j is then i + 1; a tag that begins with a digit is refused, so "$1$"
    // opens nothing.
    if (j >= n || sql.at(j) != QLatin1Char('$') || (j > i + 1 && sql.at(i + 1).isDigit()))
        return false;
    // The delimiter holds both dollar signs. In "$q$x$q$" it is "$q$", found again at 4, and the
    // span ends at 4 + 3 = 7.
    const QStringView delimiter = sql.mid(i, j - i + 1);
    const qsizetype close = sql.indexOf(delimiter, j + 1);
    span = close < 0 ? Span{Span::DollarQuoted, i, n, false}
                     : Span{Span::DollarQuoted, i, close + delimiter.size(), true};
    return true;
}

// The span other than code that opens at i, if one does.
bool nonCode(QStringView sql, qsizetype i, Dialect dialect, Span &span)
{
    // In all the cases below, span is written only when the answer is true; readSpan counts on
    // this as it tries one position after another with the same span.
    const bool postgres = dialect == Dialect::Postgres;
    const QChar c = sql.at(i);
    const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
    switch (c.unicode()) {
    case u'\'': {
        // E'...' is the server's literal with backslash escapes.
        const bool backslashes = postgres && i > 0
            && (sql.at(i - 1) == QLatin1Char('E') || sql.at(i - 1) == QLatin1Char('e'))
            && (i < 2 || !isIdentifierChar(sql.at(i - 2)));
        span = quoted(sql, i, Span::Literal, c, true, backslashes);
        return true;
    }
    case u'"':
        span = quoted(sql, i, Span::Name, c, true, false);
        return true;
    case u'`':
        if (postgres)
            return false;
        span = quoted(sql, i, Span::Name, c, true, false);
        return true;
    case u'[':
        if (postgres)
            return false; // an array's subscript there
        // No doubling here: the first "]" closes the name.
        span = quoted(sql, i, Span::Name, QLatin1Char(']'), false, false);
        return true;
    case u'-':
        if (next != QLatin1Char('-'))
            return false;
        {
            // A line comment runs to the end of its line, the newline left out.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            // Counts as closed even when the text ends without a newline, since the end of the
            // text ends the comment too.
            span = {Span::Comment, i, end < 0 ? sql.size() : end, true};
        }
        return true;
    case u'/':
        if (next != QLatin1Char('*'))
            return false;
        span = blockComment(sql, i, postgres);
        return true;
    case u'$':
        return postgres && dollarQuote(sql, i, span);
    default:
        return false;
    }
}

} // namespace

QString quoteLiteral(const QString &text)
{
    QString s = text;
    // Inner quotes are doubled before the outer ones are added, or those would be doubled as well:
    // l'an becomes 'l''an'.
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString quoteIdentifier(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool isIdentifierChar(QChar c)
{
    // Goes by Unicode, so an accented letter is part of a word too.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

namespace {

// The span at i; after a code run, the span that ends it goes in next.
Span readSpan(QStringView sql, qsizetype i, Dialect dialect, Span *next, bool *hasNext)
{
    Span span;
    // Reads the character at i, so i must be inside the text.
    if (nonCode(sql, i, dialect, span))
        return span;
    qsizetype j = i + 1;
    while (j < sql.size() && !nonCode(sql, j, dialect, span))
        ++j;
    // The search has already read the span that ends the code, so it is handed on rather than read
    // twice. For "a 'b'" the result is code from 0 to 2, and next is the literal from 2 to 5. A
    // caller passing hasNext must pass next as well.
    if (hasNext) {
        *hasNext = j < sql.size();
        *next = span;
    }
    return {Span::Code, i, j, true};
}

} // namespace

Span spanAt(QStringView sql, qsizetype i, Dialect dialect)
{
    return readSpan(sql, i, dialect, nullptr, nullptr);
}

Spans::iterator::iterator(QStringView sql, Dialect dialect, qsizetype at) : m_sql(sql), m_dialect(dialect)
{
    read(at);
}

void Spans::iterator::read(qsizetype at)
{
    // Past the last character stands an empty span starting at the text's size, which is what
    // end() holds; as iterators compare by start alone, the loop stops there, at once for an empty
    // text.
    if (at >= m_sql.size())
        m_span = Span{Span::Code, m_sql.size(), m_sql.size(), true};
    else
        m_span = readSpan(m_sql, at, m_dialect, &m_next, &m_hasNext);
}

Spans::iterator &Spans::iterator::operator++()
{
    // The stored span is used once and its flag dropped; after any other span, reading starts
    // afresh at its end.
    if (m_span.kind == Span::Code && m_hasNext) {
        m_span = m_next;
        m_hasNext = false;
    } else {
        read(m_span.end);
    }
    return *this;
}

QString codeOnly(QStringView sql, Dialect dialect)
{
    // Blanks replace characters one for one, so a position found in the result is the same
    // position in sql. 'a;b' becomes three spaces in quotes, and "a b" becomes "xxx".
    QString out = sql.toString();
    for (const Span &span : Spans(sql, dialect)) {
        if (span.kind == Span::Code)
            continue;
        const bool quoted = span.kind == Span::Literal || span.kind == Span::Name;
        // An unclosed span runs to the end: its last character is no quote.
        const qsizetype from = quoted ? span.start + 1 : span.start;
        const qsizetype to = quoted && span.closed ? span.end - 1 : span.end;
        const QChar blank = span.kind == Span::Name ? QLatin1Char('x') : QLatin1Char(' ');
        for (qsizetype i = from; i < to; ++i)
            out[i] = blank;
    }
    return out;
}

QString unquoted(QStringView span)
{
    // Too short to hold both quotes.
    if (span.size() < 2)
        return QString();
    const QChar open = span.front();
    // The last character is dropped without a look, so the span must be a closed one.
    QString text = span.mid(1, span.size() - 2).toString();
    // 'it''s' gives it's. Backslash escapes stay as written.
    if (open == QLatin1Char('\'') || open == QLatin1Char('"') || open == QLatin1Char('`'))
        text.replace(QString(2, open), QString(open));
    return text;
}

} // namespace db::sqltext
