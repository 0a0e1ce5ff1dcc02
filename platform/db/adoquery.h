// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "dataset.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

class TADOConnection;

enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };

// A dataset on SQL text. The cursor is static and lives on the client: the
// rows are those of the query when it opens. When the engine can list the
// rows' keys (a plain read of one table), they are listed off the window's
// thread and the rows read by key as they are shown; on a WAL file keys and
// rows come from one snapshot, held while the user reads rows. Otherwise,
// when the engine can read a consistent snapshot on its own, rows are read
// from it as they are asked for, and the count comes from the same snapshot;
// else every row is read at open. Writes made through the dataset (insert,
// edit, delete) are sent to its single base table, each in a transaction
// that changes the one row shown or nothing: the row is found by its primary
// key, or by its rowid where the engine has one.
class TADOQuery : public TDataSet
{
    Q_OBJECT
public:
    explicit TADOQuery(QObject *owner = nullptr);
    ~TADOQuery() override;

    TADOConnection *Connection() const;
    void setConnection(TADOConnection *connection);
    QStringList &SQL() { return m_sql; }
    const QStringList &SQL() const { return m_sql; }
    TCursorType CursorType() const { return m_cursorType; }
    void setCursorType(TCursorType type) { m_cursorType = type; }

    // Runs a statement that returns no rows; gives the rows affected.
    int ExecSQL();

    bool canFetchMore() const override;
    void fetchMore(int rows) override;
    void fetchAvailable(int rows) override;

protected:
    void internalOpen(std::vector<db::ColumnInfo> &columns) override;
    void internalClose() override;
    void internalSetAside() override;
    void internalTakeBack() override;
    void internalDropSetAside() override;
    qint64 pendingRowCount() override;
    bool readUnread(qint64 key, RowBuilder &row, bool wait) override;
    void unreadDone() override;
    void unshown() override;
    void internalInsert(const std::vector<TField *> &fields, Row &values) override;
    void internalUpdate(const std::vector<TField *> &fields, const Row &original, const Row &values) override;
    void internalDelete(const std::vector<TField *> &fields, const Row &original) override;

private:
    db::Engine &engine();
    QString commandText() const { return m_sql.join(QLatin1Char('\n')); }
    QString baseTable(const std::vector<TField *> &fields) const;
    db::WriteTarget writeTarget(const std::vector<TField *> &fields);
    QString locateRow(const db::WriteTarget &target, const std::vector<TField *> &fields, const Row &original,
                      QList<Variant> &params);
    static QString tooManyRows(const QString &table);
    void expectOneRow(const QString &table, qint64 changed) const;

    QPointer<TADOConnection> m_connection;
    QStringList m_sql;
    TCursorType m_cursorType = ctStatic;
    void takeKeys(int rows, int waitMs);
    void letGoSnapshot();
    // Appends up to rows rows of stmt; false once it has no more.
    bool stepRows(db::Statement &stmt, int rows);

    std::unique_ptr<db::Snapshot> m_reader; // until its last row is read
    std::unique_ptr<db::KeyedResult> m_keyed; // while open: rows are read by key
    qint64 m_keysKnown = 0;
    qint64 m_keysTaken = 0;
    bool m_keysFailed = false;
    RowBuilder m_row;
    qint64 m_stepped = 0;
    qint64 m_total = -1; // the reader's whole result, once counted
    struct Reading {
        std::unique_ptr<db::Snapshot> reader;
        qint64 stepped;
        qint64 total;
        std::unique_ptr<db::KeyedResult> keyed;
        qint64 keysKnown;
        qint64 keysTaken;
        bool keysFailed;
    };
    std::optional<Reading> m_setAside; // while a refresh opens the query again
    QTimer m_letGo; // while the keyed result holds a snapshot
};
