// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "UmainFormulaire.h"
#include "ui_UmainFormulaire.h"

#include "ADOSqlExecute.h"
#include "db/exceptions.h"
#include "db/variant.h"
#include "main.h"
#include "ui/application.h"
#include "ui/designfont.h"
#include "ui/dialogs.h"
#include "windowsettings.h"

#include <QCloseEvent>
#include <QShortcut>
#include <algorithm>
#include <limits>

// Edits one CUSTOMER row: a change of text enables Apply, which composes an INSERT or UPDATE from
// the bound edits and has it written and read back under the key. The first successful Apply turns
// an inserting form into an updating one, and the row read back is what the next update is checked
// against. A failed write throws, which leaves the edits and their modified marks alone;
// ui::guarded stops the exception at the signal. Save is Apply followed by close, and closeEvent
// asks about unsaved edits before it lets the form go.
TmainFormulaire *mainFormulaire = nullptr;

TmainFormulaire::TmainFormulaire(QWidget *owner)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TmainFormulaire>())
{
    ui->setupUi(this);
    setFont(ui::designFont(QStringLiteral("MS Sans Serif"), -11));
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6})
        ui::growToText(label);

    // Esc asks to close, as the close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(ui->bAppliquer, &QPushButton::clicked, this, [this] { ui::guarded([this] { bAppliquerClick(); }); });
    connect(ui->bSave, &QPushButton::clicked, this, [this] { ui::guarded([this] { bSaveClick(); }); });
    connect(ui->bAnnuler, &QPushButton::clicked, this, [this] { ui::guarded([this] { bAnnulerClick(); }); });
    connect(ui->custNo, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { custNoChange(); }); });
    connect(ui->societe, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { societeChange(); }); });
    connect(ui->Adresse, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { AdresseChange(); }); });
}

TmainFormulaire::~TmainFormulaire()
{
    // Record forms are instances of this class too; one of them being freed must not clear the
    // pointer to the hidden owner.
    if (mainFormulaire == this)
        mainFormulaire = nullptr;
}

void TmainFormulaire::NewRecord()
{
    // Being a child of this form is what lets CloseRecordForms find it.
    auto *form = new TmainFormulaire(this);
    WindowSettings::placeRecordForm(form, Form1);
    form->show();

    // setText leaves the edit unmodified, so closing the form untouched asks no question.
    form->ui->custNo->setText(QString::number(NextCustomerNumber()));

    form->insertMode = true;
    // This must follow the setText above, which fires custNoChange and so enables the button.
    form->ui->bAppliquer->setEnabled(false);
}

qint64 TmainFormulaire::NextCustomerNumber()
{
    Variant largest;
    QueryValue(Form1->ADOConnection1, QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, largest);
    // Empty and null mean different things here: QueryValue leaves largest empty when the query
    // cannot be opened, while MAX over a table without rows gives null and goes on to number 1.
    if (largest.isEmpty())
        throw EDatabaseError(QStringLiteral("Impossible de lire le plus grand numéro de client"));
    // With custNo values 41 and 'A12', MAX may give 'A12', which is no whole number; the scan
    // below then finds 41 and the result is 42.
    std::optional<qint64> number = WholeNumber(largest);
    // A text such as 'A12' sorts after every number: take the largest whole number instead.
    if (!number && !largest.isNull())
        number = LargestWholeNumber(Form1->ADOConnection1, QStringLiteral("SELECT custNo FROM CUSTOMER"));
    // An empty table has no largest number: its first customer is number 1.
    if (!number)
        return 1;
    // Tested before the addition, since adding 1 to the largest qint64 would be a signed overflow.
    if (*number == std::numeric_limits<qint64>::max())
        throw EDatabaseError(QStringLiteral("Le plus grand numéro de client est déjà %1, le dernier possible : "
                                            "aucun nouveau numéro ne peut être attribué")
                                 .arg(*number));
    return *number + 1;
}

bool TmainFormulaire::CloseRecordForms()
{
    const auto forms = findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
    for (TmainFormulaire *form : forms) {
        // A form already closed can remain a child until its deferred deletion runs, hence the
        // visibility test. Forms closed before one refuses stay closed.
        if (form->isVisible() && !form->close())
            return false;
    }
    return true;
}

