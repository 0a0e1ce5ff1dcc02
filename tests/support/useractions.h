// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "testsupport.h"

#include <QString>
#include <QStringList>

class QWidget;
class TForm1;
class TmainFormulaire;

// What a user does with the windows, for the suites that are about other
// things (faults, other programs, strange values) than the windows themselves.
namespace testsupport {

// "Nouvel enregistrement": the record form it opened, or null.
TmainFormulaire *openNewRecord();

// Types text into the named edit box, replacing what it held, one key per
// character as a keyboard or input method sends it.
void typeInto(QWidget *window, const QString &editName, const QString &text);
// Pastes text into the named edit box, replacing what it held: the way to
// enter what no key gives (control characters) and very long texts.
void pasteInto(QWidget *window, const QString &editName, const QString &text);
QString textOf(QWidget *window, const QString &editName);
void clickButton(QWidget *window, const QString &buttonName);
bool buttonEnabled(QWidget *window, const QString &buttonName);

// The texts of the error boxes among the dialogs shown, from the given one on.
QStringList errorTexts(const DialogRecorder &dialogs, qsizetype from = 0);

// Opens a record form and types a company and an address into it; null
// when the form did not open.
TmainFormulaire *startCustomer(const QString &societe, const QString &adresse = QStringLiteral("1 rue Haute"));
// Presses "Appliquer"; gives the error boxes shown meanwhile (the recorder
// answers every box), none when the row went in.
QStringList apply(TmainFormulaire *form, DialogRecorder &dialogs);

// Clicks a navigator button; gives the error boxes shown meanwhile. The
// grid has no editing, so the navigator's Insert then Post add a blank row.
QStringList clickNavigator(TForm1 &form, int button, DialogRecorder &dialogs);
// Whether the grid's query is inserting a row: a refused Post keeps it so, for another try.
bool gridInserting(const TForm1 &form);

} // namespace testsupport
