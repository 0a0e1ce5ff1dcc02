// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Everything from the keyboard alone: the menus by their letters and Ctrl+N,
// the grid's menu by Shift+F10 or the Menu key, ordering by a column (and so
// the filter panel) with Ctrl+1 to Ctrl+4, the way out of the grid as its
// description says, and Esc on the record form.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace testsupport;

namespace {
// Sends a key to whatever has the keyboard: an open menu, else the focused control.
void press(const QKeySequence &keys)
{
    // A sequence such as "Alt+O, N" counts two keys. The target is looked up anew for each one,
    // because the first key may open a menu that must then receive the second.
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination key = keys[i];
        QWidget *target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        // A failed check here returns from press() alone: the test is marked failed, but its next
        // statements still run.
        QVERIFY2(target, "nothing has the keyboard");
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
}

// Goes straight to the focused control, so unlike press() it types past an open menu rather than
// into it.
void typeKeys(const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    browsedriver::typeText(target, text);
}
} // namespace

// Each data row gets its own customer file, browse window and hidden main form from init(), and
// cleanup() takes them down again. The tests act through press() and typeKeys(), which depend on
// the application's current focus, so a window has to be active before any key is sent.
class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        path = createCustomerDatabase(dir, sampleCustomers());
        browse = std::make_unique<TForm1>(path);
        hidden = std::make_unique<TmainFormulaire>();
        // The global only borrows the form that hidden owns. Record forms opened by the tests turn
        // up as children of this form, which is where they are looked for.
        mainFormulaire = hidden.get();
        browse->show();
        browse->activateWindow();
        // Without an active window QApplication::focusWidget() is null, and press() would have
        // nowhere to send its keys.
        QVERIFY(QTest::qWaitForWindowActive(browse.get()));
    }
    void cleanup()
    {
        // A menu left open by a test would take the next test's keys, since press() prefers a
        // popup to the focused control.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // Deleting the hidden form also deletes the record forms parented to it, while the browse
        // window still exists. The file is removed last, once both windows are gone and the SQL
        // layer has been finalized.
        hidden.reset();
        browse.reset();
        mainFormulaire = nullptr;
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        QFile::remove(path);
    }

    // The second column is the object name of the control that has the focus when the keys are
    // sent, so Ctrl+N is tried both from outside the grid and from within it.
    void newRecordFromKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Alt+O, N") << QKeySequence(QStringLiteral("Alt+O, N")) << "ordonnancement";
        QTest::newRow("Ctrl+N") << QKeySequence(QStringLiteral("Ctrl+N")) << "ordonnancement";
        QTest::newRow("Ctrl+N in the grid") << QKeySequence(QStringLiteral("Ctrl+N")) << "DBGrid1";
        QTest::newRow("Shift+F10, N in the grid") << QKeySequence(QStringLiteral("Shift+F10, N")) << "DBGrid1";
    }
    void newRecordFromKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, focus);
        browse->findChild<QWidget *>(focus)->setFocus(Qt::TabFocusReason);
        press(keys);
        const auto forms = hidden->findChildren<TmainFormulaire *>(Qt::FindDirectChildrenOnly);
        // Exactly one form: a key handled twice would open two.
        QCOMPARE(forms.size(), 1);
        QVERIFY(forms.first()->isVisible());
        // The sample numbers are 1, 2, 3, 5 and 7, so the new record gets 8, one past the highest;
        // the gaps at 4 and 6 are not filled, and the count of five plays no part.
        QCOMPARE(forms.first()->findChild<QLineEdit *>(QStringLiteral("custNo"))->text(), QStringLiteral("8"));
    }

    // The commands without a handler stay greyed: their letters do nothing.
    void greyedCommandsFromKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Alt+O, O") << QKeySequence(QStringLiteral("Alt+O, O"));
        QTest::newRow("Alt+O, S") << QKeySequence(QStringLiteral("Alt+O, S"));
    }
    void greyedCommandsFromKeys()
    {
        QFETCH(QKeySequence, keys);
        // Made before the keys are sent, so that a dialog they opened would be recorded.
        DialogRecorder dialogs;
        press(keys);
        QVERIFY(!browse->openModify()->isEnabled());
        QVERIFY(!browse->deleteEnregistrement()->isEnabled());
        QVERIFY(hidden->findChildren<TmainFormulaire *>().isEmpty());
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // Shift+F10 and the Menu key open the grid's menu under the current row.
    void gridMenuFromKeys_data()
    {
        QTest::addColumn<bool>("menuKey");
        QTest::newRow("Shift+F10") << false;
        QTest::newRow("Menu key") << true;
    }
    void gridMenuFromKeys()
    {
        QFETCH(bool, menuKey);
        TDBGrid *grid = browse->DBGrid1();
        grid->setFocus(Qt::TabFocusReason);
        // Two steps down from record 1 give RecNo 3. Away from the first row, a menu placed under
        // the current row can be told from one placed at the top of the grid.
        press(QKeySequence(Qt::Key_Down));
        press(QKeySequence(Qt::Key_Down));
        QCOMPARE(browse->DataSource1->DataSet()->RecNo(), 3);
        if (menuKey) {
            // What the desktop sends for the Menu key.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->viewport()->mapToGlobal(QPoint(0, 0)));
            // Sent to the viewport, where a scroll area receives its context menu events. The
            // event's own position is the viewport's corner, yet the menu is expected under the
            // current row, so a keyboard event's position must not be used.
            QApplication::sendEvent(grid->viewport(), &event);
        } else {
            press(QKeySequence(QStringLiteral("Shift+F10")));
        }
        QTRY_VERIFY(browse->PopupMenu1->isVisible());
        // visualRect() is in viewport coordinates, so the viewport does the mapping; mapping from
        // the grid would be off by the height of its titles.
        const QRect row = grid->visualRect(grid->currentIndex());
        QCOMPARE(browse->PopupMenu1->pos(), grid->viewport()->mapToGlobal(row.bottomLeft()));
        press(QKeySequence(Qt::Key_Escape));
        QVERIFY(!browse->PopupMenu1->isVisible());
    }

    // Ctrl+n orders by the nth column from the left, as a click on its title.
    void orderFromKeys_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("filterPanel");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("Ctrl+1") << 1 << "CustNo" << false << QStringList{"1", "2", "3", "5", "7"};
        QTest::newRow("Ctrl+2") << 2 << "Année" << false << QStringList{"1975", "1987", "1990", "1999", "2001"};
        QTest::newRow("Ctrl+3") << 3 << "Ville" << true << QStringList{"Lyon", "Marseille", "Paris", "Paris", "Saint-Étienne"};
        // The names sort as in a French list, whatever their case or accents. Plain byte order
        // would give Dupont, Durand, Martin, d'Artagnan, Émilie.
        QTest::newRow("Ctrl+4") << 4 << "Nom" << true << QStringList{"d'Artagnan", "Dupont", "Durand", "Émilie", "Martin"};
    }
    void orderFromKeys()
    {
        QFETCH(int, n);
        QFETCH(QString, column);
        QFETCH(bool, filterPanel);
        QFETCH(QStringList, shown);
        // Qt's digit keys follow one another, so n = 3 gives Key_0 + 3 = Key_3. This holds for a
        // single digit only.
        press(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)));
        QCOMPARE(browse->ordonnancement()->text(), column);
        QCOMPARE(browse->pFiltre()->isVisible(), filterPanel);
        QCOMPARE(browse->Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by %1\n").arg(column));
        QCOMPARE(browse->Edit1()->text(), QStringLiteral("5"));
        QCOMPARE(browsedriver::columnTexts(browse->DBGrid1(), column), shown);
    }

    // The keys follow the columns where the user has moved them.
    void orderFromKeysAfterMovingColumns()
    {
        QHeaderView *titles = browse->DBGrid1()->horizontalHeader();
        // moveSection() takes positions on screen, hence the conversion by visualIndex(). With Nom
        // moved to position 0, Ctrl+1 must order by Nom and no longer by CustNo.
        titles->moveSection(titles->visualIndex(browsedriver::columnOf(browse->DBGrid1(), QStringLiteral("Nom"))), 0);
        press(QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(browse->ordonnancement()->text(), QStringLiteral("Nom"));
    }

    // Ordering, then filtering and flipping the direction, without the mouse.
    void filterFromKeys()
    {
        // The two Tabs below are counted from this starting point: first the direction button,
        // then the filter field.
        QCOMPARE(QApplication::focusWidget(), browse->ordonnancement());
        press(QKeySequence(QStringLiteral("Ctrl+4")));
        QVERIFY(browse->pFiltre()->isVisible());
        press(QKeySequence(Qt::Key_Tab));
        press(QKeySequence(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), browse->filtre());
        typeKeys(QStringLiteral("Du"));
        QCOMPARE(browse->Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom\n"));
        QCOMPARE(browsedriver::columnTexts(browse->DBGrid1(), QStringLiteral("Nom")), (QStringList{"Dupont", "Durand"}));
        // Back to the direction button: Space flips it.
        press(QKeySequence(Qt::Key_Backtab));
        QCOMPARE(QApplication::focusWidget(), browse->bsens());
        press(QKeySequence(Qt::Key_Space));
        QCOMPARE(browse->bsens()->text(), QStringLiteral("décroissant"));
        // The filter outlives the change of direction: the same two names, reversed.
        QCOMPARE(browsedriver::columnTexts(browse->DBGrid1(), QStringLiteral("Nom")), (QStringList{"Durand", "Dupont"}));
    }

    // The grid's description names the way out, and the keys it names do that.
    void gridWayOutIsDescribed()
    {
        TDBGrid *grid = browse->DBGrid1();
        const QString description = QAccessible::queryAccessibleInterface(grid)->text(QAccessible::Description);
        // The description uses the French key names, where Maj is Shift.
        for (const char *keys : {"Ctrl+Tab", "Ctrl+Maj+Tab", "Ctrl+1", "Maj+F10"})
            QVERIFY2(description.contains(QLatin1String(keys)), keys);
        grid->setFocus(Qt::TabFocusReason);
        // Plain Tab stays within the grid, which is why another way out has to be described.
        press(QKeySequence(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), grid);
        press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
        QVERIFY(QApplication::focusWidget() != grid);
        // The focus lands on a control inside the navigator, not on the navigator itself.
        QVERIFY(browse->DBNavigator1()->isAncestorOf(QApplication::focusWidget()));
        grid->setFocus(Qt::TabFocusReason);
        // Qt reports Tab with Shift held as Key_Backtab, so that is the key to send.
        press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
        QCOMPARE(QApplication::focusWidget(), browse->Memo1());
    }

    // Esc on the record form goes through the close question, as the close box does.
    void escapeClosesRecordForm_data()
    {
        // The answer is the button's label with its ampersand, empty when no question is expected.
        // An empty last column means that no record 8 may be in the file.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing typed") << "" << "" << false << false << "";
        QTest::newRow("typed, Abandonner") << "Ma Société" << "&Abandonner" << true << true << "";
        QTest::newRow("typed, Non") << "Ma Société" << "&Non" << true << false << "";
        QTest::newRow("typed, Oui") << "Ma Société" << "&Oui" << true << false << "Ma Société";
    }
    void escapeClosesRecordForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, stays);
        QFETCH(QString, written);
        DialogRecorder dialogs;
        // Set before Esc is pressed, so the reply is ready when the question appears.
        if (!answer.isEmpty())
            dialogs.answer(answer);
        press(QKeySequence(QStringLiteral("Ctrl+N")));
        // The QPointer turns null when the form is destroyed, which is how the test sees that it
        // has closed.
        QPointer<TmainFormulaire> form = hidden->findChild<TmainFormulaire *>();
        QVERIFY(form);
        // The keys follow the active window's focus; until the record form is active they would
        // still go to the browse window.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto *societe = form->findChild<QLineEdit *>(QStringLiteral("societe"));
        societe->setFocus(Qt::TabFocusReason);
        if (!typed.isEmpty())
            typeKeys(typed);
        // Forgets whatever was shown while opening and typing, so that only a question raised by
        // Esc counts.
        dialogs.clear();
        press(QKeySequence(Qt::Key_Escape));
        const bool question = !dialogs.texts().filter(QStringLiteral("Désirez-vous enregistrer")).isEmpty();
        QCOMPARE(question, asked);
        // Retried, as the form may be destroyed only on a later turn of the event loop.
        QTRY_COMPARE(bool(form), stays);
        if (stays) {
            QVERIFY(form->isVisible());
            // societe belongs to the form, so it may be read only where the form has stayed open.
            QCOMPARE(societe->text(), typed);
        }
        const QStringList rows = queryFile(path, QStringLiteral("SELECT societe FROM customer WHERE CustNo = 8"));
        QCOMPARE(rows, written.isEmpty() ? QStringList() : QStringList{written});
        // The buttons are as stored: none is pressed by Enter.
        if (form) {
            for (auto *b : form->findChildren<QPushButton *>())
                QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
        }
    }

private:
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TForm1> browse;
    // Declared after browse and so destroyed before it, the same order as in cleanup().
    std::unique_ptr<TmainFormulaire> hidden;
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
