// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "collation.h"

#include "sqltext.h"

#include <QList>
#include <unicode/ucol.h>
#include <vector>

namespace db {

// Wraps one ICU collator so that comparisons, sort keys and prefix bounds share the same French
// order, and reads a SELECT just far enough to tell whether it is a plain read of one table
// ordered by one column. The collator is opened once, set to secondary strength and afterwards
// only read, so the three kinds of result agree with each other. The statement reader works on a
// token list without comments and gives nothing when the shape differs. Token positions refer to
// the original text, so pieces of it can be cut out as written.
void FrenchCollator::Closer::operator()(UCollator *c) const
{
    ucol_close(c);
}

FrenchCollator::FrenchCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator.reset(ucol_open("fr", &status));
    // A fallback warning from ICU does not count as a failure here, so a collator opened with one
    // is kept.
    if (U_FAILURE(status) || !m_collator) {
        // ICU calls do nothing when the status passed in already holds a failure, so it is cleared
        // before the second try.
        status = U_ZERO_ERROR;
        m_collator.reset(ucol_open("", &status)); // the root order still files É with E
    }
    // Secondary strength: accents count after the letters, case not at all.
    ucol_setStrength(m_collator.get(), UCOL_SECONDARY);
}

// The static is built on the first call, and the language makes threads that arrive together wait
// for it.
const FrenchCollator &FrenchCollator::instance()
{
    static const FrenchCollator collator;
    return collator;
}

