// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QMessageBox>
#include <QStringList>
#include <functional>

// Every modal box of the program goes through showDialog, so that a test can
// answer it in place of a person.
namespace ui {

struct DialogRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;   // captions, left to right ("&Oui" gives Alt+O)
    int defaultButton = 0; // pressed by Enter
    int escapeButton = 0;  // pressed by Esc and the close box
    bool screenCentred = false; // centred on the screen rather than on the active window
    // The text may be of any length: wrapped anywhere, scrolling, shown at once.
    bool anyLength = false;
};

// Gives the index of the button pressed.
using DialogResponder = std::function<int(const DialogRequest &)>;

// Installs a responder in place of the real boxes; an empty one restores them.
void setDialogResponder(DialogResponder responder);

int showDialog(const DialogRequest &request);

// The plain message box: the application title as caption, no icon, one OK
// that Enter and Esc press, centred on the screen, the text unchanged and
// whole however long (it scrolls).
void ShowMessage(const QString &text);

// The confirmation box captioned "Confirmation" with a question icon.
int askConfirmation(const QString &text, const QStringList &buttons, int defaultButton, int escapeButton);

// The question the data-aware grid and navigator ask before deleting a row; true for OK.
bool confirmRecordDelete();

} // namespace ui

// The file chooser goes through the same seam: a test answers it with a path.
namespace ui {

struct FileRequest {
    QString caption;
    QString directory;
    QString filter; // "Name (*.ext);;Other (*)"
};

// Gives the path chosen, or an empty text for "Annuler".
using FileResponder = std::function<QString(const FileRequest &)>;

void setFileResponder(FileResponder responder);

QString chooseFileToOpen(const FileRequest &request);

} // namespace ui
