// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "windowplacement.h"

#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace ui {

// Keeps top-level windows within a screen's free area, and stores a header's columns in settings
// by title so that they can be put back. Placement shrinks the window first and clamps its
// position after, since the position depends on the final size. Saving writes two parallel lists
// in visual order, which restoring reads back by index.
void placeOnScreen(QWidget *window, QPoint topLeft, const QScreen *screen, QSize decorations)
{
    if (!screen) {
        window->move(topLeft);
        return;
    }
    const QRect free = screen->availableGeometry();
    // Nothing is known of a window's decorations before it is shown.
    if (window->isVisible() || !decorations.isValid())
        decorations = window->frameGeometry().size() - window->size();
    const QSize largest = free.size() - decorations;
    if (window->width() > largest.width() || window->height() > largest.height())
        window->resize(window->size().boundedTo(largest).expandedTo(window->minimumSize()));
    const QSize frame = window->size() + decorations;
    // QRect::right() is left + width - 1, hence the + 1. With a free area from 0 to 1919, a frame
    // 400 wide asked for at 1800 goes to 1520. The outer qMax lets the left edge win when the
    // frame is still too wide.
    const int x = qMax(free.left(), qMin(topLeft.x(), free.right() + 1 - frame.width()));
    const int y = qMax(free.top(), qMin(topLeft.y(), free.bottom() + 1 - frame.height()));
    window->move(x, y);
}

void fitToScreen(QWidget *window)
{
    placeOnScreen(window, window->pos(), window->screen());
}

namespace {
const QString orderKey = QStringLiteral("columnOrder");
const QString widthKey = QStringLiteral("columnWidths");

QString titleOf(const QHeaderView *titles, int logical)
{
    return titles->model()->headerData(logical, titles->orientation()).toString();
}
} // namespace

void saveTitles(QSettings &settings, const QHeaderView *titles)
{
    if (!titles->model())
        return;
    QStringList order;
    QList<QVariant> widths;
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        order << titleOf(titles, logical);
        widths << titles->sectionSize(logical);
    }
    settings.setValue(orderKey, order);
    settings.setValue(widthKey, widths);
}

void restoreTitles(QSettings &settings, QHeaderView *titles)
{
    const QStringList order = settings.value(orderKey).toStringList();
    const QList<QVariant> widths = settings.value(widthKey).toList();
    if (!titles->model() || order.size() != widths.size())
        return;
    int visual = 0;
    for (int i = 0; i < order.size(); ++i) {
        for (int logical = 0; logical < titles->count(); ++logical) {
            if (titleOf(titles, logical).compare(order.at(i), Qt::CaseInsensitive) != 0)
                continue;
            const int width = widths.at(i).toInt();
            if (width > 0)
                titles->resizeSection(logical, width);
            // Each title found takes the next visual place, so a saved title that no longer has a
            // column leaves no gap, and columns not saved are pushed after the restored ones.
            titles->moveSection(titles->visualIndex(logical), visual++);
            break;
        }
    }
}

} // namespace ui
