// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitelike.h"

#include "db/exceptions.h"
#include "db/sqltext.h"

#include <sqlite3.h>
#include <memory>
#include <string>

namespace db {

namespace {

// The bits a UTF-8 lead byte gives, as SQLite reads them: five- and six-byte
// forms included.
char32_t leadBits(char32_t c)
{
    return c >= 0xFE ? 0 : c >= 0xFC ? c & 0x01 : c >= 0xF8 ? c & 0x03 : c >= 0xF0 ? c & 0x07 : c >= 0xE0 ? c & 0x0F : c & 0x1F;
}

// The case-folded code points of a value's text, decoded as SQLite's own
// like() decodes it, so that a file another program wrote with stray bytes
// matches alike: a byte below 0xC0 stands for itself (a stray continuation
// byte after an ASCII one is U+0080..U+00BF, never '%' or '_'), a lead byte
// takes every continuation byte after it, and an overlong form, a surrogate,
// U+FFFE or U+FFFF reads as U+FFFD. The text ends at its first NUL there too.
bool foldedArgument(sqlite3_value *value, std::u32string &out)
{
    const auto *s = static_cast<const unsigned char *>(sqlite3_value_text(value));
    if (!s)
        return false;
    out.clear();
    while (*s) {
        char32_t c = *s++;
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        if (c >= 0xC0) {
            c = leadBits(c);
            while ((*s & 0xC0) == 0x80)
                c = (c << 6) + (*s++ & 0x3F);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        out.push_back(QChar::toCaseFolded(c));
    }
    return true;
}

void deletePattern(void *p)
{
    delete static_cast<std::u32string *>(p);
}

// like(pattern, text[, escape]), called for "text LIKE pattern [ESCAPE escape]".
void foldingLike(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = noEscape;
    if (argc == 3) {
        std::u32string e;
        if (!foldedArgument(argv[2], e))
            return;
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    // The pattern is usually the same for every row: fold it once.
    std::u32string folded;
    std::u32string_view pattern;
    if (const auto *cached = static_cast<const std::u32string *>(sqlite3_get_auxdata(context, 0))) {
        pattern = *cached;
    } else {
        if (!foldedArgument(argv[0], folded))
            return;
        pattern = folded;
        // SQLite may free the copy at once when it cannot keep it.
        sqlite3_set_auxdata(context, 0, new std::u32string(folded), deletePattern);
    }
    thread_local std::u32string text;
    if (!foldedArgument(argv[1], text))
        return;
    sqlite3_result_int(context, likeMatches(pattern, text, escape));
}

bool anyBusyStatement(sqlite3 *db)
{
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
        if (sqlite3_stmt_busy(s))
            return true;
    }
    return false;
}

// Asks the connection itself which like() it has: no state to keep in step
// with connections that come and go.
bool foldingInstalled(sqlite3 *db)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT '\xC3\x89' LIKE '\xC3\xA9'", -1, &raw, nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> probe(raw, sqlite3_finalize);
    return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) == 1;
}

} // namespace

bool likeMatches(std::u32string_view p, std::u32string_view s, char32_t escape)
{
    // Backtracking to the last '%' only: linear in practice, never exponential.
    size_t pi = 0, si = 0;
    size_t starP = std::u32string_view::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            const char32_t c = p[pi];
            if (c == escape) {
                if (pi + 1 < p.size() && p[pi + 1] == s[si]) {
                    pi += 2;
                    ++si;
                    continue;
                }
            } else if (c == U'%') {
                starP = ++pi;
                starS = si;
                continue;
            } else if (c == U'_' || c == s[si]) {
                ++pi;
                ++si;
                continue;
            }
        }
        if (starP == std::u32string_view::npos)
            return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == U'%' && p[pi] != escape)
        ++pi;
    return pi == p.size();
}

bool hasNonAsciiCase(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (QChar::toLower(c) != c || QChar::toUpper(c) != c || QChar::toCaseFolded(c) != c)
            return true;
    }
    return false;
}

bool needsFoldingLike(const QString &sql, const QList<Variant> &params)
{
    for (const Variant &v : params) {
        if (v.type() == Variant::String && hasNonAsciiCase(v.toString()))
            return true;
    }
    // Only string literals can be patterns; names such as "Année" do not count.
    for (const sqltext::Span &span : sqltext::Spans(sql, sqltext::Dialect::Sqlite)) {
        if (span.kind != sqltext::Span::Literal)
            continue;
        const qsizetype last = span.closed ? span.end - 1 : span.end;
        if (hasNonAsciiCase(QStringView(sql).mid(span.start + 1, last - span.start - 1)))
            return true;
    }
    return false;
}

void selectLike(sqlite3 *db, const QString &sql, const QList<Variant> &params)
{
    if (!sql.contains(QLatin1String("like"), Qt::CaseInsensitive))
        return; // either one will do
    const bool wanted = needsFoldingLike(sql, params);
    if (foldingInstalled(db) == wanted)
        return;
    if (wanted) {
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        if (sqlite3_create_function_v2(db, "like", 2, flags, nullptr, foldingLike, nullptr, nullptr, nullptr)
                != SQLITE_OK
            || sqlite3_create_function_v2(db, "like", 3, flags, nullptr, foldingLike, nullptr, nullptr, nullptr)
                != SQLITE_OK) {
            throw EOleException(QStringLiteral("Impossible de filtrer sur des lettres accentuées pendant qu'une "
                                               "autre lecture est en cours (%1)")
                                    .arg(QString::fromUtf8(sqlite3_errmsg(db))));
        }
    } else if (!anyBusyStatement(db)) {
        // The pragma puts SQLite's own like() back, with its index use. While
        // a statement is being read SQLite refuses the change; the folding one
        // then stays: still correct, only slower.
        sqlite3_exec(db, "PRAGMA case_sensitive_like = OFF", nullptr, nullptr, nullptr);
    }
}

} // namespace db
