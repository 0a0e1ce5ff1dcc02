// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "testsupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QLineEdit;
class QPushButton;
class QWidget;
class TForm1;
class TmainFormulaire;

// The browse window on a database, with the hidden record form that owns
// the record forms the user opens, for the suites about the record form.
namespace testsupport {

// The sample's customers, then 41: the next number is 42.
QList<Customer> customersUpTo41();
// The INSERT the record form shows for these values.
QString insertText(const QString &number, const QString &societe, const QString &adresse);

struct Session {
    // A fresh database holding rows; prepare runs on it before the program opens it.
    explicit Session(const QList<Customer> &rows, const QString &prepare = QString());
    ~Session();

    // "Nouvel enregistrement" chosen in the browse window's menu: the form it opened, or null.
    TmainFormulaire *newRecord();
    QList<TmainFormulaire *> recordForms() const;
    // The customer numbers the grid shows, top to bottom.
    QStringList gridNumbers() const;
    // CustNo|societe|Adresse of the rows with that number.
    QStringList row(const QString &number) const;

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TForm1> browse;
    std::unique_ptr<TmainFormulaire> hidden;
};

QLineEdit *edit(QWidget *form, const char *name);
QPushButton *button(QWidget *form, const char *name);
// Runs the freeing a closed form asked for.
void processDeletes();

} // namespace testsupport
