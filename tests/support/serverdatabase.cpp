// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "serverdatabase.h"

#include "db/adoconnection.h"
#include "db/exceptions.h"
#include "db/postgres/postgresconnection.h"
#include "db/postgres/postgressql.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include "db/postgres/postgreshandles.h"

#include <libpq-fe.h>
#include <memory>

namespace testsupport::server {

namespace {

using Connection = db::pg::ConnectionHandle;
using Result = db::pg::ResultHandle;

// Makes schemas, databases and roles on a PostgreSQL test server and runs statements there. A
// location is a connection string in the program's format: the create functions return one, and
// exec, query and Session take one. Statements go through run, which first adapts their names with
// the program's own PostgresNames. The Registry shares one connection per location and remembers
// what was created, to drop it when the application ends; a Session has a connection outside it.
// Errors travel as text, and an empty text from run means success.
class Registry;
Registry &registry();

// Quotes a value only where the connection string needs it, that is for a semicolon, a double
// quote or outer spaces. Inner quotes are doubled: a;b becomes "a;b" and a"b becomes "a""b".
QString connectionValue(const QString &value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && value.trimmed() == value)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// TEMBREL_TEST_POSTGRES as pairs of the program's connection string.
QString coordinates()
{
    const QByteArray conninfo = qgetenv("TEMBREL_TEST_POSTGRES");
    char *error = nullptr;
    db::pg::OptionsHandle options(PQconninfoParse(conninfo.constData(), &error));
    if (!options) {
        // The message is allocated by libpq, so it is copied before PQfreemem releases it.
        const QString message = QString::fromUtf8(error);
        PQfreemem(error);
        qFatal("TEMBREL_TEST_POSTGRES is not a libpq connection string: %s", qPrintable(message));
    }
    QStringList pairs;
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        // PQconninfoParse lists the keywords libpq knows, with a null value for those the string
        // does not set; these are left out.
        if (o->val)
            pairs << QString::fromUtf8(o->keyword) + QLatin1Char('=') + connectionValue(QString::fromUtf8(o->val));
    }
    return pairs.join(QLatin1Char(';'));
}

// Connects through the program's own connectPostgres. On failure it returns null with the reason
// in *error; on success *error is left untouched, so callers must go by the handle.
Connection open(const QString &location, QString *error)
{
    db::ConnectionSettings settings;
    try {
        for (const auto &[key, value] : parseConnectionString(location))
            settings.params.insert(key.toLower(), value);
        Connection conn = db::connectPostgres(settings);
        // libpq can return a handle for a failed connection too. The message belongs to that
        // handle and is copied before it is freed.
        if (PQstatus(conn.get()) != CONNECTION_OK) {
            *error = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
            return nullptr;
        }
        // By default libpq prints notices to stderr, such as the one for DROP SCHEMA IF EXISTS on
        // a schema that does not exist.
        PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
        return conn;
    } catch (const Exception &e) {
        *error = e.message();
        return nullptr;
    }
}

// One connection per location for the whole run. The schemas made are
// dropped when the application object goes, before libpq's own libraries do.
class Registry
{
public:
    Registry() { qAddPostRoutine(&Registry::dropSchemas); }

