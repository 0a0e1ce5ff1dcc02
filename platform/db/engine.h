// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "fieldtypes.h"
#include "rowstore.h"
#include "sqltext.h"
#include "variant.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

// The one interface between the data components and a database engine.
// A new engine implements Engine and Statement; openEngine (engines.h)
// picks it by the provider name that connection strings use.
namespace db {

struct ColumnInfo {
    QString name;        // as the result names it
    QString table;       // base table, empty for expressions
    QString origin;      // base column, empty for expressions
    QString declaredType;
    TFieldType type = ftUnknown; // ftUnknown: decided from the first value
};

// A result whose row keys are read on a thread of their own, in one short
// read transaction, and whose rows are then read by key as they are shown:
// the result keeps its order and its rows while nothing is held open
// between reads, and no row sits in memory before it is needed.
class KeyedResult
{
public:
    virtual ~KeyedResult() = default;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int i) const = 0;
    // Waits until at least wanted keys are known, or all of them, or waitMs
    // have passed (negative: no limit); gives how many are known. An engine
    // that counts the result first may give every row's place before its
    // key is listed. Raises EOleException when reading them failed.
    virtual qint64 waitKeys(qint64 wanted, int waitMs = -1) = 0;
    // Every key, or every place, is known: waitKeys gave them all.
    virtual bool complete() const = 0;
    enum class Read { Found, Gone, Busy };
    // Appends the cells of the row of key number index (0-based). Gone when
    // that row has left the table since; Busy, nothing appended, when
    // another program's lock is in the way, or its key is still being
    // listed, and wait is false.
    virtual Read readRow(qint64 index, RowBuilder &row, bool wait = true) = 0;
    // The result reads the rows of a small result itself, in the same read
    // as its keys, so that they stay as they were then: the caller need not
    // read them when it opens.
    virtual bool keepsSmallResult() const { return false; }
    // The rows read since the last call were a window the caller needed
    // together: whatever readRow kept open for the next row is let go.
    virtual void readsDone() {}
    // The result reads its rows from a snapshot it holds, as they were when
    // its keys were listed; holding it keeps others from emptying the log.
    virtual bool holdsSnapshot() const { return false; }
    // Once every key is listed: the snapshot goes, the rows read after show
    // the database as it is then. Raises nothing.
    virtual void letGo() {}
    // The rows of the whole result, counted in the same snapshot as its
    // keys without waiting for them; -1 when the result cannot.
    virtual qint64 countRows() { return -1; }
};

// One prepared statement; rows are read by stepping.
class Statement
{
public:
    virtual ~Statement() = default;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int i) const = 0;
    // Moves to the next row; false when there is none. Raises EOleException.
    virtual bool step() = 0;
    virtual Variant value(int col) const = 0;
    // Appends the current row's cells, one per column, without Qt types.
    virtual void readRow(RowBuilder &row) const
    {
        for (int c = 0; c < columnCount(); ++c)
            row.add(value(c));
    }
};

// A statement that reads the database as it was at its first step, on its
// own, whatever is written meanwhile (Engine::prepareSnapshot).
class Snapshot : public Statement
{
public:
    // The rows of the whole result, counted in the same snapshot as the rows stepped.
    virtual qint64 countRows() = 0;
    // Gives the snapshot up, the keys of its whole result being listed in it
    // first, off the caller's thread. The statement is then spent. Null, the
    // statement unchanged, when its rows have no keys to be read by.
    virtual std::unique_ptr<KeyedResult> releaseSnapshot() = 0;
};

// Where writes through a query's rows go, and what tells one row there from another.
struct WriteTarget {
    QString table;        // as the database spells it
    bool view = false;
    QStringList key;      // the primary key's columns; empty without one
    QString rowId;        // a name that reads each row's lasting identity (SQLite's rowid); empty when none
    QStringList columns;  // every column of the table
};

enum class OpenMode { ReadWrite, ReadOnly };

struct ConnectionSettings {
    QString provider;
    QString dataSource;
    OpenMode mode = OpenMode::ReadWrite;
    int timeoutSeconds = 30;
    QMap<QString, QString> params; // every key=value pair, keys in lower case
};

// What an engine can do besides prepare and execute: callers take the roads
// it has instead of trying each one for a null.
struct Features {
    // prepareSnapshot: a plain read gets a snapshot of its own, so that its
    // rows can be read a few at a time and its whole result counted there.
    bool snapshotReads = false;
    // prepareKeyed: a plain read of one table is read by key.
    bool keyedReads = false;
};

class Engine
{
public:
    virtual ~Engine() = default;
    virtual Features features() const = 0;
    virtual std::unique_ptr<Statement> prepare(const QString &sql, const QList<Variant> &params = {}) = 0;
    // With snapshotReads: sql read from a snapshot of its own, whatever is
    // written meanwhile through this engine or by other programs. Null when
    // sql is not a plain read: the caller then reads it otherwise.
    virtual std::unique_ptr<Snapshot> prepareSnapshot(const QString & /*sql*/) { return nullptr; }
    // Returns once sql could read the database, having waited for another
    // program's lock as sql would, and for what the engine makes first for
    // it (the French sort keys of its ordering column); raises when it
    // cannot, EAbort when the user gave up.
    virtual void awaitRead(const QString & /*sql*/) {}
    // With keyedReads: the result of sql read by key, when the engine can
    // locate its rows so (a plain read of one table); null otherwise.
    virtual std::unique_ptr<KeyedResult> prepareKeyed(const QString & /*sql*/) { return nullptr; }
    // Runs a statement that returns no rows; gives the rows affected.
    virtual qint64 execute(const QString &sql, const QList<Variant> &params = {}) = 0;
    virtual QStringList primaryKey(const QString &table) = 0;
    // The table that writes through the rows of query reach, table being the
    // one its columns come from. Raises EOleException, in the user's words,
    // when the database takes no writes there (a view the engine cannot write through).
    virtual WriteTarget writeTarget(const QString &query, const QString &table) = 0;
    // The identities (rowId) of the rows of the target whose columns hold
    // exactly these values, byte for byte; empty when the target has no rowId.
    virtual QList<Variant> rowIdentities(const WriteTarget & /*target*/, const QStringList & /*columns*/,
                                         const QList<Variant> & /*values*/)
    {
        return {};
    }
    // Writes a name so the engine reads it as an identifier: standard SQL's
    // quoting unless the engine reads names otherwise.
    virtual QString quoteIdentifier(const QString &name) const { return sqltext::quoteIdentifier(name); }

    // Begins a transaction during which no other connection, of this program
    // or another, writes to table: what it reads stays true until it ends.
    // Waits for other writers up to the command time-out; raises EOleException.
    virtual void beginWrite(const QString &table) = 0;
    virtual void commit() = 0;
    // Never raises: it is what is left to do after a failure.
    virtual void rollback() noexcept = 0;
};

// A write transaction that rolls back unless committed.
class WriteTransaction
{
public:
    WriteTransaction(Engine &engine, const QString &table) : m_engine(engine) { engine.beginWrite(table); }
    ~WriteTransaction()
    {
        if (!m_done)
            m_engine.rollback();
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    void commit()
    {
        m_engine.commit();
        m_done = true;
    }

private:
    Engine &m_engine;
    bool m_done = false;
};

} // namespace db
