// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "engine.h"
#include "fieldtypes.h"
#include "rowstore.h"
#include "variant.h"

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

class TDataSet;

// One column of an open dataset; its value is the current row's.
class TField
{
public:
    TField(TDataSet *dataSet, int index, db::ColumnInfo info);

    TDataSet *DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }
    QString FieldName() const { return m_info.name; }
    TFieldType DataType() const { return m_info.type; }
    const db::ColumnInfo &info() const { return m_info; }

    Variant Value() const;
    void setValue(const Variant &value); // in edit or insert state only
    bool IsNull() const { return Value().isNull(); }
    QString AsString() const { return Value().toString(); }
    int AsInteger() const { return Value().toInt(); }

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    int m_index;
    db::ColumnInfo m_info;
};

// A dataset holding a client-side snapshot of rows, with a current row and
// the edit/insert states of the original component library. Subclasses fill
// the snapshot, at once or as rows are asked for, and write changes back to
// the database. Rows are kept encoded and decoded when a cell is read.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    enum class Event { Opened, Closed, RowsChanged, RecordMoved, RecordChanged, StateChanged };
    Q_ENUM(Event)

    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }

    bool Active() const { return m_state != dsInactive; }
    void setActive(bool on);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }
    // A field was set since the last Insert or Edit.
    bool Modified() const { return m_modified; }

    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int i) const;
    TField *FindField(const QString &name) const; // name without regard to case
    TField *FieldByName(const QString &name) const;

    // Raise the closed-dataset error when inactive.
    int RecordCount() const;
    int RecNo() const; // 1-based; 0 on an empty dataset
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const;

    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    void setRecNo(int recNo);

    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();

    // Cell access for views: row is 0-based, the current row in edit or
    // insert state reads its edit buffer.
    Variant cellValue(int row, int column) const;
    int currentRow() const { return m_current; }
    // Rows read so far; views grow with them.
    int rowsFetched() const { return int(m_rows.size()); }
    // Of those, the rows whose values are held, not only their keys.
    int rowsInMemory() const;
    // Reads the values of row and a few after it when they can be had
    // without waiting for another program; false when row is still unread.
    // Raises when reading fails.
    bool readRowsNow(int row) { return resolve(row, false); }
    virtual bool canFetchMore() const { return false; }
    // Reads up to rows more rows; raises on failure, after which nothing
    // more can be fetched.
    virtual void fetchMore(int /*rows*/) {}
    // The same, but only what can be had without waiting for the database.
    virtual void fetchAvailable(int rows) { fetchMore(rows); }

    [[noreturn]] void raiseError(const QString &message) const;

    // Data sources showing the dataset; it may hold less when none does.
    void sourceAttached() { ++m_sources; }
    void sourceDetached();

Q_SIGNALS:
    void dataEvent(TDataSet::Event event);

protected:
    // Fill columns, and rows with appendRow now or in fetchMore; raise on failure.
    virtual void internalOpen(std::vector<db::ColumnInfo> &columns) = 0;
    virtual void internalClose() {}
    // A refresh sets aside what reads the rows shown while it opens the query
    // again, and takes it back when that fails: the rows not fetched yet stay
    // to be read. The default closes at once and has nothing to take back.
    virtual void internalSetAside() { internalClose(); }
    virtual void internalTakeBack() { internalClose(); }
    virtual void internalDropSetAside() {}
    // Rows not fetched yet, counted without reading them when the subclass
    // can; the default reads them all.
    virtual qint64 pendingRowCount();
    virtual void internalInsert(const std::vector<TField *> &fields, Row &values) = 0;
    virtual void internalUpdate(const std::vector<TField *> &fields, const Row &original, const Row &values) = 0;
    virtual void internalDelete(const std::vector<TField *> &fields, const Row &original) = 0;

    void checkActive() const;
    void checkBrowse();
    void appendRow(const RowBuilder &row) { m_rows.push_back(m_store.append(row)); }
    void appendRow(const Row &row) { m_rows.push_back(m_store.append(row)); }
    // A row known by its key only, read with readUnread when first needed;
    // false, nothing read, when it would have to wait and wait is false.
    void appendUnread(qint64 key) { m_rows.push_back(unreadMark | RowStore::Ref(key)); }
    virtual bool readUnread(qint64 key, RowBuilder &row, bool wait);
    // A window of rows was read with readUnread, or reading it stopped.
    virtual void unreadDone() {}
    // Called once the last row is read: frees what the previous rows held.
    void fetchFinished();
    // No data source shows the dataset any more.
    virtual void unshown() {}
    // Forgets every row read, keeping the current position; the rows are
    // fetched again from the first.
    void forgetRows();

private:
    friend class TField;
    void moveTo(int row);
    void setState(TDataSetState state);
    void notify(Event event);
    void fetchFirstRows();
    void clearRows();
    Row rowAt(int row) const
    {
        resolve(row);
        return m_store.row(m_rows[size_t(row)], FieldCount());
    }
    bool resolve(int row, bool wait = true) const;
    static constexpr RowStore::Ref unreadMark = RowStore::Ref(1) << 63;
    RowStore::Ref blankRow();
    void releaseSpare();

    TDataSetState m_state = dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    RowStore m_store;
    RowBuilder m_unread;
    std::vector<RowStore::Ref> m_rows; // in the dataset's order
    std::optional<RowStore::Ref> m_blank;
    bool m_releasing = false;
    Row m_buffer;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    int m_sources = 0;
};
