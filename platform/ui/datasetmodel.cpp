#include "datasetmodel.h"

#include "db/datasource.h"

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void TDataSetModel::setDataSource(TDataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::DataSetChanged, this, &TDataSetModel::reset);
        connect(source, &TDataSource::DataChange, this, &TDataSetModel::onDataChange);
    }
    reset();
}

void TDataSetModel::setColumns(const QList<GridColumn> &columns)
{
    m_columns = columns;
    reset();
}

TDataSource *TDataSetModel::dataSource() const
{
    return m_source;
}

TDataSet *TDataSetModel::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void TDataSetModel::reset()
{
    beginResetModel();
    m_fieldIndexes.clear();
    m_titles.clear();
    const TDataSet *d = dataSet();
    const bool active = d && d->Active();
    if (m_columns.isEmpty()) {
        for (int i = 0; active && i < d->FieldCount(); ++i) {
            m_fieldIndexes << i;
            m_titles << d->Fields(i)->FieldName();
        }
    } else {
        for (const GridColumn &c : m_columns) {
            const TField *f = active ? d->FindField(c.fieldName) : nullptr;
            m_fieldIndexes << (f ? f->Index() : -1);
            m_titles << (f ? f->FieldName() : c.fieldName);
        }
    }
    m_rows = active ? d->rowsFetched() : 0;
    endResetModel();
    if (active)
        Q_EMIT currentRowChanged(d->currentRow());
}

void TDataSetModel::onDataChange()
{
    const TDataSet *d = dataSet();
    if (!d || !d->Active())
        return;
    if (d->rowsFetched() != m_rows) {
        reset();
        return;
    }
    if (d->currentRow() >= 0)
        Q_EMIT dataChanged(index(d->currentRow(), 0), index(d->currentRow(), columnCount() - 1));
    Q_EMIT currentRowChanged(d->currentRow());
}

int TDataSetModel::fieldIndex(int column) const
{
    return column >= 0 && column < m_fieldIndexes.size() ? m_fieldIndexes.at(column) : -1;
}

QString TDataSetModel::fieldNameAt(int column) const
{
    return column >= 0 && column < m_titles.size() ? m_titles.at(column) : QString();
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const int field = fieldIndex(index.column());
    const TDataSet *d = dataSet();
    if (field < 0 || !d || !d->Active())
        return {};
    const Variant v = d->cellValue(index.row(), field);
    // Numbers as they are stored: no digit grouping in a key or a year.
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fieldNameAt(section);
    return QVariant();
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    const TDataSet *d = dataSet();
    return !parent.isValid() && d && d->Active() && d->canFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    TDataSet *d = dataSet();
    if (parent.isValid() || !d || !d->Active())
        return;
    d->fetchMore(256);
    const int now = d->rowsFetched();
    if (now > m_rows) {
        beginInsertRows({}, m_rows, now - 1);
        m_rows = now;
        endInsertRows();
    }
}
