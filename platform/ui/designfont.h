// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QFont>
#include <QString>

class QLabel;

namespace ui {

// The font a window was laid out with, given as the designer stores it: a
// family and a height in pixels (negative: the characters' height, without
// the leading). Families this desktop lacks are replaced by a free font with
// the same widths, hinted to whole pixels as the layout's own was, so that
// the stored positions still leave room for every text.
QFont designFont(const QString &family, int height);

// Widens or heightens a label to its text when the stored size is too small;
// its position and a size large enough are kept.
void growToText(QLabel *label);

} // namespace ui
