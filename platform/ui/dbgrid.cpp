#include "dbgrid.h"

#include "application.h"
#include "db/datasource.h"

#include <QHeaderView>

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new TDataSetModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    connect(m_model, &TDataSetModel::currentRowChanged, this, &TDBGrid::followDataSet);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::onCurrentChanged);
}

void TDBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).width);
}

void TDBGrid::followDataSet(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = true;
    const QModelIndex target = m_model->index(row, qMax(0, currentIndex().column()));
    if (currentIndex().row() != row)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_following = false;
}

void TDBGrid::onCurrentChanged(const QModelIndex &current)
{
    TDataSet *d = m_model->dataSet();
    if (m_following || !current.isValid() || !d || !d->Active() || d->currentRow() == current.row())
        return;
    ui::guarded([&] { d->setRecNo(current.row() + 1); });
}
