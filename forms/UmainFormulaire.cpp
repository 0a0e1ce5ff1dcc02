#include "UmainFormulaire.h"
#include "ui_UmainFormulaire.h"

TmainFormulaire *mainFormulaire = nullptr;

TmainFormulaire::TmainFormulaire(QWidget *owner)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TmainFormulaire>())
{
    ui->setupUi(this);
}

TmainFormulaire::~TmainFormulaire()
{
    if (mainFormulaire == this)
        mainFormulaire = nullptr;
}

void TmainFormulaire::NewRecord()
{
    auto *form = new TmainFormulaire(this);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
}
