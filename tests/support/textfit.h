// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QStringList>

class QWidget;

// Whether a window's texts can be read where they stand: every label,
// button caption and grid column title, against the room it has once its
// panels have clipped it and the controls painted over it have covered it.
namespace textfit {

// One line per text that does not fit: the control, the text, what it needs
// and what it has. Empty when everything can be read.
QStringList unreadable(QWidget *window);

} // namespace textfit
