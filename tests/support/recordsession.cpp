// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "recordsession.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "ui/dbgrid.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace testsupport {

// Puts the browse window and the hidden record form on a fresh customer database and lets tests
// drive them as a user would. Session creates the file first, then the windows; newRecord clicks
// the real menu and finds the opened form among the hidden form's direct children. gridNumbers
// reads what the window shows and row what the file holds, so the two can be compared.
QList<Customer> customersUpTo41()
{
    QList<Customer> rows = sampleCustomers();
    rows << Customer{41, 1980, QStringLiteral("Nantes"), QStringLiteral("Leroy"), QStringLiteral("Leroy SA"),
                     QStringLiteral("41 rue Basse")};
    return rows;
}

QString insertText(const QString &number, const QString &societe, const QString &adresse)
{
    // Quotes are doubled for SQL, so L'Orme becomes 'L''Orme'. Passing all three values to one arg
    // call keeps a "%1" inside a value from being replaced in turn.
    return QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (%1,'%2','%3')")
        .arg(number, QString(societe).replace("'", "''"), QString(adresse).replace("'", "''"));
}

Session::Session(const QList<Customer> &rows, const QString &prepare)
{
    path = createCustomerDatabase(dir, rows);
    if (!prepare.isEmpty())
        execOnFile(path, prepare);
    browse = std::make_unique<TForm1>(path);
    hidden = std::make_unique<TmainFormulaire>();
    mainFormulaire = hidden.get();
    browse->show();
}

Session::~Session()
{
    // The record forms are children of the hidden form and go with it. The ADOSqlExecute calls
    // come last, when neither window is left.
    hidden.reset();
    browse.reset();
    FinalizeADOSqlExecute();
    InitializeADOSqlExecute();
}

TmainFormulaire *Session::newRecord()
{
    const qsizetype before = recordForms().size();
    QMenu *menu = browse->MainMenu1Operations();
    menu->popup(browse->mapToGlobal(QPoint(0, 0)));
    // The popup must be laid out on screen before the action has a position to click.
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return nullptr;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(browse->newEnregistrement()).center());
    const auto forms = recordForms();
    return forms.size() == before + 1 ? forms.last() : nullptr;
}

QList<TmainFormulaire *> Session::recordForms() const
{
    return hidden->findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
}

QStringList Session::gridNumbers() const
{
    QStringList numbers;
    const QAbstractItemModel *model = browse->DBGrid1()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        numbers << model->index(r, 0).data().toString();
    return numbers;
}

QStringList Session::row(const QString &number) const
{
    return queryFile(path, QStringLiteral("SELECT CustNo, societe, Adresse FROM customer WHERE CustNo = %1").arg(number));
}

QLineEdit *edit(QWidget *form, const char *name)
{
    return form->findChild<QLineEdit *>(QString::fromLatin1(name));
}

QPushButton *button(QWidget *form, const char *name)
{
    return form->findChild<QPushButton *>(QString::fromLatin1(name));
}

void processDeletes()
{
    // processEvents can leave deferred deletions waiting, so they are sent explicitly; a null
    // receiver covers all objects of this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testsupport
