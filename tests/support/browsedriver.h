// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;
class TDBGrid;

// Drives the browse window's grid as a person does, and reads what it shows.
namespace browsedriver {

// The logical column whose title reads title; fails the test when none does.
int columnOf(TDBGrid *grid, const QString &title);
// The middle of a column's title, in the title bar's viewport.
QPoint titleCenter(TDBGrid *grid, int column);
// Presses and releases a mouse button over the middle of a column's title.
void clickTitle(TDBGrid *grid, const QString &title, Qt::MouseButton button = Qt::LeftButton);
// The texts the grid shows in one column, top to bottom.
QStringList columnTexts(TDBGrid *grid, const QString &title);
// Types text into a widget key by key; letters QTest has no key for come as
// key events carrying their text, as from a keyboard layout that has them.
void typeText(QWidget *widget, const QString &text);
// Clicks a row of the grid (0-based, from the top).
void clickRow(TDBGrid *grid, int row);

} // namespace browsedriver
