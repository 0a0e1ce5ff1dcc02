// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "largeresult.h"

#include "ADOSqlExecute.h"

#include "db/adoquery.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QTest>

using namespace testsupport;

namespace largeresult {

// Runs statements on the browse window's grid and turns what it shows into text that tests can
// compare. The order matters: open a statement, scroll until the model has nothing left to fetch,
// then read the rows, since a model that fetches on demand counts only the rows loaded so far. The
// other helpers cut the joined rows down to the cells a test needs.
void openOnGrid(TForm1 &form, const QString &sql)
{
    TADOQuery *q = QueryOfGrid(form.DBGrid1());
    QVERIFY(q);
    q->Close();
    q->SQL() = QStringList{sql};
    q->Open();
}

QStringList gridRows(TDBGrid *grid)
{
    QAbstractItemModel *m = grid->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QVariant v = m->data(m->index(r, c));
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList shownCells(TDBGrid *grid, const QStringList &rows)
{
    QAbstractItemModel *m = grid->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    // The cut below goes by position, so it is right only while the grid has exactly these columns
    // in this order.
    if (titles != QStringList{"CustNo", "Année", "Ville", "Nom"})
        qFatal("unexpected grid columns %s", qPrintable(titles.join(QLatin1Char(','))));
    QStringList shown;
    // The end index of section is inclusive: four titles keep fields 0 to 3.
    for (const QString &row : rows)
        shown << row.section(QLatin1Char('|'), 0, int(titles.size()) - 1);
    return shown;
}

QStringList firstCells(const QStringList &rows)
{
    QStringList cells;
    for (const QString &row : rows)
        cells << row.section(QLatin1Char('|'), 0, 0);
    return cells;
}

void scrollToEnd(TDBGrid *grid)
{
    QElapsedTimer clock;
    clock.start();
    QAbstractItemModel *m = grid->model();
    while (clock.elapsed() < 60000) {
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Both conditions are needed: the last loaded row is not the end of the result while the
        // model can still fetch more.
        if (!m->canFetchMore({}) && grid->currentIndex().row() == m->rowCount() - 1)
            return;
    }
    QFAIL("the grid never reached its last row");
}

void addWholeResultRows()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("by number") << "SELECT * FROM customer order by CustNo";
    QTest::newRow("by name, descending") << "SELECT * FROM customer order by Nom DESC";
    QTest::newRow("name starting with Du") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom";
    QTest::newRow("town containing ar") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville";
    QTest::newRow("nothing") << "SELECT * FROM customer WHERE Nom LIKE 'Zut%' order by Nom";
}

} // namespace largeresult
