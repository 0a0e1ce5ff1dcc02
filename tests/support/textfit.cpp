// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace textfit {

namespace {

// Finds the label, button and column title texts of a window that cannot be seen whole, and
// describes each in one line. unreadable() walks the visible widgets and hands each to the
// function for its kind, which works out the rectangle the text needs and compares it with the
// control's own room. Only a text that fits there goes on to check(), which compares it with what
// the surrounding panels leave visible and what later widgets paint over it. Each text thus adds
// at most one fault to the shared list. Rectangles start in a widget's own coordinates and pass
// through inWindow() before widgets are compared.
QString describe(const QString &name, const QString &text, const QRect &needed, const QRect &has)
{
    // Line breaks are written out as a backslash and n, so that a fault stays on one line.
    return QStringLiteral("%1 \"%2\": needs %3x%4 at %5,%6, can show %7x%8 at %9,%10")
        .arg(name, QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")))
        .arg(needed.width()).arg(needed.height()).arg(needed.x()).arg(needed.y())
        .arg(has.width()).arg(has.height()).arg(has.x()).arg(has.y());
}

// w must be window itself or sit somewhere inside it, as mapTo() requires.
QRect inWindow(const QWidget *w, const QRect &r, const QWidget *window)
{
    return QRect(w->mapTo(window, r.topLeft()), r.size());
}

// What of a control the window shows: its rectangle cut by every panel it sits in.
QRect visibleRect(const QWidget *w, const QWidget *window)
{
    QRect r = inWindow(w, w->rect(), window);
    // The cut goes on up to and including the window. A control 50 wide at x 80 in a panel 100
    // wide keeps 20.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        r &= inWindow(p, p->rect(), window);
        if (p == window)
            break;
    }
    return r;
}

// The rectangle a label's text takes, as the label aligns it.
QRect labelRoom(const QLabel *label)
{
    const int m = label->margin();
    // contentsRect() already leaves out the contents margins; the label's own margin comes off
    // each side besides.
    return label->contentsRect().adjusted(m, m, -m, -m);
}

QRect labelTextRect(const QLabel *label)
{
    const QMargins margins = label->contentsMargins();
    const int m = label->margin();
    // The size hint counts both kinds of margin, so they are taken off to leave the text: a hint
    // of 60x20 with margin 2 and no contents margins gives 56x16. A text larger than the room then
    // sticks out of it, which is what checkLabel looks for.
    const QSize text = label->sizeHint().shrunkBy(margins) - QSize(2 * m, 2 * m);
    return QStyle::alignedRect(label->layoutDirection(), QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                               text, labelRoom(label));
}

// The branch of ancestor that holds w (w itself when it is a child of ancestor).
const QWidget *branchUnder(const QWidget *ancestor, const QWidget *w)
{
    // Gives null when w does not lie under ancestor.
    while (w && w->parentWidget() != ancestor)
        w = w->parentWidget();
    return w;
}

// A widget does not count as its own ancestor; paintedOver() handles that case separately.
bool isAncestor(const QWidget *a, const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p == a)
            return true;
    }
    return false;
}

// Whether other is painted after w, over it: a later sibling of one of w's panels.
bool paintedOver(const QWidget *other, const QWidget *w)
{
    // A panel is painted before what it contains, so an ancestor of w is behind it, and a
    // descendant of w, tested next, is over it.
    if (other == w || isAncestor(other, w))
        return false;
    if (isAncestor(w, other))
        return true;
    // Climbs to the nearest panel that holds both; from there only the order of the two branches
    // matters.
    const QWidget *common = w->parentWidget();
    while (common && !isAncestor(common, other))
        common = common->parentWidget();
    if (!common)
        return false;
    // Qt paints sibling widgets in the order of children(), and raise() moves one to the end. With
    // w in the first child and other in the second, 1 > 0 puts other on top.
    const QObjectList &stack = common->children();
    return stack.indexOf(const_cast<QWidget *>(branchUnder(common, other)))
        > stack.indexOf(const_cast<QWidget *>(branchUnder(common, w)));
}

// What a control hides of the controls under it: all of it for boxes, lists,
// buttons and grids; a label only its text; a bare panel nothing.
QRect coverOf(const QWidget *w, const QWidget *window)
{
    QRect r;
    // Labels are tested first, so even one that fills its background counts for its text alone.
    if (const auto *label = qobject_cast<const QLabel *>(w))
        r = label->text().isEmpty() ? QRect() : inWindow(w, labelTextRect(label), window);
    else if (w->autoFillBackground() || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
             || qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractScrollArea *>(w))
        r = inWindow(w, w->rect(), window);
    // A control clipped by its own panels hides nothing beyond what is left of it.
    return r & visibleRect(w, window);
}

