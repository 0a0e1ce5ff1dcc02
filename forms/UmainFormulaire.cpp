#include "UmainFormulaire.h"
#include "ui_UmainFormulaire.h"

#include "ADOSqlExecute.h"
#include "db/exceptions.h"
#include "db/variant.h"
#include "main.h"
#include "ui/application.h"
#include "ui/designfont.h"
#include "ui/dialogs.h"

#include <QCloseEvent>
#include <algorithm>

TmainFormulaire *mainFormulaire = nullptr;

TmainFormulaire::TmainFormulaire(QWidget *owner)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TmainFormulaire>())
{
    ui->setupUi(this);
    setFont(ui::designFont(QStringLiteral("MS Sans Serif"), -11));
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6})
        ui::growToText(label);

    connect(ui->bAppliquer, &QPushButton::clicked, this, [this] { ui::guarded([this] { bAppliquerClick(); }); });
    connect(ui->bSave, &QPushButton::clicked, this, [this] { ui::guarded([this] { bSaveClick(); }); });
    connect(ui->bAnnuler, &QPushButton::clicked, this, [this] { ui::guarded([this] { bAnnulerClick(); }); });
    connect(ui->custNo, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { custNoChange(); }); });
    connect(ui->societe, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { societeChange(); }); });
    connect(ui->Adresse, &QLineEdit::textChanged, this, [this] { ui::guarded([this] { AdresseChange(); }); });
}

TmainFormulaire::~TmainFormulaire()
{
    if (mainFormulaire == this)
        mainFormulaire = nullptr;
}

void TmainFormulaire::NewRecord()
{
    auto *form = new TmainFormulaire(this);
    form->show();

    Variant largest;
    QueryValue(Form1->ADOConnection1, QStringLiteral("SELECT MAX(custNo) FROM CUSTOMER"), FirstFieldValue, largest);
    if (largest.isEmpty())
        throw EDatabaseError(QStringLiteral("Impossible de lire le plus grand numéro de client"));
    // An empty table has no largest number: its first customer is number 1.
    const qint64 next = largest.isNull() ? 1 : qint64(largest.toInt()) + 1;
    form->ui->custNo->setText(QString::number(next));

    form->insertMode = true;
    form->ui->bAppliquer->setEnabled(false);
}

bool TmainFormulaire::CloseRecordForms()
{
    const auto forms = findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
    for (TmainFormulaire *form : forms) {
        if (form->isVisible() && !form->close())
            return false;
    }
    return true;
}

void TmainFormulaire::bAppliquerClick()
{
    QString statement;
    if (insertMode)
        BuildInsertSql(this, QStringLiteral("CUSTOMER"), statement);
    else
        BuildUpdateSql(this, QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), statement, ui->custNo->text());

    QString refusal;
    int written = 0;
    if (!ExecuteSql(Form1->ADOConnection1, statement, &refusal, &written)) {
        // Nothing was written: the values and their marks stay for another try.
        throw EOleException(QStringLiteral("La base de données a refusé l'instruction : ") + refusal);
    }
    if (written == 0) {
        // An UPDATE of a customer deleted meanwhile writes nothing; say so rather than look saved.
        throw EDatabaseError(QStringLiteral("Le client n° %1 n'existe plus dans la base : rien n'a été enregistré")
                                 .arg(ui->custNo->text()));
    }
    // The row exists now; another Apply must update it, not insert it again.
    insertMode = false;

    Form1->RefreshQuery();
    ClearModified(this);
    ui->bAppliquer->setEnabled(false);
}

void TmainFormulaire::bSaveClick()
{
    bAppliquerClick();
    close();
}

void TmainFormulaire::bAnnulerClick()
{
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
    if (std::none_of(edits.begin(), edits.end(), [](const QLineEdit *e) { return e->isModified(); }))
        return;

    enum { Oui, Non, Abandonner };
    const int answer = ui::askConfirmation(QStringLiteral("Désirez-vous enregistrer les modifications"),
                                           {QStringLiteral("&Oui"), QStringLiteral("&Non"), QStringLiteral("&Abandonner")},
                                           Oui, Non);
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
    TCloseAction action = caHide;
    ui::guarded([&] { FormClose(action); });
    // Freed once the close is over, also when a save closed it from inside the question.
    setAttribute(Qt::WA_DeleteOnClose, action == caFree);
    event->accept();
}
