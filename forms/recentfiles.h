// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QStringList>

// The database files opened lately, newest first, kept in the user's
// settings (~/.config/Tembrel/) between runs.
namespace RecentFiles {

constexpr int maximum = 8;

QStringList list();
// Puts path first, once; the oldest past the maximum goes.
void add(const QString &path);
void remove(const QString &path);

} // namespace RecentFiles
