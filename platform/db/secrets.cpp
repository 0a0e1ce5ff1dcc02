// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "secrets.h"

#include <QRegularExpression>

namespace db {

namespace {

const QString mask = QStringLiteral("****");

// Where a value starting at i ends: after its closing quote ("..." with "" inside, as
// connection strings write it, or '...' with \' inside, as libpq does), else at the
// first character that ends a pair or a quoted message. An unclosed quote runs to the end.
qsizetype valueEnd(const QString &text, qsizetype i)
{
    const qsizetype n = text.size();
    if (i < n && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\''))) {
        const QChar quote = text.at(i);
        qsizetype j = i + 1;
        while (j < n) {
            if (quote == QLatin1Char('\'') && text.at(j) == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (text.at(j) == quote) {
                if (quote == QLatin1Char('"') && j + 1 < n && text.at(j + 1) == quote) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    static const QString ends = QStringLiteral(";&\"'»\n\r");
    qsizetype j = i;
    while (j < n && !ends.contains(text.at(j)))
        ++j;
    return j;
}

} // namespace

QString maskSecrets(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("(?:password|passwd|pwd)\\w*\\s*=\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression uri(QStringLiteral("(://[^:@/\\s\"'»]*):[^@/\\s\"'»]*@"));
    QString out;
    qsizetype from = 0;
    for (auto it = key.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < from)
            continue; // inside a value masked already
        const qsizetype start = m.capturedEnd();
        const qsizetype end = valueEnd(text, start);
        const QStringView value = QStringView(text).mid(start, end - start).trimmed();
        out += QStringView(text).mid(from, start - from);
        // An empty value ("" in a connection string) hides nothing.
        out += value.isEmpty() || value == QLatin1String("\"\"") || value == QLatin1String("''") ? value.toString() : mask;
        from = end;
    }
    out += QStringView(text).mid(from);
    out.replace(uri, QStringLiteral("\\1:") + mask + QLatin1Char('@'));
    return out;
}

} // namespace db
