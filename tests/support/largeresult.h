// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once
// A table of 20,000 customers on the browse window's grid, read to its end
// as a user does, for the suites of large results.

#include <QString>
#include <QStringList>

class TDBGrid;
class TForm1;

namespace largeresult {

constexpr int tableRows = 20000;
inline const char *const byName = "SELECT * FROM customer order by Nom";

// Closes the grid's query and opens it on another text, as a refresh does.
void openOnGrid(TForm1 &form, const QString &sql);
// Every row the grid shows, its cells joined by '|', NULL as "NULL".
QStringList gridRows(TDBGrid *grid);
// The cells of the grid's columns, which are the table's first ones.
QStringList shownCells(TDBGrid *grid, const QStringList &rows);
QStringList firstCells(const QStringList &rows);
// The user goes to the end of the grid with Ctrl+End until no row is left to read.
void scrollToEnd(TDBGrid *grid);
// Orders and filters whose whole result the grid must show: a "sql" column.
void addWholeResultRows();

} // namespace largeresult
