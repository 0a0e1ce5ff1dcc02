// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "ADOSqlExecute.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TmainFormulaire;
}

// What becomes of a window once it has closed.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The record form: edits one customer through its bound edit boxes (see the
// hidden memo on the form for how a column is added). One hidden instance,
// mainFormulaire, owns the record forms opened later.
class TmainFormulaire : public QWidget
{
    Q_OBJECT
public:
    explicit TmainFormulaire(QWidget *owner = nullptr);
    ~TmainFormulaire() override;

    // Opens a new record form, owned by this one, proposing the next customer number.
    void NewRecord();

    // Asks each open record form of this one to close, with its question;
    // false as soon as one of them stays open.
    bool CloseRecordForms();

    // true: Apply inserts a new row; false: Apply updates the row whose custNo is in the key box.
    bool insertMode = false;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // One more than the largest customer number (64-bit); raises past the last one.
    static qint64 NextCustomerNumber();
    void bAppliquerClick();
    void bSaveClick();
    void bAnnulerClick();
    void custNoChange();
    void societeChange();
    void AdresseChange();
    void FormCloseQuery(bool &canClose);
    void FormClose(TCloseAction &action);

    std::unique_ptr<Ui::TmainFormulaire> ui;
    RowValues m_written; // the row as read back after this form's last write
};

extern TmainFormulaire *mainFormulaire;
