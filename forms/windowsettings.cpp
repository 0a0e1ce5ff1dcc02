// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "windowsettings.h"

#include "ui/windowplacement.h"

#include <QWidget>

namespace WindowSettings {

namespace {
const QString sizeKey = QStringLiteral("RecordForm/size");
const QString offsetKey = QStringLiteral("RecordForm/offset");
// The stored layout's places: the record form at 554,253, beside the browse window's.
const QPoint storedOffset(554 - browseStoredPlace.x(), 253 - browseStoredPlace.y());
} // namespace

QSettings settings()
{
    return QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel"));
}

void placeRecordForm(QWidget *form, const QWidget *browse)
{
    QSettings s = settings();
    // With no size kept yet, the form's current size stands in; a kept value that is not a size
    // converts to an invalid one, and the form is left as it is.
    const QSize size = s.value(sizeKey, form->size()).toSize();
    if (size.isValid())
        form->resize(size.expandedTo(form->minimumSize()));
    if (!browse)
        return;
    // The default is 554 - 208 = 346 to the right and 253 - 98 = 155 down.
    const QPoint offset = s.value(offsetKey, storedOffset).toPoint();
    ui::placeOnScreen(form, browse->pos() + offset, browse->screen(), browse->frameGeometry().size() - browse->size());
}

void keepRecordFormPlace(const QWidget *form, const QWidget *browse)
{
    QSettings s = settings();
    s.setValue(sizeKey, form->size());
    // Kept relative to the browse window, so the form follows it when it moves; without one, the
    // last offset stays.
    if (browse)
        s.setValue(offsetKey, form->pos() - browse->pos());
}

} // namespace WindowSettings
