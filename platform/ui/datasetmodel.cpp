// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "datasetmodel.h"

#include "application.h"
#include "db/datasource.h"
#include "db/lockwait.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>

namespace {
// Long enough to read thousands of rows, short enough that a key press or a
// click waiting behind it is not felt.
constexpr int fetchSliceMs = 8;
constexpr int fetchStep = 512;
// Reading ahead waits until a view has asked for the first screen's cells,
// or this long when none does.
constexpr int firstScreenWaitMs = 50;
constexpr int showEveryMs = 250;
// The view's header costs about 15 ns a row it is told of: a few milliseconds
// a turn, however many rows came meanwhile.
constexpr int showAtOnce = 131072;
constexpr int lockPollMs = 50;
constexpr int readWholeRows = 10000;
// How often to look again for rows another thread is still reading.
constexpr int waitForRowsMs = 5;
// A row painted before its key is listed (the scroll bar dragged while the
// keys come) is looked for again this long, the window going on meanwhile,
// before a read that waits, and shows the busy box when it is a lock.
constexpr int unreadPatienceMs = 1000;
} // namespace

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_fetchAhead.setSingleShot(true);
    m_fetchAhead.setInterval(0);
    connect(&m_fetchAhead, &QTimer::timeout, this, &TDataSetModel::fetchAhead);
    m_readLater.setSingleShot(true);
    connect(&m_readLater, &QTimer::timeout, this, &TDataSetModel::readUnreadRows);
}

void TDataSetModel::setDataSource(TDataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::DataSetChanged, this, &TDataSetModel::reset);
        connect(source, &TDataSource::DataChange, this, &TDataSetModel::onDataChange);
        connect(source, &TDataSource::StateChange, this, &TDataSetModel::onDataChange); // the indicator's mark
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
    m_indicatorRow = active ? d->currentRow() : -1;
    endResetModel();
    m_firstScreenShown = false;
    m_readFailed = false;
    m_valuesRead = 0;
    m_showing = false;
    m_unreadSince.invalidate();
    if (active && d->canFetchMore())
        m_fetchAhead.start(firstScreenWaitMs);
    else
        m_fetchAhead.stop();
    if (active)
        Q_EMIT currentRowChanged(d->currentRow());
}

void TDataSetModel::fetchAhead()
{
    TDataSet *d = dataSet();
    if (!d || !d->Active())
        return;
    if (db::waitingForLock()) {
        m_fetchAhead.start(lockPollMs); // after the wait: it may be this dataset's own
        return;
    }
    // Each new batch of rows makes the view lay itself out and repaint, which
    // takes as long as a slice of reading: the two take turns, and the view
    // is told only now and then.
    if (d->rowsFetched() > m_rows
        && (m_showing || !d->canFetchMore() || !m_sinceShown.isValid() || m_sinceShown.elapsed() >= showEveryMs)) {
        showFetchedRows(showAtOnce);
        m_showing = d->rowsFetched() > m_rows;
        m_sinceShown.start();
    } else {
        QElapsedTimer clock;
        clock.start();
        const bool read = ui::guarded([&] {
            while (d->canFetchMore() && clock.elapsed() < fetchSliceMs) {
                const int before = d->rowsFetched();
                d->fetchAvailable(fetchStep);
                if (d->rowsFetched() == before)
                    break; // the database is still working on them
            }
            while (valuesToRead(d) && clock.elapsed() < fetchSliceMs) {
                if (!d->readRowsNow(m_valuesRead))
                    break;
                m_valuesRead += 64;
            }
        });
        if (!read)
            m_valuesRead = INT_MAX; // said once; the rows left are read as shown
    }
    if (d->rowsFetched() > m_rows || (valuesToRead(d) && !m_readFailed))
        m_fetchAhead.start(0);
    else if (d->canFetchMore())
        m_fetchAhead.start(waitForRowsMs);
}

// A small result is read whole, values too, once its keys are known: it then
// stays as it opened whatever later happens to the file (a lock, a renamed
// table). A large one is read as shown.
bool TDataSetModel::valuesToRead(const TDataSet *d) const
{
    return !d->canFetchMore() && d->rowsFetched() <= readWholeRows && m_valuesRead < d->rowsFetched();
}

// Rows the dataset read on its own (moving, counting) or for the view.
void TDataSetModel::showFetchedRows(int most)
{
    const TDataSet *d = dataSet();
    const int now = d ? int(std::min<qint64>(d->rowsFetched(), qint64(m_rows) + most)) : 0;
    if (now > m_rows) {
        beginInsertRows({}, m_rows, now - 1);
        m_rows = now;
        endInsertRows();
    }
}