// needed (window coordinates) must lie in what the window shows of w, under nothing.
void check(const QString &name, const QWidget *w, const QString &text, const QRect &needed, const QWidget *window,
           QStringList &faults)
{
    const QRect shown = visibleRect(w, window);
    if (!shown.contains(needed)) {
        // Reports the part still visible as what the text has, which may be empty.
        faults << describe(name, text, needed, shown & needed);
        return;
    }
    // Stops at the first widget found to cover the text, so further ones are not named.
    for (const QWidget *other : window->findChildren<QWidget *>()) {
        if (!other->isVisibleTo(window) || !paintedOver(other, w))
            continue;
        const QRect covered = coverOf(other, window) & needed;
        if (!covered.isEmpty()) {
            faults << describe(name, text, needed, shown) + QStringLiteral(", %1 covers %2x%3 of it")
                                                            .arg(other->objectName())
                                                            .arg(covered.width())
                                                            .arg(covered.height());
            return;
        }
    }
}

void checkLabel(const QLabel *label, const QWidget *window, QStringList &faults)
{
    if (label->text().isEmpty())
        return;
    const QRect room = labelRoom(label);
    const QRect text = labelTextRect(label);
    // Tested before the window's clipping, because a label cuts its own text even where the window
    // shows the whole label.
    if (!room.contains(text))
        faults << describe(label->objectName(), label->text(), inWindow(label, text, window), inWindow(label, room, window));
    else
        check(label->objectName(), label, label->text(), inWindow(label, text, window), window, faults);
}

void checkButton(const QAbstractButton *button, const QWidget *window, QStringList &faults)
{
    if (button->text().isEmpty())
        return;
    // With this flag the ampersand of a shortcut takes no room: "&Save" measures as "Save".
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    QRect room;
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        // The style knows how much its push button frame takes, so it is asked for the room. Other
        // buttons lose just the default frame width on each side.
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    } else {
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        room = button->rect().adjusted(frame, frame, -frame, -frame);
    }
    const QRect needed = QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, text, room);
    if (!room.contains(needed))
        faults << describe(button->objectName(), button->text(), inWindow(button, needed, window),
                           inWindow(button, room, window));
    else
        check(button->objectName(), button, button->text(), inWindow(button, needed, window), window, faults);
}

void checkTitles(const QHeaderView *header, const QWidget *window, QStringList &faults)
{
    // Row headers are skipped, as is a header without a model, which has no titles to ask for.
    if (header->orientation() != Qt::Horizontal || !header->model())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Sections are laid out in the viewport's coordinates, so it, not the header, is the widget
    // that is mapped and checked.
    const QWidget *bar = header->viewport();
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
        if (title.isEmpty())
            continue;
        // The position follows scrolling: a column starting at 120 in a header scrolled by 150
        // lies at -30, so its title can be reported as clipped.
        const QRect cell(header->sectionViewportPosition(section), 0, header->sectionSize(section), bar->height());
        // A column 80 wide with margin 4 leaves 72, so a title of 75 is a fault.
        const QRect room = cell.adjusted(margin, margin, -margin, -margin);
        const QSize text = header->fontMetrics().size(0, title);
        const QRect needed = QStyle::alignedRect(header->layoutDirection(), Qt::AlignCenter, text, room);
        // The fault carries the name of the grid, so the header must have a parent.
        const QString name = header->parentWidget()->objectName() + QStringLiteral(" title");
        if (!room.contains(needed))
            faults << describe(name, title, inWindow(bar, needed, window), inWindow(bar, room, window));
        else
            check(name, bar, title, inWindow(bar, needed, window), window, faults);
    }
}

} // namespace

QStringList unreadable(QWidget *window)
{
    QStringList faults;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // Visibility is asked relative to the window, so the check also works while the window
        // itself is not shown; controls hidden inside it are left out.
        if (!w->isVisibleTo(window))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(label, window, faults);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(button, window, faults);
        else if (const auto *header = qobject_cast<const QHeaderView *>(w))
            checkTitles(header, window, faults);
    }
    return faults;
}

} // namespace textfit
