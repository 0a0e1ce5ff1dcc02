// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "recordsession.h"
#include "testsupport.h"
#include "ui/application.h"
#include "ui/dbgrid.h"
#include "ui/messagebox.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace testsupport;

// Closing a record form: the question asked when values are pending, its
// answers, and the browse window closing the forms still open.
namespace {
const QString question = QStringLiteral("Désirez-vous enregistrer les modifications");

// Counts how often a form is destroyed.
struct DestroyCount {
    explicit DestroyCount(QObject *o)
    {
        QObject::connect(o, &QObject::destroyed, [this] { ++count; });
    }
    int count = 0;
};

// Answers the real Qt boxes one after the other with the given keys,
// noting each box's title, text and buttons as it comes up.
class RealBoxes : public QObject
{
public:
    explicit RealBoxes(QList<QKeyCombination> keys) : m_keys(std::move(keys)) { arm(); }

    struct Seen {
        QString title, text;
        QStringList buttons;
        QString defaultButton;
        QMessageBox::Icon icon;
    };
    QList<Seen> seen;
    bool stuck = false; // a key did not close its box

private:
    void arm()
    {
        if (m_keys.isEmpty() || ++m_tries > 1000)
            return;
        QTimer::singleShot(0, this, [this] { answer(); });
    }
    void answer()
    {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            Seen s{box->windowTitle(), {}, {}, {}, QMessageBox::NoIcon};
            if (auto *messageBox = qobject_cast<QMessageBox *>(box)) {
                s.text = messageBox->text();
                s.icon = messageBox->icon();
            } else if (auto *message = box->findChild<ui::MessageText *>()) {
                s.text = message->text(); // the plain box, for any length of text
            }
            for (QPushButton *b : box->findChildren<QPushButton *>()) {
                s.buttons << b->text();
                if (b->isDefault())
                    s.defaultButton = b->text();
            }
            seen << s;
            const QKeyCombination key = m_keys.takeFirst();
            // Mnemonics need the box to be the active window; a letter's click is animated.
            QApplication::setActiveWindow(box);
            QTest::keyClick(box, key.key(), key.keyboardModifiers());
            if (!QTest::qWaitFor([box] { return !box->isVisible(); })) {
                stuck = true;
                box->done(0);
            }
        }
        arm();
    }
    QList<QKeyCombination> m_keys;
    int m_tries = 0;
};
} // namespace

