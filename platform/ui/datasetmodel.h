// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <climits>
#include <exception>

class TDataSource;
class TDataSet;

// A column of a data-aware grid: the field it shows and its width.
struct GridColumn {
    QString fieldName;
    int width = 64;
};

// Presents the rows of a data source's dataset to a view. Without persistent
// columns every field is shown; with them only those, a missing field
// giving empty cells. Rows the dataset has not read yet are read in short
// slices while the program is idle, so the view grows to the whole result
// without ever holding up the user.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDataSetModel(QObject *parent = nullptr);

    void setDataSource(TDataSource *source);
    TDataSource *dataSource() const;
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    TDataSet *dataSet() const;

    // The field name a column shows, spelt as the dataset spells it.
    QString fieldNameAt(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    void currentRowChanged(int row);
    // Reading rows for a view failed (said once per result). Connected
    // queued, so that the error box opens after the view's call returns,
    // never from inside its fetchMore() or data().
    void readFailed(std::exception_ptr error) const;

private:
    void reset();
    void onDataChange();
    void moveIndicator(int row);
    int fieldIndex(int column) const;
    void fetchAhead();
    // Tells the view of up to most of the rows the dataset read since.
    void showFetchedRows(int most = INT_MAX);
    void reportReadFailure(std::exception_ptr error) const;
    void readLater(int row) const;
    void readUnreadRows();
    bool valuesToRead(const TDataSet *d) const;

    QPointer<TDataSource> m_source;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndexes; // per shown column, -1 when the dataset lacks it
    QStringList m_titles;
    int m_rows = 0;
    int m_indicatorRow = -1; // where the indicator column was last drawn
    mutable QTimer m_fetchAhead;
    mutable bool m_firstScreenShown = false;
    mutable bool m_readFailed = false;
    mutable QTimer m_readLater;
    mutable int m_unreadRow = -1; // the first row a paint found unread
    QElapsedTimer m_unreadSince;  // since that row was first looked for again
    int m_valuesRead = 0;         // rows from the first whose values were read ahead
    bool m_showing = false;       // rows read are being told to the view, a part a turn
    QElapsedTimer m_sinceShown;
};