void TDataSetModel::onDataChange()
{
    const TDataSet *d = dataSet();
    if (!d || !d->Active())
        return;
    // Inserts and deletes reset the model already; more rows here were read.
    if (d->rowsFetched() < m_rows) {
        reset();
        return;
    }
    showFetchedRows();
    if (d->currentRow() >= 0)
        Q_EMIT dataChanged(index(d->currentRow(), 0), index(d->currentRow(), columnCount() - 1));
    moveIndicator(d->currentRow());
    Q_EMIT currentRowChanged(d->currentRow());
}

void TDataSetModel::moveIndicator(int row)
{
    // The old and new rows only: a whole-column update costs a pass over every row.
    for (int r : {m_indicatorRow, row}) {
        if (r >= 0 && r < m_rows)
            Q_EMIT headerDataChanged(Qt::Vertical, r, r);
    }
    m_indicatorRow = row;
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

namespace {
bool isNumeric(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

// Values as a French reader writes them: decimal comma, no digit grouping
// (a key or a year never reads "1 990"), nothing for NULL.
QString displayText(const Variant &v)
{
    if (v.type() == Variant::Double)
        return QLocale(QLocale::French).toString(v.toDouble(), 'g', 15).remove(QLocale(QLocale::French).groupSeparator());
    return v.toString();
}
} // namespace

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int field = fieldIndex(index.column());
    const TDataSet *d = dataSet();
    if (field < 0 || !d || !d->Active())
        return {};
    if (role == Qt::TextAlignmentRole) {
        const bool right = isNumeric(d->Fields(field)->DataType());
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole)
        return {};
    if (!m_firstScreenShown) {
        // Being painted: read ahead once the screen is drawn.
        m_firstScreenShown = true;
        if (m_fetchAhead.isActive())
            m_fetchAhead.start(0);
    }
    Variant v;
    try {
        // Never a wait for another program's lock while painting: the row
        // is read right after, where the wait can show.
        if (!const_cast<TDataSet *>(d)->readRowsNow(index.row())) {
            readLater(index.row());
            return {};
        }
        v = d->cellValue(index.row(), field);
    } catch (...) {
        reportReadFailure(std::current_exception());
    }
    return v.isNull() ? QVariant() : QVariant(displayText(v));
}

void TDataSetModel::readLater(int row) const
{
    if (m_readLater.isActive() && m_unreadRow >= 0 && m_unreadRow <= row)
        return;
    m_unreadRow = row;
    m_readLater.start(db::waitingForLock() ? lockPollMs : 0);
}

void TDataSetModel::readUnreadRows()
{
    TDataSet *d = dataSet();
    const int row = m_unreadRow;
    m_unreadRow = -1;
    if (!d || !d->Active() || row < 0 || row >= m_rows)
        return;
    if (db::waitingForLock()) {
        readLater(row);
        return;
    }
    bool ready = false;
    if (!ui::guarded([&] { ready = d->readRowsNow(row); })) {
        m_unreadSince.invalidate();
        return;
    }
    if (!ready) {
        if (!m_unreadSince.isValid())
            m_unreadSince.start();
        if (m_unreadSince.elapsed() < unreadPatienceMs) {
            m_unreadRow = row;
            m_readLater.start(waitForRowsMs);
            return;
        }
    }
    m_unreadSince.invalidate();
    if (ready || ui::guarded([&] { (void)d->cellValue(row, 0); }))
        Q_EMIT dataChanged(index(row, 0), index(qMin(m_rows - 1, row + 63), columnCount() - 1));
}

// Rows read for the view failed: said once, and the cells or rows left
// unread stay empty.
void TDataSetModel::reportReadFailure(std::exception_ptr error) const
{
    if (m_readFailed)
        return;
    m_readFailed = true;
    Q_EMIT readFailed(error);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fieldNameAt(section);
    // The indicator column marks the current row, and whether it is being edited or inserted.
    const TDataSet *d = dataSet();
    if (!d || !d->Active() || section != d->currentRow())
        return QString();
    switch (d->State()) {
    case dsEdit:
        return QStringLiteral("I");
    case dsInsert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    const TDataSet *d = dataSet();
    // Rows read ahead but not shown yet count too: a view that stops asking
    // has every row.
    return !parent.isValid() && d && d->Active() && (d->canFetchMore() || d->rowsFetched() > m_rows);
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    TDataSet *d = dataSet();
    // A statement waiting for a lock may be this dataset's own.
    if (parent.isValid() || !d || !d->Active() || db::waitingForLock())
        return;
    try {
        d->fetchMore(fetchStep);
    } catch (...) {
        reportReadFailure(std::current_exception());
    }
    showFetchedRows();
}
