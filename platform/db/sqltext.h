// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <QStringView>

// SQL as text: the quoting of the statements the program composes, and the
// one reading of a statement's spans (literals, quoted names, comments,
// dollar-quoted text) that every rewrite and check of a statement goes by.
namespace db::sqltext {

// A single quote, the text with every single quote doubled, a single quote.
QString quoteLiteral(const QString &text);

// SQLite: '…', "…", `…`, […], "--" and non-nesting "/* */" comments.
// PostgreSQL: '…' (E'…' with backslash escapes), "…", "--", nesting
// "/* */" comments and $$…$$ / $tag$…$tag$.
enum class Dialect { Sqlite, Postgres };

struct Span {
    enum Kind { Code, Literal, Name, Comment, DollarQuoted };
    Kind kind = Code;
    qsizetype start = 0;
    qsizetype end = 0;   // one past the last character
    bool closed = true;  // false when the text ends before the span's closing mark

    QStringView in(QStringView sql) const { return sql.mid(start, end - start); }
};

// The span that starts at i: the literal, quoted name, comment or dollar-
// quoted text that opens there, else the code up to the next one of those.
Span spanAt(QStringView sql, qsizetype i, Dialect dialect);

// The text of a quoted literal or name without its quotes, each doubled
// quote made single ("[…]" names have no doubling).
QString unquoted(QStringView span);

// A letter, a digit, '_' or '$': what a word of SQL is made of.
bool isIdentifierChar(QChar c);

// The statement's spans in order, end to end:
//     for (const Span &s : Spans(sql, Dialect::Postgres)) ...
// The view must outlive the loop.
class Spans
{
public:
    Spans(QStringView sql, Dialect dialect) : m_sql(sql), m_dialect(dialect) {}

    class iterator
    {
    public:
        const Span &operator*() const { return m_span; }
        const Span *operator->() const { return &m_span; }
        iterator &operator++()
        {
            m_span = m_span.end < m_sql.size() ? spanAt(m_sql, m_span.end, m_dialect) : Span{Span::Code, m_sql.size(), m_sql.size()};
            return *this;
        }
        bool operator==(const iterator &other) const { return m_span.start == other.m_span.start; }
        bool operator!=(const iterator &other) const { return !(*this == other); }

    private:
        friend class Spans;
        iterator(QStringView sql, Dialect dialect, Span span) : m_sql(sql), m_dialect(dialect), m_span(span) {}
        QStringView m_sql;
        Dialect m_dialect;
        Span m_span;
    };

    iterator begin() const
    {
        return m_sql.isEmpty() ? end() : iterator(m_sql, m_dialect, spanAt(m_sql, 0, m_dialect));
    }
    iterator end() const { return iterator(m_sql, m_dialect, Span{Span::Code, m_sql.size(), m_sql.size()}); }

private:
    QStringView m_sql;
    Dialect m_dialect;
};

} // namespace db::sqltext
