#pragma once

#include "datasetmodel.h"

#include <QTableView>

class TDataSource;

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
    TDataSetModel *dataSetModel() const { return m_model; }

private:
    void followDataSet(int row);
    void onCurrentChanged(const QModelIndex &current);

    TDataSetModel *m_model;
    bool m_following = false;
};
