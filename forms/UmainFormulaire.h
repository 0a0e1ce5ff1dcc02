#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TmainFormulaire;
}

// The record form: edits one customer through its bound edit boxes.
class TmainFormulaire : public QWidget
{
    Q_OBJECT
public:
    explicit TmainFormulaire(QWidget *owner = nullptr);
    ~TmainFormulaire() override;

    // Opens a new record form, owned by this one, proposing the next customer number.
    void NewRecord();

    bool insertMode = false;

private:
    std::unique_ptr<Ui::TmainFormulaire> ui;
};

extern TmainFormulaire *mainFormulaire;
