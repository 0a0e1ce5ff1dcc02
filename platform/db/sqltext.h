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
// The same with double quotes: a name both engines read as that name,
// letter case and all.
QString quoteIdentifier(const QString &name);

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

// The statement with only its code left to read, each character where it
// was: a literal keeps its quotes around spaces, a quoted name its quotes
// around "x"s (it still reads as one name), a comment and dollar-quoted text
// become spaces. For the checks that look for words and marks of SQL.
QString codeOnly(QStringView sql, Dialect dialect);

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
        iterator &operator++();
        bool operator==(const iterator &other) const { return m_span.start == other.m_span.start; }
        bool operator!=(const iterator &other) const { return !(*this == other); }

    private:
        friend class Spans;
        iterator(QStringView sql, Dialect dialect, qsizetype at);
        void read(qsizetype at);
        QStringView m_sql;
        Dialect m_dialect;
        Span m_span;
        Span m_next;           // the span after a code run, found while reading it
        bool m_hasNext = false;
    };

    iterator begin() const { return iterator(m_sql, m_dialect, 0); }
    iterator end() const { return iterator(m_sql, m_dialect, m_sql.size()); }

private:
    QStringView m_sql;
    Dialect m_dialect;
};

} // namespace db::sqltext
