// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "datasetmodel.h"

#include <QTableView>

class QMenu;
class TDataSource;

enum TDBGridOption {
    dgEditing = 0x1, // cell editing is not supported: the grid stays read-only
    dgTitles = 0x2,
    dgIndicator = 0x4,
    dgColumnResize = 0x8, // columns can be resized and moved
    dgColLines = 0x10,
    dgRowLines = 0x20,
    dgTabs = 0x40,
    dgRowSelect = 0x80,
    dgAlwaysShowSelection = 0x100,
    dgConfirmDelete = 0x200,
    dgCancelOnExit = 0x400,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

// A read-only grid on a data source; its current row follows the dataset's.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_model->dataSource(); }
    void setDataSource(TDataSource *source) { m_model->setDataSource(source); }
    // Persistent columns; none shows every field.
    void setColumns(const QList<GridColumn> &columns);
    // The field a column shows, spelt as the dataset spells it when it has it.
    QString columnFieldName(int column) const { return m_model->fieldNameAt(column); }

    TDBGridOptions Options() const { return m_options; }
    void setOptions(TDBGridOptions options);

    QMenu *PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    // Marks the title of the column showing this field (▲ ascending, ▼
    // descending); no column of that name marks none.
    void setOrderingField(const QString &fieldName, Qt::SortOrder order);
    // The logical column marked, -1 for none.
    int orderingColumn() const;
    Qt::SortOrder orderingOrder() const;

Q_SIGNALS:
    // The left button was released over a column title (the logical column).
    void TitleClick(int column);

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void followDataSet(int row);
    void onCurrentChanged(const QModelIndex &current);
    void deleteCurrentRecord();
    void markOrderingColumn();

    TDataSetModel *m_model;
    TDBGridOptions m_options;
    QMenu *m_popupMenu = nullptr;
    bool m_following = false;
    QString m_orderingField;
    Qt::SortOrder m_orderingOrder = Qt::AscendingOrder;
};
