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

// Runs a statement that returns no rows. A database error is not raised
// (EAbort is: the user gave up waiting for another program's lock):
// the result is false and, when asked for, its message is given. When asked
// for, rowsAffected gives how many rows the statement wrote.
bool ExecuteSql(TADOConnection *connection, const QString &statement, QString *errorMessage = nullptr,
                int *rowsAffected = nullptr);

// Opens and registers a query on a SELECT text. A database error is
// dropped: the query is freed and the result is null. EAbort is raised.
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

// Statement composition from a form's bound edits: a QLineEdit (or a
// descendant) belonging to the form, whose dynamic property "Tag" is 1
// (string column) or 2 (numeric column) and whose object name is the column.

class QLineEdit;
class QWidget;

// The owner's bound edits in the order its layout created them. Edits of
// other windows the owner holds (record forms of the hidden one) are not its own.
QList<QLineEdit *> BoundEdits(QWidget *owner);

// The SQL form of text: kind 1 a quoted string literal, kind 2 a number
// literal (empty gives NULL; any other text raises an error naming column).
// Any other kind leaves value as it was.
void SqlValue(const QString &text, int kind, QString &value, const QString &column = QString());

// Compose the statement from the owner's bound edits, show it in the plain
// message box and give it back. A value that cannot be written raises
// before anything is shown.
void BuildUpdateSql(QWidget *owner, const QString &table, const QString &keyColumn, QString &statement,
                    const QString &keyValue);
void BuildInsertSql(QWidget *owner, const QString &table, QString &statement);

// Clears the modified mark of every bound edit of the owner.
void ClearModified(QWidget *owner);