    static void dropSchemas()
    {
        Registry &r = registry();
        QString error;
        const QString admin = QStringLiteral("Provider=PostgreSQL;") + coordinates();
        PGconn *conn = r.connection(admin, &error);
        // A database in use cannot go: the other connections first.
        Connection kept;
        if (conn)
            kept = std::move(r.m_connections[admin]);
        r.m_connections.clear();
        if (conn) {
            QStringList drops;
            // Schemas go before roles, because a role that still owns a schema cannot be dropped.
            for (const QString &schema : std::as_const(r.m_schemas))
                drops << QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema);
            // FORCE ends sessions still on the database, such as those opened outside the
            // Registry.
            for (const QString &database : std::as_const(r.m_databases))
                drops << QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database);
            for (const QString &role : std::as_const(r.m_roles))
                drops << QStringLiteral("DROP ROLE %1").arg(role);
            // Each drop is sent alone, since DROP DATABASE cannot run inside a transaction block,
            // and a failed one does not hold up the rest.
            for (const QString &drop : std::as_const(drops))
                Result(PQexec(conn, drop.toUtf8().constData()));
        }
        r.m_schemas.clear();
        r.m_databases.clear();
        r.m_roles.clear();
    }

    // The Registry keeps ownership: callers must not finish the connection, and it is valid only
    // until a lost one is replaced here or dropSchemas clears the map.
    PGconn *connection(const QString &location, QString *error)
    {
        auto it = m_connections.find(location);
        if (it == m_connections.end() || PQstatus(it->second.get()) != CONNECTION_OK) {
            Connection conn = open(location, error);
            if (!conn)
                return nullptr;
            // Assigning matters when the old connection was lost: a plain insert would keep the
            // dead one under this key.
            it = m_connections.insert_or_assign(location, std::move(conn)).first;
        }
        return it->second.get();
    }

    void addSchema(const QString &schema) { m_schemas << schema; }
    void addDatabase(const QString &database) { m_databases << database; }
    void addRole(const QString &role) { m_roles << role; }
    int nextNumber() { return ++m_count; }
    QTemporaryDir &files() { return m_files; }

private:
    std::map<QString, Connection> m_connections;
    QStringList m_schemas, m_databases, m_roles;
    QTemporaryDir m_files; // the password files of the roles made
    int m_count = 0;
};

Registry &registry()
{
    static Registry r;
    return r;
}


// A failed statement gives an empty list, as an error result has no rows.
QStringList column(PGconn *conn, const char *sql)
{
    QStringList values;
    Result res(PQexec(conn, sql));
    for (int r = 0; res && r < PQntuples(res.get()); ++r)
        values << QString::fromUtf8(PQgetvalue(res.get(), r, 0));
    return values;
}

// The names as they stand now: a suite's script may have made tables since.
QString withNames(PGconn *conn, const QString &sql)
{
    // Read on the first call and kept for the whole run, whichever connection later calls bring.
    static const QStringList keywords = column(conn, db::PostgresNames::keywordsQuery);
    db::PostgresNames names([conn](const QString &schema, const QString &name) {
        return db::postgresCatalogTables(conn, schema, name);
    });
    names.setKeywords(keywords);
    return names.match(sql);
}

// Returns an empty string on success, otherwise the error. The text may hold several statements:
// PQexec runs them as one transaction unless they contain their own BEGIN or COMMIT, and returns
// only the last result. *out is set on success alone.
QString run(PGconn *conn, const QString &sql, Result *out = nullptr)
{
    QString text;
    try {
        text = withNames(conn, sql);
    } catch (const Exception &e) {
        return e.message(); // a name that fits two tables or columns
    }
    Result res(PQexec(conn, text.toUtf8().constData()));
    const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        // An empty message would look like success to the callers, so a fixed text takes its
        // place.
        return message.isEmpty() ? QStringLiteral("statement failed") : message;
    }
    if (out)
        *out = std::move(res);
    return QString();
}

} // namespace

bool enabled()
{
    return qgetenv("TEMBREL_TEST_ENGINE").compare("postgresql", Qt::CaseInsensitive) == 0;
}

bool isLocation(const QString &location)
{
    // Provider has to be the first pair, as it is in the locations made here.
    return location.trimmed().startsWith(QLatin1String("Provider=PostgreSQL"), Qt::CaseInsensitive);
}

