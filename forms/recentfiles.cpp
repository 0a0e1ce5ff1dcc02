// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "recentfiles.h"

#include <QSettings>

namespace RecentFiles {

namespace {
const QString key = QStringLiteral("recentFiles");

QSettings settings()
{
    return QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel"));
}
} // namespace

QStringList list()
{
    return settings().value(key).toStringList();
}

// Edits a copy of the list and writes it back whole. Adding c to [a, b, c] gives [c, a, b].
void add(const QString &path)
{
    QStringList files = list();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > maximum)
        files.removeLast();
    settings().setValue(key, files);
}

void remove(const QString &path)
{
    QStringList files = list();
    // Paths are compared as exact text, so another spelling of the same file stays; without a
    // match nothing is written.
    if (files.removeAll(path) > 0)
        settings().setValue(key, files);
}

} // namespace RecentFiles
