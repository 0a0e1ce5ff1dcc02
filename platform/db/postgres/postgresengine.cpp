// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresengine.h"
#include "postgresconnection.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "postgreskeyed.h"
#include "postgresnames.h"
#include "postgresorder.h"
#include "postgressql.h"
#include "postgreswait.h"
#include "db/secrets.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include "postgreshandles.h"

#include <libpq-fe.h>
#include <limits>
#include <optional>
#include <vector>

namespace db {

namespace {

using pg::ConnectionHandle;
using pg::ResultHandle;
using pg::awaitResult;

QString trimmed(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

void noNotices(void *, const char *) {}

// How a column's text is turned into a value.
enum class ValueKind { Text, Integer, BigInt, Real, Boolean, Bytes };

ValueKind valueKind(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
        return ValueKind::Integer;
    case ftLargeint:
        return ValueKind::BigInt;
    case ftFloat:
        return ValueKind::Real;
    case ftBoolean:
        return ValueKind::Boolean;
    case ftBlob:
        return ValueKind::Bytes;
    default:
        return ValueKind::Text;
    }
}

double realValue(const char *text)
{
    const QByteArray t(text);
    if (t == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (t == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (t == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return t.toDouble();
}

Variant cellValue(const PGresult *res, int row, int col, ValueKind kind)
{
    if (PQgetisnull(res, row, col))
        return Variant::null();
    const char *text = PQgetvalue(res, row, col);
    switch (kind) {
    case ValueKind::Integer:
        return Variant(int(QByteArray(text).toInt()));
    case ValueKind::BigInt:
        return Variant(int64_t(QByteArray(text).toLongLong()));
    case ValueKind::Real:
        return Variant(realValue(text));
    case ValueKind::Boolean:
        return Variant(text[0] == 't' ? 1 : 0);
    case ValueKind::Bytes: {
        size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
        if (!bytes)
            throw EOleException(QStringLiteral("Mémoire insuffisante"));
        QByteArray copy(reinterpret_cast<const char *>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return Variant::blob(copy);
    }
    case ValueKind::Text:
        break;
    }
    return Variant(QString::fromUtf8(text, PQgetlength(res, row, col)));
}

// The cell straight into the row's bytes: text and whole numbers without a
// Qt string on the way, which every cell read would pay for.
void addCell(RowBuilder &to, const PGresult *res, int row, int col, ValueKind kind)
{
    if (PQgetisnull(res, row, col)) {
        to.addNull();
        return;
    }
    const QByteArrayView text(PQgetvalue(res, row, col), PQgetlength(res, row, col));
    switch (kind) {
    case ValueKind::Text:
        to.addText(text.data(), size_t(text.size()));
        return;
    case ValueKind::Integer:
        to.addInteger(text.toInt(), Variant::Integer);
        return;
    case ValueKind::BigInt:
        to.addInteger(text.toLongLong(), Variant::Int64);
        return;
    default:
        to.add(cellValue(res, row, col, kind));
    }
}

// Parameters as libpq takes them: text, except bytes, which go in binary.
class Parameters
{
public:
    explicit Parameters(const QList<Variant> &params)
    {
        const int n = int(params.size());
        m_data.reserve(n);
        m_types.assign(n, 0); // 0: the server infers the type from where it stands
        m_formats.assign(n, 0);
        m_lengths.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            const Variant &v = params.at(i);
            switch (v.type()) {
            case Variant::Empty:
            case Variant::Null:
                m_data.emplace_back();
                break;
            case Variant::ShortInt:
            case Variant::Integer:
            case Variant::Int64:
                m_data.push_back(QByteArray::number(qlonglong(v.toInt64())));
                break;
            case Variant::Double:
                m_data.push_back(QByteArray::number(v.toDouble(), 'g', 17));
                break;
            case Variant::String:
                m_data.push_back(v.toString().toUtf8());
                break;
            case Variant::Blob:
                m_data.push_back(v.toBlob());
                m_types[i] = 17; // bytea
                m_formats[i] = 1;
                m_lengths[i] = int(m_data.back().size());
                break;
            }
        }
        for (int i = 0; i < n; ++i) {
            const bool null = params.at(i).isNull() || params.at(i).isEmpty();
            m_values.push_back(null ? nullptr : m_data[i].constData());
        }
    }

    int count() const { return int(m_values.size()); }
    const Oid *types() const { return m_types.data(); }
    const char *const *values() const { return m_values.data(); }
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }

private:
    std::vector<QByteArray> m_data;
    std::vector<const char *> m_values;
    std::vector<Oid> m_types;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

class PostgresStatement : public Statement
{
public:
    // res holds the rows, or is null for a statement that returns none and
    // has not run yet: it then runs at the first step.
    PostgresStatement(std::vector<ColumnInfo> columns, ResultHandle res, std::function<void()> runLater)
        : m_columns(std::move(columns)), m_res(std::move(res)), m_runLater(std::move(runLater))
    {
        for (const ColumnInfo &c : m_columns)
            m_kinds.push_back(valueKind(c.type));
    }

    int columnCount() const override { return int(m_columns.size()); }
    ColumnInfo column(int i) const override { return m_columns.at(i); }

    bool step() override
    {
        if (m_runLater) {
            auto run = std::move(m_runLater);
            m_runLater = nullptr;
            run();
            return false;
        }
        if (!m_res)
            return false;
        return ++m_row < PQntuples(m_res.get());
    }

    Variant value(int col) const override
    {
        const PGresult *res = m_res.get();
        if (!res || m_row < 0 || m_row >= PQntuples(res) || col < 0 || col >= columnCount())
            return Variant();
        return cellValue(res, m_row, col, m_kinds[col]);
    }

    void readRow(RowBuilder &row) const override
    {
        const PGresult *res = m_res.get();
        if (!res || m_row < 0 || m_row >= PQntuples(res))
            return Statement::readRow(row);
        for (int c = 0; c < columnCount(); ++c)
            addCell(row, res, m_row, c, m_kinds[size_t(c)]);
    }

private:
    std::vector<ColumnInfo> m_columns;
    std::vector<ValueKind> m_kinds;
    ResultHandle m_res;
    std::function<void()> m_runLater;
    int m_row = -1;
};

struct TypeInfo {
    QString name;
    TFieldType type = ftUnknown;
};

class PostgresEngine : public Engine
{
public:
    explicit PostgresEngine(const ConnectionSettings &settings)
        : m_timeoutMs(qMax(0, settings.timeoutSeconds) * 1000), m_readers(std::make_shared<PostgresReaders>(settings))
    {
        // The design-time and the initial query each list their keys on one,
        // made meanwhile: the server takes its time over each password.
        m_readers->prepare(2);
        m_conn = connectPostgres(settings);
        if (!m_conn)
            throw EOleException(QStringLiteral("Mémoire insuffisante"));
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw EOleException(QStringLiteral("Impossible de se connecter au serveur PostgreSQL : %1")
                                    .arg(postgresConnectionMessage(maskSecrets(trimmed(PQerrorMessage(m_conn.get()))))));
        PQsetNoticeProcessor(m_conn.get(), noNotices, nullptr);
        checkSession();
        m_names = PostgresNames([this](const QString &schema, const QString &name) {
            return postgresCatalogTables(m_conn.get(), schema, name);
        });
        QStringList keywords;
        const ResultHandle res = catalog(PostgresNames::keywordsQuery, {});
        for (int r = 0; r < PQntuples(res.get()); ++r)
            keywords << QString::fromUtf8(PQgetvalue(res.get(), r, 0));
        m_names.setKeywords(keywords);
    }

    // No snapshot reads: a transaction held open on the server between
    // gestures would hold up others' DDL and VACUUM.
    Features features() const override
    {
        Features can;
        can.keyedReads = true;
        return can;
    }

    std::unique_ptr<Statement> prepare(const QString &sql, const QList<Variant> &params) override
    {
        const Parameters p(params);
        PGconn *conn = m_conn.get();
        // Describe first: a statement that returns no rows must not run when opened as a query.
        check(send(sql, params, [&](const QByteArray &text) {
                  return awaitResult(conn, PQsendPrepare(conn, "", text.constData(), p.count(), p.types()), m_timeoutMs);
              }),
              PGRES_COMMAND_OK);
        ResultHandle described(awaitResult(conn, PQsendDescribePrepared(conn, ""), m_timeoutMs));
        check(described, PGRES_COMMAND_OK);
        if (PQnfields(described.get()) == 0) {
            return std::make_unique<PostgresStatement>(std::vector<ColumnInfo>{}, nullptr,
                                                       [this, sql, params] { execute(sql, params); });
        }
        ResultHandle rows(awaitResult(
            conn, PQsendQueryPrepared(conn, "", p.count(), p.values(), p.lengths(), p.formats(), 0), m_timeoutMs));
        check(rows, PGRES_TUPLES_OK);
        std::vector<ColumnInfo> columns = describe(rows.get());
        return std::make_unique<PostgresStatement>(std::move(columns), std::move(rows), nullptr);
    }

    void awaitRead(const QString &sql) override
    {
        // A plain read is planned here: preparing it takes the locks reading
        // takes (another session's LOCK TABLE holds it here), and what it
        // learns serves the read that follows.
        m_awaited.reset();
        if (std::optional<PostgresKeyedPlan> plan = keyedPlan(sql)) {
            m_awaited.emplace(sql, std::move(*plan));
            return;
        }
        PGconn *conn = m_conn.get();
        ResultHandle res;
        // Only giving up or a wait that ran out say so here; any other fault
        // is the statement's own, met again when it opens.
        try {
            res = send(QStringLiteral("EXPLAIN ") + sql, {}, [&](const QByteArray &text) {
                return awaitResult(conn,
                                   PQsendQueryParams(conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0),
                                   m_timeoutMs);
            });
        } catch (const EOleException &) {
            return;
        }
        const char *state = res ? PQresultErrorField(res.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (state && qstrcmp(state, "57014") == 0) // query_canceled: the statement time-out
            check(res, PGRES_TUPLES_OK);
    }

    // A result read whole would hold every row in memory: the keys are
    // listed by a connection of their own, the rows read as shown. Inside a
    // write the rows must be read where it is made.
    std::unique_ptr<KeyedResult> prepareKeyed(const QString &sql) override
    {
        std::optional<PostgresKeyedPlan> plan;
        if (m_awaited && m_awaited->first == sql)
            plan = std::move(m_awaited->second);
        else
            plan = keyedPlan(sql);
        m_awaited.reset();
        if (!plan)
            return nullptr;
        std::vector<ColumnInfo> columns = keyedColumns(*plan);
        return openPostgresKeyed(m_readers, std::move(*plan), std::move(columns), m_timeoutMs);
    }

    qint64 execute(const QString &sql, const QList<Variant> &params) override
    {
        const Parameters p(params);
        PGconn *conn = m_conn.get();
        const ResultHandle res = send(sql, params, [&](const QByteArray &text) {
            return awaitResult(conn,
                               PQsendQueryParams(conn, text.constData(), p.count(), p.types(), p.values(), p.lengths(),
                                                 p.formats(), 0),
                               m_timeoutMs);
        });
        const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK)
            return PQntuples(res.get());
        check(res, PGRES_COMMAND_OK);
        return QByteArray(PQcmdTuples(res.get())).toLongLong();
    }

    QStringList primaryKey(const QString &table) override
    {
        // The name as the catalog spells it first, then as an unquoted name would fold.
        const ResultHandle res = catalog("SELECT a.attname FROM pg_index i "
                                         "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                                         "WHERE i.indisprimary "
                                         "AND i.indrelid = coalesce(to_regclass(quote_ident($1)), to_regclass($1)) "
                                         "ORDER BY array_position(i.indkey::int2[], a.attnum)",
                                         {table.toUtf8()});
        QStringList keys;
        for (int r = 0; r < PQntuples(res.get()); ++r)
            keys << QString::fromUtf8(PQgetvalue(res.get(), r, 0));
        return keys;
    }

    // No rowId: a row's ctid changes with every update and every VACUUM FULL.
    WriteTarget writeTarget(const QString & /*query*/, const QString &table) override
    {
        WriteTarget target;
        target.table = table;
        const ResultHandle res = catalog("SELECT c.relkind IN ('v', 'm'), a.attname FROM pg_class c "
                                         "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                                         "WHERE c.oid = coalesce(to_regclass(quote_ident($1)), to_regclass($1)) "
                                         "ORDER BY a.attnum",
                                         {table.toUtf8()});
        for (int r = 0; r < PQntuples(res.get()); ++r) {
            target.view = PQgetvalue(res.get(), r, 0)[0] == 't';
            target.columns << QString::fromUtf8(PQgetvalue(res.get(), r, 1));
        }
        target.key = primaryKey(table);
        return target;
    }

    void beginWrite(const QString &table) override
    {
        execute(QStringLiteral("BEGIN"), {});
        m_writing = true;
        try {
            // Every other writer of the table waits until the end; readers go on. That lock
            // needs more than the right to insert: without it, other Tembrels at least wait.
            const QString name = m_names.tableName(table);
            auto allowed = prepare(QStringLiteral("SELECT CASE WHEN has_table_privilege(?, 'UPDATE') "
                                                  "OR has_table_privilege(?, 'DELETE') "
                                                  "OR has_table_privilege(?, 'TRUNCATE') THEN 1 ELSE 0 END"),
                                   {Variant(name), Variant(name), Variant(name)});
            if (allowed->step() && allowed->value(0).toInt() == 1)
                execute(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table), {});
            else
                execute(QStringLiteral("SELECT pg_advisory_xact_lock(CAST(CAST(CAST(CAST(? AS text) AS regclass) AS oid) AS bigint))"),
                        {Variant(name)});
        } catch (...) {
            rollback();
            throw;
        }
    }

    void commit() override
    {
        // After a failed statement the server would answer COMMIT by rolling back.
        if (PQtransactionStatus(m_conn.get()) != PQTRANS_INTRANS) {
            rollback();
            throw EOleException(QStringLiteral("La transaction a échoué : rien n'a été enregistré"));
        }
        execute(QStringLiteral("COMMIT"), {});
        m_writing = false;
    }

    void rollback() noexcept override
    {
        m_writing = false;
        if (PQstatus(m_conn.get()) == CONNECTION_OK && PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE)
            const ResultHandle done(PQexec(m_conn.get(), "ROLLBACK"));
    }

private:
    // Nothing when sql cannot be read by key; the ordinary road then says
    // what is wrong with it. Raises when the wait for a lock ran out or was
    // given up.
    std::optional<PostgresKeyedPlan> keyedPlan(const QString &sql)
    {
        if (m_writing || PQstatus(m_conn.get()) != CONNECTION_OK || sql.trimmed().isEmpty() || sql.contains(QChar(0)))
            return std::nullopt;
        QByteArray text;
        try {
            text = statementText(sql, {});
        } catch (const EOleException &) {
            return std::nullopt;
        }
        return postgresKeyedPlan(m_conn.get(), text, m_timeoutMs, m_tableQueryFor);
    }

    // The columns of a plain read: the table's, whose names the plan read.
    std::vector<ColumnInfo> keyedColumns(const PostgresKeyedPlan &plan)
    {
        const PGresult *res = plan.described.get();
        const int n = PQnfields(res);
        QList<Oid> unknownTypes;
        for (int i = 0; i < n; ++i) {
            const Oid type = PQftype(res, i);
            if (!m_types.contains(type) && !unknownTypes.contains(type))
                unknownTypes << type;
        }
        lookUpTypes(unknownTypes);
        std::vector<ColumnInfo> columns(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TypeInfo t = m_types.value(PQftype(res, i));
            columns[size_t(i)] = {QString::fromUtf8(PQfname(res, i)), plan.table, plan.origins.value(i), t.name, t.type};
        }
        return columns;
    }

    QByteArray statementText(const QString &sql, const QList<Variant> &params)
    {
        const QString named = postgresPlainLike(m_order.statementFor(m_conn.get(), m_names.match(sql)));
        return (params.isEmpty() ? named : postgresPlaceholders(named, int(params.size()))).toUtf8();
    }

    // Sends a statement as the server must read it. A name the server does not know
    // may be a table or column made since the names were read: read them again, once.
    ResultHandle send(const QString &sql, const QList<Variant> &params,
                      const std::function<ResultHandle(const QByteArray &)> &sendText)
    {
        if (sql.trimmed().isEmpty())
            throw EOleException(QStringLiteral("La requête est vide"));
        // libpq sends C strings: the statement would end at the first one.
        if (sql.contains(QChar(0)))
            throw EOleException(QStringLiteral("La requête contient un caractère nul"));
        if (postgresSeveralStatements(sql))
            throw EOleException(QStringLiteral("Une seule instruction SQL est admise à la fois"));
        // A connection the server dropped (a restart, an administrator) is made again once;
        // the statement that met the drop has already reported it.
        if (PQstatus(m_conn.get()) == CONNECTION_BAD) {
            // A new connection would run the rest of a write outside its transaction.
            if (m_writing)
                throw EOleException(QStringLiteral("La connexion au serveur a été perdue : rien n'a été enregistré"));
            PQreset(m_conn.get());
            if (PQstatus(m_conn.get()) == CONNECTION_OK)
                checkSession();
        }
        const QByteArray text = statementText(sql, params);
        ResultHandle res = sendText(text);
        const char *state = res ? PQresultErrorField(res.get(), PG_DIAG_SQLSTATE) : nullptr;
        // Not inside a transaction: the failure has ended it, reading names would fail too.
        if (state && !m_writing && (qstrcmp(state, "42703") == 0 || qstrcmp(state, "42P01") == 0)) {
            m_names.forget();
            const QByteArray again = statementText(sql, params);
            if (again != text)
                res = sendText(again);
        }
        return res;
    }

    // The settings asked for at connection time, as the server reports them: one that
    // dropped them (a pooler, a proxy) would read the composed literals otherwise.
    void checkSession() const { checkPostgresSession(m_conn.get()); }

    void check(const ResultHandle &res, ExecStatusType expected) const
    {
        if (!res || PQresultStatus(res.get()) != expected)
            throw EOleException(postgresServerMessage(m_conn.get(), res.get()));
    }

    // Names, base columns and field types of a result's columns.
    std::vector<ColumnInfo> describe(const PGresult *res)
    {
        const int n = PQnfields(res);
        std::vector<ColumnInfo> columns(n);
        QStringList tables, attnums;
        QList<Oid> unknownTypes;
        for (int i = 0; i < n; ++i) {
            columns[i].name = QString::fromUtf8(PQfname(res, i));
            tables << QString::number(PQftable(res, i));
            attnums << QString::number(PQftablecol(res, i));
            const Oid type = PQftype(res, i);
            if (!m_types.contains(type) && !unknownTypes.contains(type))
                unknownTypes << type;
        }
        lookUpTypes(unknownTypes);
        for (int i = 0; i < n; ++i) {
            const TypeInfo t = m_types.value(PQftype(res, i));
            columns[i].declaredType = t.name;
            columns[i].type = t.type;
        }
        if (std::all_of(tables.cbegin(), tables.cend(), [](const QString &t) { return t == QLatin1String("0"); }))
            return columns;
        const ResultHandle origins = catalog("SELECT c.relname, a.attname "
                                             "FROM unnest($1::oid[], $2::int2[]) WITH ORDINALITY AS f(rel, num, i) "
                                             "LEFT JOIN pg_class c ON c.oid = f.rel "
                                             "LEFT JOIN pg_attribute a ON a.attrelid = f.rel AND a.attnum = f.num "
                                             "ORDER BY f.i",
                                             {arrayLiteral(tables), arrayLiteral(attnums)});
        for (int i = 0; i < n && i < PQntuples(origins.get()); ++i) {
            if (!PQgetisnull(origins.get(), i, 0) && !PQgetisnull(origins.get(), i, 1)) {
                columns[i].table = QString::fromUtf8(PQgetvalue(origins.get(), i, 0));
                columns[i].origin = QString::fromUtf8(PQgetvalue(origins.get(), i, 1));
            }
        }
        return columns;
    }

    void lookUpTypes(const QList<Oid> &types)
    {
        if (types.isEmpty())
            return;
        QStringList oids;
        for (Oid t : types)
            oids << QString::number(t);
        // A domain takes the field type of the type it is based on.
        const ResultHandle res = catalog("SELECT t.oid, format_type(b.oid, NULL), b.typcategory "
                                         "FROM pg_type t JOIN pg_type b ON b.oid = "
                                         "CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END "
                                         "WHERE t.oid = ANY ($1::oid[])",
                                         {arrayLiteral(oids)});
        for (int r = 0; r < PQntuples(res.get()); ++r) {
            const QString name = QString::fromUtf8(PQgetvalue(res.get(), r, 1));
            const char category = PQgetvalue(res.get(), r, 2)[0];
            m_types.insert(Oid(QByteArray(PQgetvalue(res.get(), r, 0)).toULong()), {name, postgresFieldType(name, category)});
        }
        for (Oid t : types) {
            if (!m_types.contains(t))
                m_types.insert(t, {QString(), ftString});
        }
    }

    static QByteArray arrayLiteral(const QStringList &numbers)
    {
        return '{' + numbers.join(QLatin1Char(',')).toLatin1() + '}';
    }

    // A query of the server's catalog, read straight from its text result.
    ResultHandle catalog(const char *sql, const QList<QByteArray> &params)
    {
        std::vector<const char *> values;
        for (const QByteArray &p : params)
            values.push_back(p.constData());
        ResultHandle res(PQexecParams(m_conn.get(), sql, int(values.size()), nullptr, values.data(), nullptr,
                                      nullptr, 0));
        check(res, PGRES_TUPLES_OK);
        return res;
    }

    ConnectionHandle m_conn;
    int m_timeoutMs; // the server's statement_timeout
    QHash<Oid, TypeInfo> m_types;
    PostgresNames m_names;
    PostgresFrenchOrder m_order;
    bool m_writing = false; // between beginWrite and its commit or rollback
    std::shared_ptr<PostgresReaders> m_readers;
    std::optional<std::pair<QString, PostgresKeyedPlan>> m_awaited; // planned by awaitRead for the read that follows
    int m_tableQueryFor = 0; // the server process that has the keyed reads' catalog query prepared
};

} // namespace

void postgresAddCell(RowBuilder &row, const PGresult *res, int r, int col, TFieldType type)
{
    addCell(row, res, r, col, valueKind(type));
}

TFieldType postgresFieldType(const QString &typeName, char category)
{
    static const QHash<QString, TFieldType> byName = {
        {QStringLiteral("smallint"), ftSmallint},
        {QStringLiteral("integer"), ftInteger},
        {QStringLiteral("bigint"), ftLargeint},
        {QStringLiteral("oid"), ftLargeint},
        {QStringLiteral("real"), ftFloat},
        {QStringLiteral("double precision"), ftFloat},
        {QStringLiteral("numeric"), ftFloat},
        {QStringLiteral("boolean"), ftBoolean},
        {QStringLiteral("date"), ftDate},
        {QStringLiteral("time without time zone"), ftTime},
        {QStringLiteral("time with time zone"), ftTime},
        {QStringLiteral("timestamp without time zone"), ftDateTime},
        {QStringLiteral("timestamp with time zone"), ftDateTime},
        {QStringLiteral("bytea"), ftBlob},
    };
    const auto it = byName.constFind(typeName);
    if (it != byName.constEnd())
        return *it;
    // Text of any kind (text, varchar, char, name, citext): wide strings.
    if (category == 'S')
        return ftWideString;
    return ftString; // shown as the server writes it
}

std::unique_ptr<Engine> createPostgresEngine(const ConnectionSettings &settings)
{
    return std::make_unique<PostgresEngine>(settings);
}

} // namespace db
