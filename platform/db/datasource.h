// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "dataset.h"

#include <QObject>
#include <QPointer>

// Links data-aware controls to a dataset and tells them when its data change.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr);

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);

Q_SIGNALS:
    // When the dataset becomes active, moves, or its rows or values change;
    // not when it closes.
    void DataChange();
    void StateChange();
    // Any change of dataset or rows: views reread everything.
    void DataSetChanged();

private:
    void onDataEvent(TDataSet::Event event);

    QPointer<TDataSet> m_dataSet;
    QMetaObject::Connection m_link;
    QMetaObject::Connection m_destroyedLink;
};
