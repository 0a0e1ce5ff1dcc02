// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "dialogs.h"

#include "application.h"
#include "messagebox.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace ui {

namespace {
// Puts every message box and the file chooser behind a replaceable function. ShowMessage and
// askConfirmation fill a DialogRequest and pass it to showDialog, which calls the installed
// responder or, when there is none, opens the real box; chooseFileToOpen does the same for files.
// Each responder lives in a static inside its accessor function and stays in force until another,
// or an empty one, is set.
DialogResponder &responder()
{
    static DialogResponder r;
    return r;
}

int execRealBox(const DialogRequest &request)
{
    if (request.anyLength)
        return execTextBox(request);
    QWidget *parent = request.screenCentred ? nullptr : QApplication::activeWindow();
    QMessageBox box(request.icon, request.caption, request.text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton *> buttons;
    for (const QString &caption : request.buttons)
        buttons << box.addButton(caption, QMessageBox::AcceptRole);
    // An index outside the list, such as -1, leaves the choice of the default button to Qt.
    if (request.defaultButton >= 0 && request.defaultButton < buttons.size())
        box.setDefaultButton(buttons.at(request.defaultButton));
    // All the buttons have the accept role, so among several Qt cannot tell which one Esc means;
    // without this call Esc and the close box would do nothing.
    if (request.escapeButton >= 0 && request.escapeButton < buttons.size())
        box.setEscapeButton(buttons.at(request.escapeButton));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Long texts wrap at about half the screen's width.
        box.setStyleSheet(QStringLiteral("QLabel { max-width: %1px; }").arg(screen->availableSize().width() / 2));
    }
    box.exec();
    const int pressed = int(buttons.indexOf(static_cast<QPushButton *>(box.clickedButton())));
    // No match in the list gives -1, which is reported as the escape button, so callers get an
    // index they know.
    return pressed >= 0 ? pressed : request.escapeButton;
}
} // namespace

void setDialogResponder(DialogResponder r)
{
    responder() = std::move(r);
}

int showDialog(const DialogRequest &request)
{
    if (responder())
        return responder()(request);
    return execRealBox(request);
}

void ShowMessage(const QString &text)
{
    DialogRequest r;
    r.caption = applicationTitle();
    r.text = text;
    r.buttons = {QStringLiteral("OK")};
    r.screenCentred = true;
    r.anyLength = true; // a statement with a long value
    showDialog(r);
}

int askConfirmation(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton)
{
    DialogRequest r;
    r.caption = QStringLiteral("Confirmation");
    r.text = text;
    r.icon = QMessageBox::Question;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.escapeButton = escapeButton;
    return showDialog(r);
}

bool confirmRecordDelete()
{
    // OK is index 0 and the default, Annuler is index 1 and the escape button: Esc or closing the
    // box gives 1, hence false.
    return askConfirmation(QStringLiteral("Supprimer l'enregistrement ?"), {QStringLiteral("OK"), QStringLiteral("Annuler")},
                           0, 1)
        == 0;
}

} // namespace ui

namespace ui {

namespace {
// Separate from the box responder: setting one leaves the other as it was.
FileResponder &fileResponder()
{
    static FileResponder r;
    return r;
}
} // namespace

void setFileResponder(FileResponder r)
{
    fileResponder() = std::move(r);
}

QString chooseFileToOpen(const FileRequest &request)
{
    if (fileResponder())
        return fileResponder()(request);
    // Qt returns a null string when the chooser is cancelled, which isEmpty() reports as empty.
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), request.caption, request.directory, request.filter);
}

} // namespace ui