class TestRecordFormClose : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void closeQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("close box, Oui") << "close box" << "&Oui" << true << true;
        QTest::newRow("Annuler, Oui") << "Annuler" << "&Oui" << true << true;
        QTest::newRow("close box, Non") << "close box" << "&Non" << true << false;
        QTest::newRow("Annuler, Non") << "Annuler" << "&Non" << true << false;
        QTest::newRow("close box, Abandonner") << "close box" << "&Abandonner" << false << false;
        QTest::newRow("Annuler, Abandonner") << "Annuler" << "&Abandonner" << false << false;
        QTest::newRow("close box, Esc") << "close box" << "" << true << false;
        QTest::newRow("Annuler, Esc") << "Annuler" << "" << true << false;
    }
    void closeQuestion()
    {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        DestroyCount destroyed(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        dialogs.answer(answer);

        if (how == "Annuler")
            QTest::mouseClick(button(form, "bAnnuler"), Qt::LeftButton);
        else
            form->close();
        processDeletes();

        QVERIFY(!dialogs.shown().isEmpty());
        const ui::DialogRequest &r = dialogs.shown().first();
        QCOMPARE(r.text, question);
        QCOMPARE(r.caption, QStringLiteral("Confirmation"));
        QCOMPARE(r.icon, QMessageBox::Question);
        QCOMPARE(r.buttons, (QStringList{"&Oui", "&Non", "&Abandonner"}));
        QCOMPARE(r.buttons.at(r.defaultButton), QStringLiteral("&Oui"));
        QCOMPARE(r.buttons.at(r.escapeButton), QStringLiteral("&Non"));

        QStringList expected{question};
        if (saved)
            expected << insertText("42", "Acme", "");
        QCOMPARE(dialogs.texts(), expected);
        QCOMPARE(s.row("42"), saved ? QStringList{"42|Acme|"} : QStringList{});
        QCOMPARE(s.gridNumbers().contains(QStringLiteral("42")), saved);
        QCOMPARE(form.isNull(), closes);
        QCOMPARE(destroyed.count, closes ? 1 : 0);
        if (!closes) {
            QVERIFY(form->isVisible());
            QCOMPARE(edit(form, "societe")->text(), QStringLiteral("Acme"));
            QVERIFY(edit(form, "societe")->isModified());
            QVERIFY(button(form, "bAppliquer")->isEnabled());
        }
    }

    void nothingAsked_data()
    {
        QTest::addColumn<bool>("typeAndApply");
        QTest::newRow("nothing typed") << false;
        QTest::newRow("after Apply") << true;
    }
    void nothingAsked()
    {
        QFETCH(bool, typeAndApply);
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        if (typeAndApply) {
            QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
            QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
            dialogs.clear();
        }
        form->close();
        processDeletes();
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(form.isNull());
    }

    void saveClosesWithoutQuestion()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        DestroyCount destroyed(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("3 impasse"));
        QTest::mouseClick(button(form, "bSave"), Qt::LeftButton);
        processDeletes();
        QCOMPARE(dialogs.texts(), QStringList{insertText("42", "Acme", "3 impasse")});
        QCOMPARE(s.row("42"), QStringList{"42|Acme|3 impasse"});
        QVERIFY(s.gridNumbers().contains(QStringLiteral("42")));
        QVERIFY(form.isNull());
        QCOMPARE(destroyed.count, 1);
    }

    void closingTheBrowseWindow_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("programCloses");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("Non to both") << QStringList{"&Non", "&Non"} << true << QStringList{};
        QTest::newRow("Oui then Non") << QStringList{"&Oui", "OK", "&Non"} << true << QStringList{"42|Premier|"};
        QTest::newRow("Abandonner on the second") << QStringList{"&Non", "&Abandonner"} << false << QStringList{};
        QTest::newRow("Abandonner on the first") << QStringList{"&Abandonner"} << false << QStringList{};
    }
    void closingTheBrowseWindow()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, programCloses);
        QFETCH(QStringList, saved);
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> first = s.newRecord();
        QPointer<TmainFormulaire> second = s.newRecord();
        QPointer<TmainFormulaire> untouched = s.newRecord();
        QVERIFY(first && second && untouched);
        QTest::keyClicks(edit(first, "societe"), QStringLiteral("Premier"));
        QTest::keyClicks(edit(second, "societe"), QStringLiteral("Second"));
        for (const QString &a : answers)
            dialogs.answer(a);

        QCOMPARE(s.browse->close(), programCloses);
        processDeletes();

        QStringList questions;
        for (const QString &t : dialogs.texts()) {
            if (t == question)
                questions << t;
        }
        // One question per form asked, none after Abandonner.
        QCOMPARE(questions.size(), answers.size() - answers.count(QStringLiteral("OK")));
        QCOMPARE(s.browse->isVisible(), !programCloses);
        QCOMPARE(s.row("42"), saved);
        if (!programCloses) {
            // The form that answered Abandonner is still there with its values.
            QPointer<TmainFormulaire> kept = answers.size() == 1 ? first : second;
            QVERIFY(kept);
            QVERIFY(edit(kept, "societe")->isModified());
        } else {
            QVERIFY(first.isNull() && second.isNull() && untouched.isNull());
        }
    }

    void realCloseQuestion_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Esc answers Non") << QList<QKeyCombination>{Qt::Key_Escape} << true << false;
        QTest::newRow("Enter answers Oui") << QList<QKeyCombination>{Qt::Key_Return, Qt::Key_Return} << true << true;
        QTest::newRow("A answers Abandonner") << QList<QKeyCombination>{Qt::Key_A} << false << false;
        QTest::newRow("Alt+N answers Non") << QList<QKeyCombination>{Qt::ALT | Qt::Key_N} << true << false;
    }
    // The real boxes, answered from the keyboard.
    void realCloseQuestion()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        Session s(customersUpTo41());
        QPointer<TmainFormulaire> form;
        {
            DialogRecorder dialogs;
            form = s.newRecord();
        }
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));

        RealBoxes boxes(keys);
        form->close();
        processDeletes();

        QVERIFY(!boxes.stuck);
        QCOMPARE(boxes.seen.size(), keys.size());
        const RealBoxes::Seen &asked = boxes.seen.first();
        QCOMPARE(asked.title, QStringLiteral("Confirmation"));
        QCOMPARE(asked.text, question);
        QCOMPARE(asked.icon, QMessageBox::Question);
        QCOMPARE(asked.buttons, (QStringList{"&Oui", "&Non", "&Abandonner"}));
        QCOMPARE(asked.defaultButton, QStringLiteral("&Oui"));
        if (saved)
            QCOMPARE(boxes.seen.last().text, insertText("42", "Acme", ""));
        QCOMPARE(s.row("42"), saved ? QStringList{"42|Acme|"} : QStringList{});
        QCOMPARE(form.isNull(), closes);
    }
};

QTEST_MAIN(TestRecordFormClose)
#include "tst_recordform_close.moc"
