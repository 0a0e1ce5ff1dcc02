// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "useractions.h"

#include "UmainFormulaire.h"
#include "db/datasource.h"
#include "main.h"
#include "ui/dbnavigator.h"
#include "ui/application.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace testsupport {

namespace {
// Works the program's forms as a person would: finds controls by object name, sends them key and
// mouse events, and picks the error texts out of what a DialogRecorder has seen. A name that
// matches no control ends the test program, so callers need no null checks on controls. New
// records are opened through the global mainFormulaire, which must exist by then.
QLineEdit *edit(QWidget *window, const QString &name)
{
    auto *e = window->findChild<QLineEdit *>(name);
    if (!e)
        qFatal("no edit box %s", qPrintable(name));
    return e;
}

QPushButton *button(QWidget *window, const QString &name)
{
    auto *b = window->findChild<QPushButton *>(name);
    if (!b)
        qFatal("no button %s", qPrintable(name));
    return b;
}

// Selects with the keyboard, so that the next key or paste replaces the old text.
void selectAll(QLineEdit *e)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
}
} // namespace

TmainFormulaire *openNewRecord()
{
    // The new form is recognised as the direct child that was not there before the call. If none
    // appeared, the result is null.
    const auto before = mainFormulaire->findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
    ui::guarded([] { mainFormulaire->NewRecord(); });
    const auto after = mainFormulaire->findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
    for (TmainFormulaire *f : after) {
        if (!before.contains(f))
            return f;
    }
    return nullptr;
}

void typeInto(QWidget *window, const QString &editName, const QString &text)
{
    QLineEdit *e = edit(window, editName);
    selectAll(e);
    if (text.isEmpty()) {
        // With no character to send, Delete removes the selected text instead.
        QTest::keyClick(e, Qt::Key_Delete);
        return;
    }
    // One event per code point: an emoji arrives whole, not as two halves.
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair counts as 2 units: a letter followed by an emoji has size 3 and goes
        // out as two events. A high surrogate at the very end is sent alone.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n;
    }
}

void pasteInto(QWidget *window, const QString &editName, const QString &text)
{
    QLineEdit *e = edit(window, editName);
    // Replaces whatever the clipboard held, and does not put it back.
    QApplication::clipboard()->setText(text);
    selectAll(e);
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

QString textOf(QWidget *window, const QString &editName)
{
    return edit(window, editName)->text();
}

void clickButton(QWidget *window, const QString &buttonName)
{
    QTest::mouseClick(button(window, buttonName), Qt::LeftButton);
}

bool buttonEnabled(QWidget *window, const QString &buttonName)
{
    return button(window, buttonName)->isEnabled();
}

QStringList errorTexts(const DialogRecorder &dialogs, qsizetype from)
{
    QStringList texts;
    // from is a position in shown(): with 2 boxes before and 4 now, boxes 2 and 3 are looked at.
    // Calling clear() in between would make it stale.
    for (qsizetype i = from; i < dialogs.shown().size(); ++i) {
        if (dialogs.shown().at(i).icon == QMessageBox::Critical)
            texts << dialogs.shown().at(i).text;
    }
    return texts;
}

TmainFormulaire *startCustomer(const QString &societe, const QString &adresse)
{
    // The form comes back filled but not applied; apply() does that. Null means that no form
    // opened.
    TmainFormulaire *form = openNewRecord();
    if (!form)
        return nullptr;
    typeInto(form, QStringLiteral("societe"), societe);
    typeInto(form, QStringLiteral("Adresse"), adresse);
    return form;
}

QStringList apply(TmainFormulaire *form, DialogRecorder &dialogs)
{
    // Counted before the click, so that errors from earlier steps stay out of the result.
    const qsizetype from = dialogs.shown().size();
    clickButton(form, QStringLiteral("bAppliquer"));
    return errorTexts(dialogs, from);
}

QStringList clickNavigator(TForm1 &form, int button, DialogRecorder &dialogs)
{
    const qsizetype from = dialogs.shown().size();
    // button is the numeric value of a TNavigateBtn.
    QTest::mouseClick(form.DBNavigator1()->button(TNavigateBtn(button)), Qt::LeftButton);
    return errorTexts(dialogs, from);
}

bool gridInserting(const TForm1 &form)
{
    const TDataSet *d = form.DataSource1->DataSet();
    // A data source without a data set counts as not inserting.
    return d && d->State() == dsInsert;
}

} // namespace testsupport
