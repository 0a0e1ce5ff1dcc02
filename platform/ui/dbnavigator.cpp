// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "dbnavigator.h"

#include "application.h"
#include "db/datasource.h"
#include "dialogs.h"
#include "waitcursor.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// Shows a row of ten tool buttons and turns a click on each into one operation on the data
// source's dataset. The TNavigateBtn values, the table of names and m_buttons share one index,
// which ties a button to its glyph, its names and its enabled state. The source's signals lead to
// updateButtons, which works out afresh what is enabled; a click goes to BtnClick, which runs the
// operation inside ui::guarded and then updates the buttons too. Both ask dataSet() each time, so
// neither keeps a dataset pointer between calls.
struct ButtonInfo {
    const char *objectName;
    const char *accessibleName;
};

// Indexed by TNavigateBtn: a button added or moved in the enum needs the same change here, in
// glyph's switch and in the enabled table of updateButtons.
const ButtonInfo buttonInfo[] = {
    {"nbFirst", "Premier enregistrement"},
    {"nbPrior", "Enregistrement précédent"},
    {"nbNext", "Enregistrement suivant"},
    {"nbLast", "Dernier enregistrement"},
    {"nbInsert", "Insérer un enregistrement"},
    {"nbDelete", "Supprimer l'enregistrement"},
    {"nbEdit", "Modifier l'enregistrement"},
    {"nbPost", "Valider les modifications"},
    {"nbCancel", "Annuler les modifications"},
    {"nbRefresh", "Rafraîchir les données"},
};

// Small glyphs drawn in the text colour; the disabled look comes from QIcon.
QIcon glyph(TNavigateBtn which, const QColor &color)
{
    const int s = 16;
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The base is a vertical edge from y 3 to 13 and the tip lies halfway, at y 8. A tip left of
    // the base points left, so triangle(5, 11) is the backward arrow and triangle(11, 5) the
    // forward one.
    auto triangle = [&](qreal tipX, qreal baseX) {
        p.drawPolygon(QPolygonF{QPointF(baseX, 3), QPointF(tipX, 8), QPointF(baseX, 13)});
    };
    switch (which) {
    case nbFirst:
        p.drawRect(QRectF(3, 3, 2, 10));
        triangle(5, 11);
        break;
    case nbPrior:
        triangle(5, 11);
        break;
    case nbNext:
        triangle(11, 5);
        break;
    case nbLast:
        triangle(11, 5);
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case nbInsert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case nbDelete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case nbEdit:
        p.drawPolygon(QPolygonF{QPointF(3, 11), QPointF(8, 5), QPointF(13, 11)});
        break;
    case nbPost:
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)});
        break;
    case nbCancel:
        p.setPen(QPen(color, 2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case nbRefresh: {
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at the top and runs 270 degrees round to three o'clock, which leaves the
        // top right quarter open for the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(8, 0.5), QPointF(12, 3), QPointF(8, 5.5)});
        break;
    }
    }
    return QIcon(pixmap);
}

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor color = palette().color(QPalette::ButtonText);
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const auto which = TNavigateBtn(i);
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(buttonInfo[i].objectName));
        b->setAccessibleName(QString::fromUtf8(buttonInfo[i].accessibleName));
        b->setIcon(glyph(which, color));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A click leaves the focus where it was, as on the grid.
        b->setFocusPolicy(Qt::TabFocus);
        // Holding one of these down keeps stepping: Qt emits clicked again after 400 ms and then
        // every 100 ms, and each repeat runs BtnClick once more.
        if (which == nbPrior || which == nbNext) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(400);
            b->setAutoRepeatInterval(100);
        }
        connect(b, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
        layout->addWidget(b);
        m_buttons[i] = b;
    }
    // There is no source yet, so this disables all ten buttons.
    updateButtons();
}

void TDBNavigator::setDataSource(TDataSource *source)
{
    // Without this the old source would still trigger updates, and setting the same source twice
    // would connect every signal twice.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::DataChange, this, &TDBNavigator::updateButtons);
        connect(source, &TDataSource::StateChange, this, &TDBNavigator::updateButtons);
        connect(source, &TDataSource::DataSetChanged, this, &TDBNavigator::updateButtons);
        // Queued, so that the update runs from the event loop and not in the middle of the
        // source's destruction. The QPointer m_source is null by then, and the buttons go
        // disabled.
        connect(source, &QObject::destroyed, this, &TDBNavigator::updateButtons, Qt::QueuedConnection);
    }
    updateButtons();
}

TDataSet *TDBNavigator::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void TDBNavigator::updateButtons()
{
    const TDataSet *d = dataSet();
    const bool active = d && d->Active();
    const bool editing = active && (d->State() == dsEdit || d->State() == dsInsert);
    const int rows = active ? d->rowsFetched() : 0;
    const int row = active ? d->currentRow() : -1;
    const bool atFirst = row <= 0;
    // The last row fetched is the last row only when no more can be fetched: with 50 rows fetched
    // and row 49 current, Next stays enabled while canFetchMore() is true. Row -1 counts as both
    // first and last, and testing it first keeps a null d from being used.
    const bool atLast = row < 0 || (row >= rows - 1 && !d->canFetchMore());
    // Nothing fetched yet is not empty while rows can still come.
    const bool empty = rows == 0 && !(active && d->canFetchMore());
    // In the order of TNavigateBtn. Insert stays enabled during an edit, while Edit and Refresh
    // wait until it is posted or cancelled.
    const std::array<bool, 10> enabled = {
        active && !atFirst, active && !atFirst, active && !atLast, active && !atLast,
        active,             active && !empty,   active && !editing, editing,
        editing,            active && !editing,
    };
    for (int i = 0; i < int(m_buttons.size()); ++i)
        m_buttons[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn which)
{
    ui::guarded([this, which] {
        TDataSet *d = dataSet();
        // BtnClick is public and can be called whatever the button's state. This return leaves
        // only the lambda, so the buttons are still updated afterwards.
        if (!d || !d->Active())
            return;
        switch (which) {
        case nbFirst:
            d->First();
            break;
        case nbPrior:
            d->Prior();
            break;
        case nbNext:
            d->Next();
            break;
        case nbLast:
            d->Last();
            break;
        case nbInsert:
            d->Insert();
            break;
        case nbDelete:
            // The wait cursor is created after the answer, so it does not cover the time the
            // question is open.
            if (!m_confirmDelete || ui::confirmRecordDelete()) {
                ui::WaitCursor wait;
                d->Delete();
            }
            break;
        case nbEdit:
            d->Edit();
            break;
        case nbPost: {
            ui::WaitCursor wait;
            d->Post();
            break;
        }
        case nbCancel:
            d->Cancel();
            break;
        case nbRefresh: {
            ui::WaitCursor wait;
            d->Refresh();
            break;
        }
        }
    });
    // A failed operation leaves the dataset as it was; the buttons follow it.
    updateButtons();
}
