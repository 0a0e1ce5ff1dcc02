// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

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
// the result is false and, when asked for, its message is given.
bool ExecuteSql(TADOConnection *connection, const QString &statement, QString *errorMessage = nullptr);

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

// Writes of one row known by its key, each alone against every other writer
// of the table. Whether the row is there is decided by reading it back: a
// view's trigger, for one, writes rows it does not count.

// The value as a 64-bit whole number; none for a null, a text, a fraction,
// or a number out of that range.
std::optional<qint64> WholeNumber(const Variant &value);
// The largest whole number in the first column of a SELECT's rows; none when
// no row holds one. Raises EOleException when the statement fails.
std::optional<qint64> LargestWholeNumber(TADOConnection *connection, const QString &statement);

// A row's values as the database holds them, one per column asked for.
using RowValues = QList<Variant>;

enum class KeyedWrite {
    Written,   // the row is there, exactly once; row holds it as read back
    Refused,   // the database refused the statement; error holds its reason
    KeyTaken,  // INSERT: a row already had the key, nothing was written
    Missing,   // UPDATE: no row has the key
    Several,   // UPDATE: more than one row has the key
    Changed,   // UPDATE: the row is no longer what this program last wrote
    NotKept,   // the statement ran but the key is not on exactly one row: undone
};

struct KeyedWriteResult {
    KeyedWrite outcome = KeyedWrite::Refused;
    RowValues row;
    QString error;
};

// Runs an INSERT of the row whose keyColumn is key, unless a row has that key
// already. columns are read back to check the row is there.
KeyedWriteResult InsertKeyedRow(TADOConnection *connection, const QString &statement, const QString &table,
                                const QString &keyColumn, const QString &key, const QStringList &columns);
// Runs an UPDATE of the one row whose keyColumn is key, only while that row
// still holds expected (what the previous write read back).
KeyedWriteResult UpdateKeyedRow(TADOConnection *connection, const QString &statement, const QString &table,
                                const QString &keyColumn, const QString &key, const QStringList &columns,
                                const RowValues &expected);
