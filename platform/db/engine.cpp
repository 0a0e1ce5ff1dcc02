// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "engine.h"

#include "exceptions.h"
#include "postgres/postgresengine.h"
#include "secrets.h"
#include "sqlite/sqliteengine.h"

namespace db {

namespace {
QMap<QString, EngineFactory> &factories()
{
    static QMap<QString, EngineFactory> map = {
        {QStringLiteral("sqlite"), [](const ConnectionSettings &s) { return createSqliteEngine(s); }},
        {QStringLiteral("postgresql"), [](const ConnectionSettings &s) { return createPostgresEngine(s); }},
    };
    return map;
}
} // namespace

void registerEngine(const QString &provider, EngineFactory factory)
{
    factories().insert(provider.toLower(), std::move(factory));
}

std::unique_ptr<Engine> createEngine(const ConnectionSettings &settings)
{
    const auto it = factories().constFind(settings.provider.toLower());
    if (it == factories().constEnd())
        // A separator left out puts the next pairs into the provider's name.
        throw EOleException(QStringLiteral("Fournisseur inconnu : « %1 »").arg(maskSecrets(settings.provider)));
    return (*it)(settings);
}

} // namespace db
