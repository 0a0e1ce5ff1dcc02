// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "browsedriver.h"

#include "db/datasource.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>

namespace browsedriver {

// The first column whose header text equals the title exactly wins. Recording the failure does not
// by itself end the test, so callers must cope with -1.
int columnOf(TDBGrid *grid, const QString &title)
{
    QAbstractItemModel *m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    }
    QTest::qFail(qPrintable(QStringLiteral("no column titled %1").arg(title)), __FILE__, __LINE__);
    return -1;
}

QPoint titleCenter(TDBGrid *grid, int column)
{
    QHeaderView *h = grid->horizontalHeader();
    // The section position already allows for horizontal scrolling. A section at 100, 80 wide, in
    // a header 24 high gives (140, 12).
    return QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
}

void clickTitle(TDBGrid *grid, const QString &title, Qt::MouseButton button)
{
    const int column = columnOf(grid, title);
    if (column < 0)
        return;
    QTest::mouseClick(grid->horizontalHeader()->viewport(), button, {}, titleCenter(grid, column));
}

QStringList columnTexts(TDBGrid *grid, const QString &title)
{
    const int column = columnOf(grid, title);
    QStringList texts;
    QAbstractItemModel *m = grid->model();
    // Fetch until the model has no more to give, so that rowCount() below covers the whole result.
    while (m->canFetchMore({}))
        m->fetchMore({});
    TDataSet *d = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    // An unknown title leaves column at -1: the loop never runs and the list comes back empty.
    for (int r = 0; column >= 0 && r < m->rowCount(); ++r) {
        // Every place may be known before its key: the row is read once its
        // key is listed, as the grid paints it then.
        QElapsedTimer waited;
        waited.start();
        auto unread = [d, r] {
            try {
                return d && !d->readRowsNow(r);
            } catch (...) {
                return false; // the grid shows the failure its own way
            }
        };
        // qWait() keeps events running, so pending reads can finish. After ten seconds on one row
        // its text is taken as it stands, without a failure.
        while (unread() && waited.elapsed() < 10000)
            QTest::qWait(5);
        texts << m->index(r, column).data().toString();
    }
    return texts;
}

void typeText(QWidget *widget, const QString &text)
{
    // Going by code points keeps a surrogate pair together: U+1F600 arrives as one key event, not
    // two halves.
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c < 0x7F)
            QTest::keyClick(widget, char(c));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
}

void clickRow(TDBGrid *grid, int row)
{
    // Nothing scrolls here, so the row must already be in view for the click to land on it.
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace browsedriver
