#include "adoquery.h"

#include "adoconnection.h"
#include "exceptions.h"

TADOQuery::TADOQuery(QObject *owner) : TDataSet(owner) {}

TADOQuery::~TADOQuery()
{
    Close();
    if (m_connection)
        m_connection->detach(this);
}

TADOConnection *TADOQuery::Connection() const
{
    return m_connection;
}

void TADOQuery::setConnection(TADOConnection *connection)
{
    if (m_connection == connection)
        return;
    Close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

db::Engine &TADOQuery::engine()
{
    if (!m_connection)
        raiseError(QStringLiteral("Propriété Connection manquante"));
    return m_connection->engine();
}

int TADOQuery::ExecSQL()
{
    return int(engine().execute(commandText()));
}

void TADOQuery::internalOpen(std::vector<db::ColumnInfo> &columns)
{
    db::Engine &e = engine();
    std::unique_ptr<db::Statement> stmt = e.prepareSnapshot(commandText());
    const bool lazy = stmt != nullptr;
    if (!lazy)
        stmt = e.prepare(commandText());
    const int n = stmt->columnCount();
    if (n == 0)
        throw EOleException(QStringLiteral("CommandText ne renvoie pas un ensemble de résultats"));
    for (int c = 0; c < n; ++c)
        columns.push_back(stmt->column(c));
    m_reader = std::move(stmt);
    m_stepped = 0;
    m_total = -1;
    // Without a snapshot of its own the statement would see the writes made
    // meanwhile: read it all now.
    if (!lazy)
        fetchMore(INT_MAX);
}

void TADOQuery::internalClose()
{
    m_reader.reset();
    m_stepped = 0;
    m_total = -1;
}

void TADOQuery::fetchMore(int rows)
{
    if (!m_reader)
        return;
    try {
        for (int i = 0; i < rows; ++i) {
            if (!m_reader->step()) {
                m_reader.reset();
                fetchFinished();
                return;
            }
            m_row.clear();
            m_reader->readRow(m_row);
            appendRow(m_row);
            ++m_stepped;
        }
    } catch (...) {
        m_reader.reset();
        fetchFinished();
        throw;
    }
}

qint64 TADOQuery::pendingRowCount()
{
    if (!m_reader)
        return 0;
    if (m_total < 0)
        m_total = m_reader->countRows();
    if (m_total < 0)
        return TDataSet::pendingRowCount();
    return m_total - m_stepped;
}

QString TADOQuery::baseTable(const std::vector<TField *> &fields) const
{
    QString table;
    for (const TField *f : fields) {
        const QString t = f->info().table;
        if (t.isEmpty() || (!table.isEmpty() && t.compare(table, Qt::CaseInsensitive) != 0))
            raiseError(QStringLiteral("Impossible de modifier ces données : la requête ne porte pas sur une seule table"));
        table = t;
    }
    if (table.isEmpty())
        raiseError(QStringLiteral("Impossible de modifier ces données : la requête ne porte pas sur une table"));
    return table;
}

QString TADOQuery::whereClause(const std::vector<TField *> &fields, const Row &original, QList<Variant> &params)
{
    db::Engine &e = engine();
    const QStringList keys = e.primaryKey(baseTable(fields));
    std::vector<TField *> locate;
    for (const QString &k : keys) {
        for (TField *f : fields) {
            if (f->info().origin.compare(k, Qt::CaseInsensitive) == 0)
                locate.push_back(f);
        }
    }
    if (keys.isEmpty() || int(locate.size()) != keys.size())
        locate = fields; // no usable key: the row is the one with all these values
    QStringList terms;
    for (TField *f : locate) {
        terms << e.quoteIdentifier(f->info().origin) + QStringLiteral(" IS ?");
        params << original[f->Index()];
    }
    return QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

static void expectOneRow(const TDataSet *d, qint64 changed)
{
    if (changed != 1)
        d->raiseError(QStringLiteral("Impossible de trouver la ligne à mettre à jour : elle a pu être modifiée "
                                     "ou supprimée depuis sa lecture"));
}

void TADOQuery::internalInsert(const std::vector<TField *> &fields, Row &values)
{
    db::Engine &e = engine();
    const QString table = baseTable(fields);
    QStringList names, marks;
    QList<Variant> params;
    for (TField *f : fields) {
        if (values[f->Index()].isNull())
            continue; // let the table's defaults and keys fill it
        names << e.quoteIdentifier(f->info().origin);
        marks << QStringLiteral("?");
        params << values[f->Index()];
    }
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(e.quoteIdentifier(table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(e.quoteIdentifier(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    e.execute(sql, params);
}

void TADOQuery::internalUpdate(const std::vector<TField *> &fields, const Row &original, const Row &values)
{
    db::Engine &e = engine();
    QStringList sets;
    QList<Variant> params;
    for (TField *f : fields) {
        if (values[f->Index()] == original[f->Index()] && values[f->Index()].type() == original[f->Index()].type())
            continue;
        sets << e.quoteIdentifier(f->info().origin) + QStringLiteral(" = ?");
        params << values[f->Index()];
    }
    if (sets.isEmpty())
        return;
    const QString where = whereClause(fields, original, params);
    expectOneRow(this, e.execute(QStringLiteral("UPDATE %1 SET %2").arg(e.quoteIdentifier(baseTable(fields)),
                                                                       sets.join(QStringLiteral(", ")))
                                     + where,
                                 params));
}

void TADOQuery::internalDelete(const std::vector<TField *> &fields, const Row &original)
{
    db::Engine &e = engine();
    QList<Variant> params;
    const QString where = whereClause(fields, original, params);
    expectOneRow(this, e.execute(QStringLiteral("DELETE FROM %1").arg(e.quoteIdentifier(baseTable(fields))) + where,
                                 params));
}
