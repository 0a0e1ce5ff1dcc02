// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QPoint>
#include <QSize>

class QHeaderView;
class QScreen;
class QSettings;
class QWidget;

namespace ui {

// Moves a top-level window so that its frame's top left corner is at
// topLeft, then back inside the screen's free area (made smaller first when
// it is larger than that area), so that no part of it is past an edge.
// decorations: what the frame adds to a window not shown yet (another
// window's, as the same window manager draws both).
void placeOnScreen(QWidget *window, QPoint topLeft, const QScreen *screen, QSize decorations = QSize());
// The same where the window stands now.
void fitToScreen(QWidget *window);

// The width of each column and their order, by title, in the current group.
void saveTitles(QSettings &settings, const QHeaderView *titles);
// Gives back the widths and order saved; titles not saved keep theirs.
void restoreTitles(QSettings &settings, QHeaderView *titles);

} // namespace ui
