// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "datasource.h"

// Turns a dataset's events into the three signals that data-aware controls listen to. setDataSet
// moves two connections from the old dataset to the new one, and onDataEvent then translates what
// arrives through the first. DataSetChanged goes out before DataChange, so views reread their rows
// before showing the current one.
TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    disconnect(m_link);
    disconnect(m_destroyedLink);
    if (m_dataSet)
        m_dataSet->sourceDetached();
    m_dataSet = dataSet;
    if (dataSet) {
        dataSet->sourceAttached();
        m_link = connect(dataSet, &TDataSet::dataEvent, this, &TDataSource::onDataEvent);
        // A freed dataset leaves the data source without one.
        m_destroyedLink = connect(dataSet, &QObject::destroyed, this, [this] {
            // The dataset is already being destroyed here, so sourceDetached is not called on it.
            m_dataSet = nullptr;
            Q_EMIT DataSetChanged();
        });
    }
    Q_EMIT DataSetChanged();
    if (dataSet && dataSet->Active())
        Q_EMIT DataChange();
}

void TDataSource::onDataEvent(TDataSet::Event event)
{
    switch (event) {
    case TDataSet::Event::Opened:
    case TDataSet::Event::Closed:
    case TDataSet::Event::RowsChanged:
        Q_EMIT DataSetChanged();
        break;
    default:
        break;
    }
    // RowsChanged passes both switches and emits twice, RecordMoved gives DataChange alone, and
    // Closed stops after DataSetChanged.
    switch (event) {
    case TDataSet::Event::Closed:
        break;
    case TDataSet::Event::StateChanged:
        Q_EMIT StateChange();
        break;
    default:
        Q_EMIT DataChange();
        break;
    }
}
