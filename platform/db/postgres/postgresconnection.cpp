// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresconnection.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "db/secrets.h"
#include "postgresengine.h"

#include <QSet>
#include <vector>

namespace db {

namespace {

using pg::OptionsHandle;
using pg::ResultHandle;

QString trimmed(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

} // namespace

// The server's own text: its primary message, then its detail when it gives one.
QString postgresServerMessage(PGconn *conn, const PGresult *res)
{
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) {
        // No answer from the server: the connection went.
        const QString lost = maskSecrets(trimmed(PQerrorMessage(conn)));
        return PQstatus(conn) == CONNECTION_BAD ? postgresMessage(QStringLiteral("08006"), lost) : lost;
    }
    QString message = trimmed(primary);
    const char *detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
    if (detail) {
        while (message.endsWith(QLatin1Char('.')))
            message.chop(1);
        message += QStringLiteral(". ") + trimmed(detail);
    }
    // The server quotes values back; one may be a connection string or a URI.
    return postgresMessage(QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE)), maskSecrets(message),
                           trimmed(PQresultErrorField(res, PG_DIAG_COLUMN_NAME)), maskSecrets(trimmed(detail)));
}

void checkPostgresSession(PGconn *conn)
{
    auto is = [conn](const char *name, const char *wanted) {
        const char *value = PQparameterStatus(conn, name);
        return value && qstrnicmp(value, wanted, qstrlen(wanted)) == 0;
    };
    if (!is("standard_conforming_strings", "on") || !is("client_encoding", "UTF8") || !is("DateStyle", "ISO"))
        throw EOleException(QStringLiteral(
            "Le serveur PostgreSQL n'a pas pris les réglages de la connexion (standard_conforming_strings = on, "
            "client_encoding = UTF8, DateStyle = ISO) : rien ne lui est envoyé"));
}

QList<CatalogTable> postgresCatalogTables(PGconn *conn, const QString &schema, const QString &name)
{
    const QByteArray n = name.toUtf8(), s = schema.toUtf8();
    const char *values[] = {n.constData(), s.constData()};
    const ResultHandle res(PQexecParams(conn, PostgresNames::tablesQuery, 2, nullptr, values, nullptr, nullptr, 0));
    if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK)
        throw EOleException(postgresServerMessage(conn, res.get()));
    QList<CatalogTable> found;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
        const QString inSchema = QString::fromUtf8(PQgetvalue(res.get(), r, 0));
        const QString table = QString::fromUtf8(PQgetvalue(res.get(), r, 1));
        if (found.isEmpty() || found.last().schema != inSchema || found.last().name != table)
            found.append({inSchema, table, {}});
        if (!PQgetisnull(res.get(), r, 2))
            found.last().columns << QString::fromUtf8(PQgetvalue(res.get(), r, 2));
    }
    return found;
}

pg::ConnectionHandle connectPostgres(const ConnectionSettings &settings)
{
    const auto keywords = postgresConnectionKeywords(settings);
    std::vector<const char *> keys, values;
    for (const auto &[k, v] : keywords) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: dbname is a name, never a connection string of its own.
    return pg::ConnectionHandle(PQconnectdbParams(keys.data(), values.data(), 0));
}

QList<QPair<QByteArray, QByteArray>> postgresConnectionKeywords(const ConnectionSettings &settings)
{
    QSet<QString> known;
    {
        OptionsHandle defaults(PQconndefaults());
        for (const PQconninfoOption *o = defaults.get(); o && o->keyword; ++o)
            known.insert(QString::fromUtf8(o->keyword));
    }
    QList<QPair<QByteArray, QByteArray>> keywords;
    QString options;
    for (auto it = settings.params.cbegin(); it != settings.params.cend(); ++it) {
        const QString key = it.key().trimmed();
        if (key == QLatin1String("password") || key == QLatin1String("pwd"))
            throw EOleException(QStringLiteral(
                "La chaîne de connexion ne doit pas contenir de mot de passe (clé « %1 ») : PostgreSQL le lit "
                "dans le fichier ~/.pgpass, la variable PGPASSWORD ou un fichier de service")
                                    .arg(it.key()));
        if (key == QLatin1String("options"))
            options = it.value();
        else if (known.contains(key) && key != QLatin1String("client_encoding"))
            keywords.append({key.toUtf8(), it.value().toUtf8()});
    }
    if (settings.mode == OpenMode::ReadOnly)
        options += QStringLiteral(" -c default_transaction_read_only=on");
    // What the program's statements and its reading of values rely on, whatever the server,
    // the database or the role sets: a backslash is a character in literals (the composed
    // texts only double quotes), dates come as ISO text and typed ones read day first, and
    // floating-point values come with every digit. Given last, these win over the string's.
    options += QStringLiteral(" -c standard_conforming_strings=on -c DateStyle=ISO,DMY -c extra_float_digits=3");
    // The command time-out: a statement waiting on another program's lock gives up, as on the file.
    if (settings.timeoutSeconds > 0 && !options.contains(QLatin1String("statement_timeout")))
        options += QStringLiteral(" -c statement_timeout=%1").arg(qint64(settings.timeoutSeconds) * 1000);
    options = options.trimmed();
    if (!options.isEmpty())
        keywords.append({QByteArray("options"), options.toUtf8()});
    // Start-up tries three times; an unanswering host must not hold it for long.
    if (!settings.params.contains(QStringLiteral("connect_timeout")))
        keywords.append({QByteArray("connect_timeout"), QByteArray::number(qBound(2, settings.timeoutSeconds, 10))});
    keywords.append({QByteArray("client_encoding"), QByteArray("UTF8")});
    keywords.append({QByteArray("fallback_application_name"), QByteArray("Tembrel")});
    return keywords;
}

} // namespace db
