// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <exception>

class Exception;

namespace ui {

// The executable's name without folder and extension (cut at the first
// '.'), every letter after the first in lower case.
QString applicationTitleFor(const QString &executablePath);
QString applicationTitle(); // for this process

// The error box's text: the message, with a '.' appended when it is not
// empty and its last character sorts after '.'.
QString errorBoxText(const QString &message);

void showErrorBox(const QString &message);
void showException(const std::exception &error);

// Runs an event handler, showing any error that escapes it in the error box
// instead of letting it unwind through Qt. Gives false when it failed.
template<typename Handler>
bool guarded(Handler &&handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        showException(e);
    } catch (...) {
        showErrorBox(QStringLiteral("Erreur inconnue"));
    }
    return false;
}

} // namespace ui
