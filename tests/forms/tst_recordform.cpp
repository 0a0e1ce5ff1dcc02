// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "recordsession.h"
#include "testsupport.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace testsupport;

namespace {
const QString question = QStringLiteral("Désirez-vous enregistrer les modifications");

} // namespace

class TestRecordForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextNumber_data()
    {
        QTest::addColumn<QList<Customer>>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("largest 41") << customersUpTo41() << "42";
        QTest::newRow("empty table") << QList<Customer>{} << "1";
        QTest::newRow("negative numbers") << QList<Customer>{{-5, 1990, "Paris", "A", "A", "A"}, {-9, 1990, "Paris", "B", "B", "B"}}
                                          << "-4";
    }
    void nextNumber()
    {
        QFETCH(QList<Customer>, rows);
        QFETCH(QString, expected);
        DialogRecorder dialogs;
        Session s(rows);
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QStringLiteral("mainFormulaire"));
        QCOMPARE(edit(form, "custNo")->text(), expected);
        QVERIFY(!edit(form, "custNo")->isModified());
        QVERIFY(!button(form, "bAppliquer")->isEnabled());
        QVERIFY(form->insertMode);
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(s.hidden->isHidden());
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("tag");
        QTest::newRow("Panel2") << "Panel2" << "QFrame" << QRect(0, 0, 385, 363) << "" << "" << 0;
        QTest::newRow("Panel1") << "Panel1" << "QFrame" << QRect(0, 0, 385, 325) << "" << "" << 0;
        QTest::newRow("Panel3") << "Panel3" << "QFrame" << QRect(0, 325, 385, 38) << "" << "" << 0;
        QTest::newRow("Panel4") << "Panel4" << "QFrame" << QRect(144, 0, 241, 38) << "" << "" << 0;
        const QStringList labels = {"CustNo", "Company", "Addr1", "Addr2", "City", "Zip"};
        const QList<int> ys = {8, 40, 72, 103, 135, 167};
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("Label%1").arg(i + 1);
            QTest::newRow(qPrintable(name)) << name << "QLabel" << QRect(8, ys[i], 50, 13) << labels[i] << "" << 0;
        }
        QTest::newRow("custNo") << "custNo" << "QLineEdit" << QRect(61, 4, 121, 21) << "" << "" << 2;
        QTest::newRow("societe") << "societe" << "QLineEdit" << QRect(64, 32, 121, 21) << "" << "" << 1;
        QTest::newRow("Adresse") << "Adresse" << "QLineEdit" << QRect(64, 64, 121, 21) << "" << "" << 1;
        QTest::newRow("bSave") << "bSave" << "QPushButton" << QRect(0, 0, 75, 25) << "Enregistrer"
                               << "Enregistrer et fermer le formulaire" << 0;
        QTest::newRow("bAnnuler") << "bAnnuler" << "QPushButton" << QRect(80, 0, 75, 25) << "Annuler"
                                  << "Refermer le formulaire" << 0;
        QTest::newRow("bAppliquer") << "bAppliquer" << "QPushButton" << QRect(158, 0, 75, 25) << "Appliquer"
                                    << "Appliquer les modifications" << 0;
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(int, tag);
        TmainFormulaire form;
        form.show();
        QCOMPARE(form.geometry().size(), QSize(477, 397));
        QCOMPARE(form.minimumSize(), QSize(330, 320));
        QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
        auto *w = form.findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->property("text").toString(), text);
        QCOMPARE(w->toolTip(), hint);
        QCOMPARE(w->property("Tag").toInt(), tag);
        QVERIFY(w->isVisible());
    }

    void controlsAtCreation()
    {
        TmainFormulaire form;
        form.show();
        QVERIFY(!form.insertMode);
        QVERIFY(!edit(&form, "custNo")->isEnabled());
        QVERIFY(edit(&form, "custNo")->isReadOnly());
        QVERIFY(!button(&form, "bAppliquer")->isEnabled());
        QCOMPARE(BoundEdits(&form), (QList<QLineEdit *>{edit(&form, "custNo"), edit(&form, "societe"), edit(&form, "Adresse")}));

        auto *memo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        QVERIFY(memo);
        QVERIFY(!memo->isVisible());
        QCOMPARE(memo->frameShape(), QFrame::NoFrame);
        const QStringList lines = {
            "A LIRE- A LIRE- A LIRE- A LIRE- A LIRE- A LIRE- A LIRE",
            "",
            "Ajouter les champs sur le formulaire dans un composant TEdit",
            "  Le nom du composant TEdit doit être le nom du champ dans la ",
            "table",
            "  Mettre ensuite le Tag à 1 si le champ est de type chaîne",
            "  Mettre le Tag à 2 si le champ est de type numérique.",
            "",
            "(Exemple: vous pouvre ajouter le champ COUNTRY dans un",
            "nouveau TEdit sur le formulaire. Il faut et il suffit pour qu'il soit",
            "pris en compte que la propriété Name ait la valeur COUNTRY",
            "et que la propriété TAG ait la valeur 1 car country et de type",
            "chaîne dans la table customer.",
        };
        QCOMPARE(memo->toPlainText().split(QLatin1Char('\n')), lines);
    }

    void typingEnablesApply_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("societe") << "societe";
        QTest::newRow("Adresse") << "Adresse";
    }
    void typingEnablesApply()
    {
        QFETCH(QString, box);
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QLineEdit *e = edit(form, qPrintable(box));
        QTest::keyClicks(e, QStringLiteral("x"));
        QVERIFY(button(form, "bAppliquer")->isEnabled());
        QVERIFY(e->isModified());
        // Deleting is a change too.
        button(form, "bAppliquer")->setEnabled(false);
        QTest::keyClick(e, Qt::Key_Backspace);
        QVERIFY(button(form, "bAppliquer")->isEnabled());
        QVERIFY(dialogs.shown().isEmpty());
    }

    void applyInserts()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("O'Neil & Cie"));
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("1 rue Haute"));
        QStringList rowWhileShown;
        dialogs.onShow([&](const ui::DialogRequest &) { rowWhileShown = s.row("42"); });

        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);

        const QString insert = insertText("42", "O'Neil & Cie", "1 rue Haute");
        QCOMPARE(dialogs.texts(), QStringList{insert});
        QVERIFY(rowWhileShown.isEmpty()); // read before it runs
        QCOMPARE(s.row("42"), QStringList{"42|O'Neil & Cie|1 rue Haute"});
        QCOMPARE(s.gridNumbers().last(), QStringLiteral("42"));
        QVERIFY(!button(form, "bAppliquer")->isEnabled());
        QVERIFY(!edit(form, "societe")->isModified());
        QVERIFY(!edit(form, "Adresse")->isModified());
        QVERIFY(form->isVisible());
        QCOMPARE(edit(form, "societe")->text(), QStringLiteral("O'Neil & Cie"));
    }

    // Once the row is in, the form goes on with that customer: another
    // Apply updates it rather than inserting a duplicate.
    void secondApplyUpdates()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QVERIFY(!form->insertMode);
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("2 rue d'en Bas"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);

        QCOMPARE(dialogs.texts(),
                 (QStringList{insertText("42", "Acme", ""),
                              "UPDATE CUSTOMER SET custNo = 42, societe = 'Acme', Adresse = '2 rue d''en Bas' WHERE custNo = 42"}));
        QCOMPARE(s.row("42"), QStringList{"42|Acme|2 rue d'en Bas"});
        QCOMPARE(s.gridNumbers().count(QStringLiteral("42")), 1);
        QVERIFY(!button(form, "bAppliquer")->isEnabled());
    }

    // The customer went away between two Applies: nothing is written, and the form says so.
    void updateOfDeletedCustomer()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        execOnFile(s.path, "DELETE FROM customer WHERE CustNo = 42");
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("3 rue Basse"));
        dialogs.clear();
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);

        QCOMPARE(dialogs.shown().size(), 2);
        QVERIFY(dialogs.texts().first().startsWith(QStringLiteral("UPDATE CUSTOMER ")));
        QCOMPARE(dialogs.shown().last().icon, QMessageBox::Critical);
        QCOMPARE(dialogs.texts().last(),
                 QStringLiteral("Le client n° 42 n'existe plus dans la base : rien n'a été enregistré."));
        QVERIFY(edit(form, "Adresse")->isModified());
        QVERIFY(button(form, "bAppliquer")->isEnabled());
        QVERIFY(s.row("42").isEmpty());
    }

    void refusedStatement_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a rule of the database") << "rule";
        QTest::newRow("column that does not exist") << "column";
    }
    // Nothing is written: the database's reason is shown, the values and
    // their marks stay, and neither Apply nor Save lets the form go.
    void refusedStatement()
    {
        QFETCH(QString, fault);
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        if (fault == "rule") {
            refuseOnCustomer(s.path, QStringLiteral("INSERT"), QStringLiteral("Ajout interdit ici"));
        } else {
            auto *pays = new QLineEdit(form->findChild<QWidget *>(QStringLiteral("Panel1")));
            pays->setObjectName(QStringLiteral("Pays"));
            pays->setProperty("Tag", 1);
            pays->show();
        }
        const QStringList before = queryFile(s.path, "SELECT * FROM customer ORDER BY CustNo");
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));

        for (const char *pressed : {"bAppliquer", "bSave"}) {
            dialogs.clear();
            QTest::mouseClick(button(form, pressed), Qt::LeftButton);
            processDeletes();
            QVERIFY2(form, pressed);
            QCOMPARE(dialogs.shown().size(), 2);
            QVERIFY(dialogs.texts().first().startsWith(QStringLiteral("INSERT INTO CUSTOMER (")));
            const ui::DialogRequest &error = dialogs.shown().last();
            QCOMPARE(error.icon, QMessageBox::Critical);
            QVERIFY2(error.text.startsWith(QStringLiteral("La base de données a refusé l'instruction : ")),
                     qPrintable(error.text));
            QVERIFY(error.text.size() > 45); // the database's own reason follows
            QVERIFY(form->isVisible());
            QVERIFY(form->insertMode);
            QCOMPARE(edit(form, "societe")->text(), QStringLiteral("Acme"));
            QVERIFY(edit(form, "societe")->isModified());
            QVERIFY(button(form, "bAppliquer")->isEnabled());
            QCOMPARE(queryFile(s.path, "SELECT * FROM customer ORDER BY CustNo"), before);
        }

        // Saving from the close question fails the same way and keeps the form.
        dialogs.clear();
        dialogs.answer("&Oui");
        QVERIFY(!form->close());
        processDeletes();
        QVERIFY(form);
        QCOMPARE(dialogs.shown().size(), 3);
        QCOMPARE(dialogs.texts().first(), question);
        QCOMPARE(dialogs.shown().last().icon, QMessageBox::Critical);
        QCOMPARE(queryFile(s.path, "SELECT * FROM customer ORDER BY CustNo"), before);
    }

    // An edit box named after a column and tagged is all a column needs.
    void extraBoundEdit()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        auto *ville = new QLineEdit(form->findChild<QWidget *>(QStringLiteral("Panel1")));
        ville->setObjectName(QStringLiteral("Ville"));
        ville->setProperty("Tag", 1);
        ville->show();
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::keyClicks(ville, QStringLiteral("Brest"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QTest::keyClicks(ville, QStringLiteral("-Ouest"));
        QTest::keyClicks(edit(form, "societe"), QStringLiteral(" SA"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);

        QCOMPARE(dialogs.texts(),
                 (QStringList{"INSERT INTO CUSTOMER (custNo,societe,Adresse,Ville) VALUES (42,'Acme','','Brest')",
                              "UPDATE CUSTOMER SET custNo = 42, societe = 'Acme SA', Adresse = '', Ville = 'Brest-Ouest' "
                              "WHERE custNo = 42"}));
        QCOMPARE(queryFile(s.path, "SELECT societe, Ville FROM customer WHERE CustNo = 42"),
                 QStringList{"Acme SA|Brest-Ouest"});
    }

    // A numeric column's text goes into the statement only as a number.
    void numericValueRefused()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        auto *annee = new QLineEdit(form->findChild<QWidget *>(QStringLiteral("Panel1")));
        annee->setObjectName(QString::fromUtf8("Année"));
        annee->setProperty("Tag", 2);
        annee->show();
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::keyClicks(annee, QStringLiteral("1990); DELETE FROM customer; --"));
        const QStringList before = queryFile(s.path, "SELECT * FROM customer ORDER BY CustNo");

        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(dialogs.texts(),
                 QStringList{QString::fromUtf8("La valeur « 1990); DELETE FROM customer; -- » du champ Année n'est pas un nombre.")});
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Critical);
        QCOMPARE(queryFile(s.path, "SELECT * FROM customer ORDER BY CustNo"), before);
        QVERIFY(button(form, "bAppliquer")->isEnabled());
        QVERIFY(annee->isModified());

        dialogs.clear();
        annee->clear();
        QTest::keyClicks(annee, QStringLiteral("1990"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(dialogs.texts(),
                 QStringList{QString::fromUtf8("INSERT INTO CUSTOMER (custNo,societe,Adresse,Année) VALUES (42,'Acme','',1990)")});
        QCOMPARE(queryFile(s.path, QString::fromUtf8("SELECT \"Année\" FROM customer WHERE CustNo = 42")),
                 QStringList{"1990"});
    }

    void firstCustomerOfAnEmptyTable()
    {
        DialogRecorder dialogs;
        Session s({});
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Premier"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList{insertText("1", "Premier", "")});
        QCOMPARE(s.row("1"), QStringList{"1|Premier|"});
        QCOMPARE(s.gridNumbers(), QStringList{"1"});
    }

    // Without a readable table there is no number to propose: the error is
    // shown and the form stays open, empty and not in insert mode.
    void numberUnreadable()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        execOnFile(s.path, "ALTER TABLE customer RENAME TO gone");
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Impossible de lire le plus grand numéro de client.")});
        QVERIFY(form->isVisible());
        QVERIFY(!form->insertMode);
        QVERIFY(edit(form, "custNo")->text().isEmpty());
        QVERIFY(!button(form, "bAppliquer")->isEnabled());
    }

    void severalForms()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> first = s.newRecord();
        QPointer<TmainFormulaire> second = s.newRecord();
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        QCOMPARE(second->windowTitle(), QStringLiteral("mainFormulaire"));
        QTest::keyClicks(edit(first, "societe"), QStringLiteral("Premier"));
        QTest::keyClicks(edit(second, "societe"), QStringLiteral("Second"));
        QVERIFY(!edit(first, "Adresse")->isModified());

        QTest::mouseClick(button(second, "bSave"), Qt::LeftButton);
        processDeletes();
        QVERIFY(second.isNull());
        QVERIFY(first);
        QCOMPARE(edit(first, "societe")->text(), QStringLiteral("Premier"));
        QVERIFY(button(first, "bAppliquer")->isEnabled());
        QCOMPARE(s.row("42"), QStringList{"42|Second|"});
    }

};

QTEST_MAIN(TestRecordForm)
#include "tst_recordform.moc"
