// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QPoint>
#include <QSettings>

class QWidget;

// Where the windows stood and how large they were when last closed, kept in
// the user's settings (~/.config/Tembrel/) for the next run; the first run
// uses the stored layout.
namespace WindowSettings {

QSettings settings();

// Where the stored layout puts the browse window's frame on the first run.
inline constexpr QPoint browseStoredPlace{208, 98};

// Sizes a new record form as the last one closed and puts it where that one
// stood beside the browse window (at first, where the stored layout has it
// beside the browse window's stored place), inside the browse window's screen.
void placeRecordForm(QWidget *form, const QWidget *browse);
// Keeps a closing record form's size and its place beside the browse window.
void keepRecordFormPlace(const QWidget *form, const QWidget *browse);

} // namespace WindowSettings