QString createDatabase()
{
    Registry &r = registry();
    const QString admin = QStringLiteral("Provider=PostgreSQL;") + coordinates();
    QString error;
    PGconn *conn = r.connection(admin, &error);
    if (!conn)
        qFatal("cannot reach the test server: %s", qPrintable(error));
    // The process id keeps parallel suites apart and the counter the names within one process:
    // tembrel_4321_1, then tembrel_4321_2. The script drops a schema of that name first, in case
    // an earlier process had the same id.
    const QString schema = QStringLiteral("tembrel_%1_%2").arg(QCoreApplication::applicationPid()).arg(r.nextNumber());
    // Suites run in parallel: one at a time installs the case-blind text type.
    error = run(conn, QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(770707);"
                                     "CREATE EXTENSION IF NOT EXISTS citext WITH SCHEMA public; COMMIT;"
                                     "DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;")
                          .arg(schema));
    if (!error.isEmpty()) {
        // A failure after BEGIN leaves the connection in an aborted transaction that refuses other
        // statements until it is rolled back.
        run(conn, QStringLiteral("ROLLBACK"));
        qFatal("cannot prepare the test server: %s", qPrintable(error));
    }
    r.addSchema(schema);
    // Unqualified names resolve in the new schema first; public stays on the path because citext
    // is installed there.
    return admin + QStringLiteral(";options=-csearch_path=%1,public").arg(schema);
}

