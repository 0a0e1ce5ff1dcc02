// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A second run of the program for the suite that checks what is kept
// between runs: opens the browse window on the database given, opens a
// record form as "Nouvel enregistrement" does, prints where the windows
// stand and the grid's columns, and ends without closing anything (so it
// keeps nothing of its own).

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QTextStream>
#include <cstdio>

namespace {
// Where a window's frame stands and the size of what is inside it.
QString place(const QWidget *w)
{
    const QRect r(w->pos(), w->size());
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto browse = std::make_unique<TForm1>(QString::fromLocal8Bit(argv[1]));
    auto hidden = std::make_unique<TmainFormulaire>();
    mainFormulaire = hidden.get();
    browse->show();
    QCoreApplication::processEvents();
    hidden->NewRecord();
    QCoreApplication::processEvents();
    const auto forms = hidden->findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);

    QTextStream out(stdout);
    out << "browse " << place(browse.get()) << '\n';
    const QHeaderView *titles = browse->DBGrid1()->horizontalHeader();
    QStringList columns;
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        columns << browse->DBGrid1()->model()->headerData(logical, Qt::Horizontal).toString() + QLatin1Char(':')
                + QString::number(titles->sectionSize(logical));
    }
    out << "columns " << columns.join(QLatin1Char(' ')) << '\n';
    out << "form " << (forms.isEmpty() ? QStringLiteral("none") : place(forms.first())) << '\n';
    out.flush();
    hidden.reset();
    browse.reset();
    FinalizeADOSqlExecute();
    return 0;
}
