// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "engines.h"

#include "exceptions.h"
#include "postgres/postgresengine.h"
#include "secrets.h"
#include "sqlite/sqliteengine.h"

namespace db {

std::unique_ptr<Engine> openEngine(const ConnectionSettings &settings)
{
    const QString provider = settings.provider.toLower();
    if (provider == QLatin1String("sqlite"))
        return createSqliteEngine(settings);
    if (provider == QLatin1String("postgresql"))
        return createPostgresEngine(settings);
    // A separator left out puts the next pairs into the provider's name.
    throw EOleException(QStringLiteral("Fournisseur inconnu : « %1 »").arg(maskSecrets(settings.provider)));
}

} // namespace db