namespace {
// "name = value" as ALTER ... SET takes it.
QString setClause(const QString &setting)
{
    // Only the first equals sign separates, so the value may contain more: "a = b=c" gives SET a =
    // 'b=c'.
    const QString name = setting.section(QLatin1Char('='), 0, 0).trimmed();
    QString value = setting.section(QLatin1Char('='), 1).trimmed();
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("SET %1 = '%2'").arg(name, value);
}

// The admin's coordinates with some keys replaced or added.
QString coordinatesWith(const QMap<QString, QString> &replaced)
{
    QStringList pairs;
    for (const auto &[key, value] : parseConnectionString(coordinates())) {
        // Keys are compared as spelled, so a replacement written differently would stand beside
        // the old pair.
        if (!replaced.contains(key))
            pairs << key + QLatin1Char('=') + connectionValue(value);
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + connectionValue(it.value());
    return QStringLiteral("Provider=PostgreSQL;") + pairs.join(QLatin1Char(';'));
}

QString adminRun(const QString &sql)
{
    QString error;
    PGconn *conn = registry().connection(QStringLiteral("Provider=PostgreSQL;") + coordinates(), &error);
    return conn ? run(conn, sql) : error;
}
} // namespace

// Returns the new database's location, or an empty string with the reason in *error. CREATE
// DATABASE cannot run in a transaction block, so it is sent alone; template0 is the template that
// accepts an encoding of one's own choice.
QString createDatabaseWith(const QStringList &settings, QString *error)
{
    Registry &r = registry();
    const QString name = QStringLiteral("tembrel_%1_db%2").arg(QCoreApplication::applicationPid()).arg(r.nextNumber());
    *error = adminRun(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
    if (!error->isEmpty())
        return QString();
    // Registered before the next steps, so that the database is dropped at the end even if one of
    // them fails.
    r.addDatabase(name);
    // These settings reach only sessions started afterwards, so they are made before the first
    // connection to the new database.
    QStringList alters;
    for (const QString &setting : settings)
        alters << QStringLiteral("ALTER DATABASE %1 %2;").arg(name, setClause(setting));
    *error = adminRun(alters.join(QString()));
    if (!error->isEmpty())
        return QString();
    // Extensions belong to a single database, so citext must be installed again, over a connection
    // to this one.
    const QString location = coordinatesWith({{QStringLiteral("dbname"), name}});
    *error = exec(location, QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
    return error->isEmpty() ? location : QString();
}

QString createRoleWith(const QStringList &settings, QString *error)
{
    Registry &r = registry();
    const QString role = QStringLiteral("tembrel_%1_role%2").arg(QCoreApplication::applicationPid()).arg(r.nextNumber());
    // Base 36 gives only digits and lower-case letters, so the password needs no escaping in the
    // SQL or in the password file.
    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36);
    // The role and its settings form one script, hence one transaction: if a setting is refused,
    // no role is left behind to register.
    QStringList script{QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2';").arg(role, password)};
    for (const QString &setting : settings)
        script << QStringLiteral("ALTER ROLE %1 %2;").arg(role, setClause(setting));
    *error = adminRun(script.join(QString()));
    if (!error->isEmpty())
        return QString();
    r.addRole(role);
    // The role gets a schema of its own to create tables in, for instance tembrel_4321_role3_s.
    const QString schema = role + QStringLiteral("_s");
    *error = adminRun(QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %2").arg(schema, role));
    if (!error->isEmpty())
        return QString();
    r.addSchema(schema);
    // Its password in a file of its own, as libpq's passfile takes it.
    const QString passfile = r.files().filePath(role + QStringLiteral(".pgpass"));
    QFile f(passfile);
    // On Unix, libpq ignores a password file that group or others can access. The permissions are
    // narrowed before the password is written.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        *error = QStringLiteral("cannot write ") + passfile;
        return QString();
    }
    // The fields are host, port, database, user and password; the asterisks match whichever server
    // the coordinates name.
    f.write(QStringLiteral("*:*:*:%1:%2\n").arg(role, password).toUtf8());
    f.close();
    return coordinatesWith({{QStringLiteral("user"), role},
                            {QStringLiteral("passfile"), passfile},
                            {QStringLiteral("options"), QStringLiteral("-csearch_path=%1,public").arg(schema)}});
}

QString textCollation(const QString &location)
{
    QString error;
    // The same collation is spelled differently from server to server. A collencoding of -1 means
    // that it works with any encoding.
    const QStringList found = query(location,
                                    QStringLiteral("SELECT collname FROM pg_collation WHERE collname IN ('C.utf8', 'C.UTF-8') "
                                                   "AND collencoding IN (-1, pg_char_to_encoding('UTF8')) ORDER BY 1 LIMIT 1"),
                                    &error);
    // Plain C serves when neither spelling exists or the lookup fails.
    return found.isEmpty() ? QStringLiteral("C") : found.first();
}

QString exec(const QString &location, const QString &sql)
{
    QString error;
    PGconn *conn = registry().connection(location, &error);
    return conn ? run(conn, sql) : error;
}

QStringList query(const QString &location, const QString &sql, QString *error)
{
    QStringList rows;
    PGconn *conn = registry().connection(location, error);
    if (!conn)
        return rows;
    Result res;
    *error = run(conn, sql, &res);
    if (!error->isEmpty())
        return rows;
    // run also accepts statements without a result set, such as an INSERT. They are reported here,
    // so as not to pass for a query that found nothing.
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
        *error = QStringLiteral("the statement returned no rows");
        return rows;
    }
    for (int r = 0; r < PQntuples(res.get()); ++r) {
        QStringList cells;
        // NULL becomes the text "NULL" and cells are joined by '|', the same form as
        // largeresult::gridRows, so both can be compared directly.
        for (int c = 0; c < PQnfields(res.get()); ++c)
            cells << (PQgetisnull(res.get(), r, c) ? QStringLiteral("NULL") : QString::fromUtf8(PQgetvalue(res.get(), r, c)));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void Session::Closer::operator()(PGconn *conn) const
{
    PQfinish(conn);
}

// The connection is not shared, so its transactions and settings stay apart from those of exec and
// query. open writes m_error while m_conn is being initialised, so m_error has to be declared
// before m_conn.
Session::Session(const QString &location) : m_conn(open(location, &m_error).release()) {}

QString Session::exec(const QString &sql)
{
    // If the connection failed, each call returns the reason kept from the constructor.
    return m_conn ? run(m_conn.get(), sql) : m_error;
}

} // namespace testsupport::server
