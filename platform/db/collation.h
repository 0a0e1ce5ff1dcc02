// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct UCollator;

// French alphabetical order, for the engines: É files with E, Œ as OE, case
// is ignored. ICU's "fr" collation, the one QCollator uses for QLocale::French.
namespace db {

class FrenchCollator
{
public:
    // The one collator of the process. ICU compares from several threads at
    // once on the same collator (SQLite's sorter threads do).
    static const FrenchCollator &instance();

    // <0, 0, >0 as a sorts before, with or after b (UTF-8 texts).
    int compare(const char *a, int aBytes, const char *b, int bBytes) const;
    // Bytes that compare, as memcmp does, in the same order as the texts.
    QByteArray sortKey(const QString &text) const;
    QByteArray sortKey(const char *utf8, int bytes) const;
    // The keys of every text starting with prefix (ignoring accents and
    // case) lie in [lower, upper).
    QByteArray prefixLower(const QString &prefix) const;
    QByteArray prefixUpper(const QString &prefix) const;
    // Changes when ICU's rules change: keys made by another version differ.
    QByteArray version() const;

private:
    FrenchCollator();
    struct Closer {
        void operator()(UCollator *c) const;
    };
    std::unique_ptr<UCollator, Closer> m_collator;
};

// A statement that reads one table and ends with an order on one of its
// columns: "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom DESC".
struct OrderedSelect {
    QString table;        // as the statement spells it
    QString tableName;    // unquoted
    QString column;       // unquoted
    bool selectAll = false; // the list is "*"
    qsizetype fromEnd = 0;   // just after the table's name
    qsizetype orderStart = 0; // where "order" starts
    qsizetype columnStart = 0, columnEnd = 0;
    bool descending = false;
    QString where;        // the condition between WHERE and ORDER BY, trimmed
    // For a condition "column LIKE 'pattern'" on the ordering column: the
    // pattern as the statement writes it (quotes included), and its prefix
    // when it is 'prefix%' with no other wildcard. Empty otherwise.
    QString likeLiteral;
    QString likePrefix;
};

// Recognises such a statement; nothing for any other (joins, several
// ordering terms, a collation of its own, LIMIT, ...).
std::optional<OrderedSelect> parseOrderedSelect(const QString &sql);

} // namespace db
