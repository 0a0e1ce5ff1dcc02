// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"

#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "ui/dbgrid.h"

#include <memory>

// Runs SQL text on a connection, either as a statement without rows or as an open query handed to
// the caller. Opened queries are also listed in openQueries, so those not released are still
// deleted at finalisation. The QueryOf functions lead from a grid or data source back to its
// query, and QueryValue opens, reads and releases in one call.
QList<TADOQuery *> *openQueries = nullptr;

namespace {
// Module initialisation and finalisation of the unit, as static lifetime.
struct ModuleLifetime {
    ModuleLifetime() { InitializeADOSqlExecute(); }
    ~ModuleLifetime() { FinalizeADOSqlExecute(); }
} moduleLifetime;

std::unique_ptr<TADOQuery> newQuery(TADOConnection *connection, const QString &statement)
{
    auto q = std::make_unique<TADOQuery>();
    q->setConnection(connection);
    q->SQL().append(statement);
    return q;
}
} // namespace

void InitializeADOSqlExecute()
{
    if (!openQueries)
        openQueries = new QList<TADOQuery *>;
}

void FinalizeADOSqlExecute()
{
    if (!openQueries)
        return;
    for (qsizetype i = openQueries->size() - 1; i >= 0; --i)
        delete openQueries->at(i);
    delete openQueries;
    // Null makes ReleaseQuery skip the list and lets InitializeADOSqlExecute build a new one.
    openQueries = nullptr;
}

bool ExecuteSql(TADOConnection *connection, const QString &statement, QString *errorMessage)
{
    auto q = newQuery(connection, statement);
    try {
        q->ExecSQL();
    } catch (const EAbort &) {
        throw; // the user gave up waiting: not the database's refusal
    } catch (const Exception &e) {
        if (errorMessage)
            *errorMessage = e.message();
        return false;
    }
    return true;
}

TADOQuery *OpenQuery(TADOConnection *connection, const QString &statement)
{
    auto q = newQuery(connection, statement);
    try {
        q->setActive(true);
    } catch (const EAbort &) {
        throw; // the user gave up waiting: the command ends there
    } catch (const Exception &) {
        return nullptr;
    }
    // Registered only once open: when setActive raises, the unique_ptr still owns the query and
    // the list never held it.
    openQueries->append(q.get());
    return q.release();
}

TADOQuery *QueryOfDataSet(TDataSet *dataSet)
{
    // The cast gives null for a null data set and for one of another class, so the two lookups
    // below do too.
    return qobject_cast<TADOQuery *>(dataSet);
}

TADOQuery *QueryOfDataSource(TDataSource *dataSource)
{
    return dataSource ? QueryOfDataSet(dataSource->DataSet()) : nullptr;
}

TADOQuery *QueryOfGrid(TDBGrid *grid)
{
    return grid ? QueryOfDataSource(grid->DataSource()) : nullptr;
}

void ReleaseQuery(TADOQuery *q)
{
    if (!q)
        return;
    // Off the list before the delete, or FinalizeADOSqlExecute would delete it a second time.
    if (openQueries)
        openQueries->removeAll(q);
    delete q;
}

void QueryValue(TADOConnection *connection, const QString &statement, QueryReader reader, Variant &value)
{
    TADOQuery *q = OpenQuery(connection, statement);
    if (!q)
        return;
    // The deleter is ReleaseQuery because a plain delete would leave a dangling pointer in
    // openQueries.
    std::unique_ptr<TADOQuery, void (*)(TADOQuery *)> release(q, ReleaseQuery);
    if (reader)
        reader(q, value);
    else
        value = Variant::shortInt(-1);
}

void FirstFieldValue(TADOQuery *q, Variant &value)
{
    value = q->Fields(0)->Value();
}
