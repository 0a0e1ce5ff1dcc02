// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/datasource.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QToolButton;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };

// A bar of ten buttons that move through, insert, delete, edit, post, cancel
// and re-read the rows of a data source's dataset. Each button is enabled
// only when its operation makes sense in the dataset's state.
class TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);

    bool ConfirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool on) { m_confirmDelete = on; }

    QToolButton *button(TNavigateBtn which) const { return m_buttons[which]; }
    // Runs a button's operation, as a click on it does.
    void BtnClick(TNavigateBtn which);

private:
    void updateButtons();
    TDataSet *dataSet() const;

    QPointer<TDataSource> m_source;
    std::array<QToolButton *, 10> m_buttons{};
    bool m_confirmDelete = true;
};
