// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresconninfo.h"

#include "db/adoconnection.h"
#include "postgreshandles.h"

#include <libpq-fe.h>

namespace db {

QString connectionStringFromLibpq(const QString &text)
{
    const QString trimmed = text.trimmed();
    const bool uri = trimmed.startsWith(QLatin1String("postgresql://")) || trimmed.startsWith(QLatin1String("postgres://"));
    // libpq's keyword form always has a '=': a bare path never parses as one.
    if (!uri && !trimmed.contains(QLatin1Char('=')))
        return {};
    char *error = nullptr;
    pg::OptionsHandle options(PQconninfoParse(trimmed.toUtf8().constData(), &error));
    PQfreemem(error); // its text may quote the input, password included: never shown
    if (!options)
        return {};
    QList<QPair<QString, QString>> pairs{{QStringLiteral("Provider"), QStringLiteral("PostgreSQL")}};
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (o->val)
            pairs.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    }
    return pairs.size() > 1 ? formatConnectionString(pairs) : QString();
}

} // namespace db