void TmainFormulaire::bAppliquerClick()
{
    const QString table = QStringLiteral("CUSTOMER");
    const QString keyColumn = QStringLiteral("custNo");
    const QString key = ui->custNo->text();
    QStringList columns;
    // These names are the columns read back. UpdateKeyedRow compares that row with m_written value
    // by value, so the edits must come in the same order at each Apply.
    for (const QLineEdit *edit : BoundEdits(this))
        columns << edit->objectName();

    QString statement;
    KeyedWriteResult result;
    if (insertMode) {
        BuildInsertSql(this, table, statement);
        result = InsertKeyedRow(Form1->ADOConnection1, statement, table, keyColumn, key, columns);
    } else {
        BuildUpdateSql(this, table, keyColumn, statement, key);
        result = UpdateKeyedRow(Form1->ADOConnection1, statement, table, keyColumn, key, columns, m_written);
    }

    // Whatever went wrong, nothing was written: the values and their marks stay for another try.
    switch (result.outcome) {
    case KeyedWrite::Written:
        break;
    case KeyedWrite::Refused:
        throw EOleException(QStringLiteral("La base de données a refusé l'instruction : ") + result.error);
    // insertMode stays true, so the next press inserts under the new number. If 42 was taken and
    // is now the largest, the box changes to 43, while key still holds 42 for the message.
    case KeyedWrite::KeyTaken: {
        const QString next = QString::number(NextCustomerNumber());
        ui->custNo->setText(next);
        throw EDatabaseError(QStringLiteral("Le n° %1 a été attribué entre-temps à un autre client : ce client-ci prend "
                                            "le n° %2 et n'est pas encore enregistré ; appuyez de nouveau sur "
                                            "« Appliquer » ou « Enregistrer »")
                                 .arg(key, next));
    }
    case KeyedWrite::Missing:
        throw EDatabaseError(QStringLiteral("Le client n° %1 n'existe plus dans la base : rien n'a été enregistré").arg(key));
    case KeyedWrite::Several:
        throw EDatabaseError(QStringLiteral("Plusieurs clients portent le n° %1 dans la base : rien n'a été enregistré, "
                                            "pour ne modifier aucun des autres")
                                 .arg(key));
    // m_written is kept as it was, so another press is refused again for as long as the row
    // differs from it.
    case KeyedWrite::Changed:
        throw EDatabaseError(QStringLiteral("Le client n° %1 a été modifié ou remplacé par ailleurs depuis votre dernier "
                                            "enregistrement : rien n'a été enregistré")
                                 .arg(key));
    case KeyedWrite::NotKept:
        throw EDatabaseError(QStringLiteral("Le client n° %1 n'a pas été enregistré : après l'instruction, la base "
                                            "n'avait pas une et une seule ligne portant ce numéro")
                                 .arg(key));
    }
    // The row exists now; another Apply must update it, not insert it again.
    insertMode = false;
    m_written = result.row;

    // The write is already committed, so the result of the refresh is ignored: a grid that could
    // not be read again does not make the save a failure.
    Form1->RefreshQuery();
    // FormCloseQuery looks at these marks; left set, they would bring up the question right after
    // a successful save.
    ClearModified(this);
    ui->bAppliquer->setEnabled(false);
}

void TmainFormulaire::bSaveClick()
{
    // Throws unless the row was written, so close is reached only after a success.
    bAppliquerClick();
    close();
}

void TmainFormulaire::bAnnulerClick()
{
    // Discards nothing by itself: closeEvent still asks when an edit is modified.
    close();
}

void TmainFormulaire::custNoChange()
{
    ui->bAppliquer->setEnabled(true);
}

void TmainFormulaire::societeChange()
{
    ui->bAppliquer->setEnabled(true);
}

void TmainFormulaire::AdresseChange()
{
    ui->bAppliquer->setEnabled(true);
}

void TmainFormulaire::FormCloseQuery(bool &canClose)
{
    const auto edits = BoundEdits(this);
    // Only typing sets the modified mark; setText clears it. A proposed number alone therefore
    // raises no question, and canClose keeps the caller's true.
    if (std::none_of(edits.begin(), edits.end(), [](const QLineEdit *e) { return e->isModified(); }))
        return;

    // The values are positions in the list of button labels below, so both must keep the same
    // order.
    enum { Oui, Non, Abandonner };
    const int answer = ui::askConfirmation(QStringLiteral("Désirez-vous enregistrer les modifications"),
                                           {QStringLiteral("&Oui"), QStringLiteral("&Non"), QStringLiteral("&Abandonner")},
                                           Oui, Non);
    // When the save throws, canClose is still true; it is the exception, seen by closeEvent as a
    // false result of ui::guarded, that stops the close. Non changes nothing here, so the form
    // closes and its edits are lost.
    if (answer == Oui)
        bSaveClick(); // its own close request is part of this one
    else if (answer == Abandonner)
        canClose = false;
}

void TmainFormulaire::FormClose(TCloseAction &action)
{
    action = caFree;
}

void TmainFormulaire::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    // A save that failed inside the question keeps the form open with its values.
    if (!ui::guarded([&] { FormCloseQuery(canClose); }) || !canClose) {
        event->ignore();
        return;
    }
    // FormClose replaces this with caFree, which sets WA_DeleteOnClose below. Qt looks at that
    // attribute after this handler returns and defers the deletion.
    TCloseAction action = caHide;
    ui::guarded([&] { FormClose(action); });
    // Freed once the close is over, also when a save closed it from inside the question.
    setAttribute(Qt::WA_DeleteOnClose, action == caFree);
    event->accept();
    // Reached only for an accepted close, while the form still exists and its place can be read.
    WindowSettings::keepRecordFormPlace(this, Form1);
}
