// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// What the browse window adds to its stored layout on a desktop: keys that
// order by a column, the mark on the ordering column's title, the grid and
// the memo growing with the window, and its layout kept between runs.

#include "main.h"
#include "ui_main.h"

#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/windowplacement.h"
#include "windowsettings.h"

#include <QHeaderView>
#include <QShortcut>

namespace {
const QString group = QStringLiteral("BrowseWindow");
constexpr int smallest = 60; // what a control that grows keeps when the window shrinks
} // namespace

void TForm1::setUpDesktop()
{
    // Ctrl+1 to Ctrl+9: a click on the title of that column, counted from the left.
    for (int n = 1; n <= 9; ++n) {
        auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)), this);
        connect(key, &QShortcut::activated, this, [this, n] {
            const QHeaderView *titles = ui->DBGrid1->horizontalHeader();
            if (n <= titles->count())
                ui::guarded([this, titles, n] { DBGrid1TitleClick(titles->logicalIndex(n - 1)); });
        });
    }
    connect(ui->ordonnancement, &QLineEdit::textChanged, this, &TForm1::markOrdering);
    connect(ui->bsens, &QToolButton::toggled, this, &TForm1::markOrdering);
    markOrdering();

    // At the stored size everything stands where the layout puts it; a larger
    // window gives its extra room to the grid and the memo.
    m_storedSize = size();
    m_anchors = {{ui->DBGrid1, ui->DBGrid1->geometry(), Grows | GrowsTall},
                 {ui->DBNavigator1, ui->DBNavigator1->geometry(), FollowsRight},
                 {ui->Edit1, ui->Edit1->geometry(), FollowsRight},
                 {ui->Panel1, ui->Panel1->geometry(), Grows},
                 {ui->Panel4, ui->Panel4->geometry(), Grows},
                 {ui->Memo1, ui->Memo1->geometry(), Grows}};

    QSettings settings = WindowSettings::settings();
    settings.beginGroup(group);
    // The first run: the stored place (the form's file gives only its size).
    if (!restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
        move(WindowSettings::browseStoredPlace);
    ui::restoreTitles(settings, ui->DBGrid1->horizontalHeader());
}

void TForm1::saveDesktop()
{
    QSettings settings = WindowSettings::settings();
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    ui::saveTitles(settings, ui->DBGrid1->horizontalHeader());
}

void TForm1::markOrdering()
{
    ui->DBGrid1->setOrderingField(ui->ordonnancement->text(),
                                  ui->bsens->isChecked() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const QSize extra = size() - m_storedSize;
    for (const Anchor &a : m_anchors) {
        QRect r = a.stored;
        if (a.how & FollowsRight)
            r.translate(extra.width(), 0);
        if (a.how & Grows)
            r.setWidth(qMax(smallest, r.width() + extra.width()));
        if (a.how & GrowsTall)
            r.setHeight(qMax(smallest, r.height() + extra.height()));
        a.widget->setGeometry(r);
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A screen smaller than the stored size (a laptop at 144 dpi) gets the whole window.
    if (!event->spontaneous())
        ui::fitToScreen(this);
}
