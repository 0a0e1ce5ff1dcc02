#pragma once

#include "db/variant.h"

#include <QList>
#include <QString>

class TADOConnection;
class TADOQuery;
class TDataSet;
class TDataSource;
class TDBGrid;

// The program's only way of running the SQL text it composes. Every query
// opened here stays in openQueries until released or until the module is
// finalised at the end of the run.

// The queries opened by OpenQuery and not yet released, in opening order.
extern QList<TADOQuery *> *openQueries;

void InitializeADOSqlExecute(); // done before main() runs; again only after finalisation
void FinalizeADOSqlExecute();   // frees every registered query, last opened first

// Runs a statement that returns no rows. A database error is not raised:
// the result is false and, when asked for, its message is given.
bool ExecuteSql(TADOConnection *connection, const QString &statement, QString *errorMessage = nullptr);

// Opens and registers a query on a SELECT text. A database error is
// dropped: the query is freed and the result is null.
TADOQuery *OpenQuery(TADOConnection *connection, const QString &statement);

TADOQuery *QueryOfDataSet(TDataSet *dataSet);
TADOQuery *QueryOfDataSource(TDataSource *dataSource);
TADOQuery *QueryOfGrid(TDBGrid *grid);

// Unregisters (when registered) and frees q; nothing for null.
void ReleaseQuery(TADOQuery *q);

using QueryReader = void (*)(TADOQuery *q, Variant &value);

// Opens the statement, lets the reader fill value (-1 as a one-byte integer
// without a reader) and releases the query, also when the reader raises.
// When the query cannot be opened the reader is skipped and value is left.
void QueryValue(TADOConnection *connection, const QString &statement, QueryReader reader, Variant &value);

// The current row's first field.
void FirstFieldValue(TADOQuery *q, Variant &value);
