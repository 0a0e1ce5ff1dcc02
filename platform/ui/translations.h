// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

class QCoreApplication;
class QTranslator;

namespace ui {

// Installs Qt's own French texts (context menus, standard buttons, dialogs)
// on the application, whatever the user's locale: the program speaks only
// French. Gives the installed translator, owned by the application, or null
// when the translation file cannot be loaded; Qt's texts then stay English.
QTranslator *installFrenchQtTranslations(QCoreApplication &app);

} // namespace ui