// Lengths are in bytes, so the texts need no terminating zero. At secondary strength "Dupont" and
// "DUPONT" give 0, while "cote" and "coté" differ.
int FrenchCollator::compare(const char *a, int aBytes, const char *b, int bBytes) const
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(m_collator.get(), a, aBytes, b, bBytes, &status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Guesses four bytes per UTF-16 unit, at least 32: 5 units give 32 bytes, 10 give 40. ICU returns
// the size it needs even when the buffer is too small, so a second call with that size completes a
// longer key.
QByteArray FrenchCollator::sortKey(const QString &text) const
{
    const auto *s = reinterpret_cast<const UChar *>(text.utf16());
    const int length = int(text.size());
    QByteArray key(qMax(32, length * 4), Qt::Uninitialized);
    int needed = ucol_getSortKey(m_collator.get(), s, length, reinterpret_cast<uint8_t *>(key.data()), int(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(m_collator.get(), s, length, reinterpret_cast<uint8_t *>(key.data()), needed);
    }
    // The qMax keeps the size from going to -1 when ICU returns 0.
    key.resize(qMax(0, needed - 1)); // without the terminating zero
    return key;
}

QByteArray FrenchCollator::sortKey(const char *utf8, int bytes) const
{
    return sortKey(QString::fromUtf8(utf8, bytes));
}

namespace {
// ICU expects the key with its terminating zero, which sortKey cut off, so it is put back first
// and removed again from the result. The level count of 1 keeps only the letters' weights, which
// leaves accents and case out of the bound.
QByteArray bound(const QByteArray &key, UColBoundMode mode)
{
    QByteArray source = key;
    source.append('\0');
    QByteArray result(int(source.size()) + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int needed = ucol_getBound(reinterpret_cast<const uint8_t *>(source.constData()), int(source.size()), mode, 1,
                               reinterpret_cast<uint8_t *>(result.data()), int(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || needed > result.size()) {
        result.resize(needed);
        status = U_ZERO_ERROR;
        needed = ucol_getBound(reinterpret_cast<const uint8_t *>(source.constData()), int(source.size()), mode, 1,
                               reinterpret_cast<uint8_t *>(result.data()), needed, &status);
    }
    result.resize(qMax(0, needed - 1));
    return result;
}
} // namespace

QByteArray FrenchCollator::prefixLower(const QString &prefix) const
{
    return bound(sortKey(prefix), UCOL_BOUND_LOWER);
}

// The "long" mode covers texts of any length after the prefix. With UCOL_BOUND_UPPER, "Dupont"
// could fall outside the bound made for "Du".
QByteArray FrenchCollator::prefixUpper(const QString &prefix) const
{
    return bound(sortKey(prefix), UCOL_BOUND_UPPER_LONG);
}

QByteArray FrenchCollator::version() const
{
    UVersionInfo v;
    ucol_getVersion(m_collator.get(), v);
    return QByteArray(reinterpret_cast<const char *>(v), U_MAX_VERSION_LENGTH).toHex();
}

namespace {

// Word is a bare run of identifier characters, keywords and numbers included; Name is a quoted
// identifier, so a column quoted as "order" is not taken for the keyword.
enum class Kind { Word, Name, Text, Symbol };

struct Token {
    Kind kind;
    // Positions in the whole statement, quotes included; end is just past the token.
    qsizetype start, end;
    QString text; // the word, the unquoted name, the literal's value, the symbol
};

// The statement's tokens outside comments; nothing when it cannot be read.
std::optional<QList<Token>> tokens(const QString &sql)
{
    QList<Token> out;
    for (const sqltext::Span &span : sqltext::Spans(sql, sqltext::Dialect::Sqlite)) {
        if (!span.closed)
            return std::nullopt;
        if (span.kind == sqltext::Span::Comment)
            continue;
        if (span.kind != sqltext::Span::Code) {
            const Kind kind = span.kind == sqltext::Span::Literal ? Kind::Text : Kind::Name;
            out.append({kind, span.start, span.end, sqltext::unquoted(span.in(sql))});
            continue;
        }
        qsizetype i = span.start;
        while (i < span.end) {
            const QChar c = sql.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (sqltext::isIdentifierChar(c)) {
                qsizetype j = i;
                while (j < span.end && sqltext::isIdentifierChar(sql.at(j)))
                    ++j;
                out.append({Kind::Word, i, j, sql.mid(i, j - i)});
                i = j;
            } else {
                // Each other character is a token of its own: "<=" gives two.
                out.append({Kind::Symbol, i, i + 1, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

bool isWord(const Token &t, const char *word)
{
    return t.kind == Kind::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isName(const Token &t)
{
    static const char *const reserved[] = {"select", "from", "where", "order", "by", "group", "limit", "join",
                                           "as", "asc", "desc", "collate", "union", "having", "natural"};
    if (t.kind == Kind::Name)
        return true;
    // A bare word starting with a digit is a number. Words hold at least one character, so front()
    // is valid.
    if (t.kind != Kind::Word || t.text.front().isDigit())
        return false;
    for (const char *r : reserved) {
        if (isWord(t, r))
            return false;
    }
    return true;
}

} // namespace

std::optional<OrderedSelect> parseOrderedSelect(const QString &sql)
{
    const auto read = tokens(sql);
    if (!read)
        return std::nullopt;
    QList<Token> t = *read;
    while (!t.isEmpty() && t.last().kind == Kind::Symbol && t.last().text == QLatin1String(";"))
        t.removeLast();
    if (t.isEmpty() || !isWord(t.first(), "select"))
        return std::nullopt;
    // Top-level positions of FROM, WHERE and ORDER BY.
    qsizetype from = -1, where = -1, order = -1;
    int depth = 0;
    for (qsizetype i = 1; i < t.size(); ++i) {
        const Token &k = t.at(i);
        if (k.kind == Kind::Symbol && k.text == QLatin1String("("))
            ++depth;
        else if (k.kind == Kind::Symbol && k.text == QLatin1String(")"))
            --depth;
        // Words inside parentheses are skipped, so a subquery's FROM or ORDER BY is not taken for
        // the statement's own.
        if (depth != 0)
            continue;
        if (from < 0 && isWord(k, "from"))
            from = i;
        else if (from >= 0 && where < 0 && order < 0 && isWord(k, "where"))
            where = i;
        else if (from >= 0 && isWord(k, "order") && i + 1 < t.size() && isWord(t.at(i + 1), "by"))
            order = i;
    }
    // FROM at index 2 or later means at least one token stands in the select list.
    if (from < 2 || order < 0 || depth != 0)
        return std::nullopt;
    // One table, without alias, then WHERE or ORDER BY.
    const qsizetype afterTable = from + 2;
    // In "SELECT * FROM customer ORDER BY Nom", FROM is token 2, the table 3 and ORDER 4, so
    // afterTable matches. An alias, a comma or a join would push ORDER further and be refused.
    if (!isName(t.at(from + 1)) || afterTable != (where >= 0 ? where : order))
        return std::nullopt;
    // One ordering term, a plain name, maybe ASC or DESC, then the end.
    const qsizetype term = order + 2;
    if (term >= t.size() || !isName(t.at(term)))
        return std::nullopt;
    OrderedSelect s;
    if (term + 1 < t.size()) {
        // Only one token may follow the term, so a second term, COLLATE or LIMIT ends here.
        if (term + 2 != t.size() || !(isWord(t.at(term + 1), "desc") || isWord(t.at(term + 1), "asc")))
            return std::nullopt;
        s.descending = isWord(t.at(term + 1), "desc");
    }
    s.selectAll = from == 2 && t.at(1).kind == Kind::Symbol && t.at(1).text == QLatin1String("*");
    s.table = sql.mid(t.at(from + 1).start, t.at(from + 1).end - t.at(from + 1).start);
    s.tableName = t.at(from + 1).text;
    s.fromEnd = t.at(from + 1).end;
    s.orderStart = t.at(order).start;
    s.columnStart = t.at(term).start;
    s.columnEnd = t.at(term).end;
    s.column = t.at(term).text;
    if (where >= 0) {
        s.where = sql.mid(t.at(where).end, s.orderStart - t.at(where).end).trimmed();
        // "column LIKE 'prefix%'"
        if (order - where == 4 && isName(t.at(where + 1))
            && t.at(where + 1).text.compare(s.column, Qt::CaseInsensitive) == 0 && isWord(t.at(where + 2), "like")
            && t.at(where + 3).kind == Kind::Text) {
            const QString pattern = t.at(where + 3).text;
            s.likeLiteral = sql.mid(t.at(where + 3).start, t.at(where + 3).end - t.at(where + 3).start);
            const QString prefix = pattern.chopped(pattern.endsWith(QLatin1Char('%')) ? 1 : 0);
            // 'Du%' gives the prefix "Du"; '%', 'D_p%' and 'Du' give none, though likeLiteral is
            // set for all of them.
            if (pattern.endsWith(QLatin1Char('%')) && !prefix.isEmpty() && !prefix.contains(QLatin1Char('%'))
                && !prefix.contains(QLatin1Char('_')))
                s.likePrefix = prefix;
        }
    }
    return s;
}

} // namespace db
