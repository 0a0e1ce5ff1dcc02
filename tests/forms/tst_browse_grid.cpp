// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The browse window's grid, layout, menus and accessible names.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

#include <QAccessible>
#include <QActionGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace testsupport;
using namespace browsedriver;

// Checks the browse window from its static layout to its commands, mostly by sending real mouse
// and key events to the grid, its header and the menus. Layout and caption cases only build the
// form, while the cases that click or type show it first and wait until it is exposed. Many cases
// use the order box and Edit1 as witnesses: as long as they read "CustNo" and "Edit1", no title
// click has been handled. Deletions are checked in the database itself as well as in the grid.
// Several cases change the table, so each one relies on starting with five customers.
class TestBrowseGrid : public DatabaseFixture
{
    Q_OBJECT
private Q_SLOTS:
    // Positions are relative to the parent named in the row, so moving a panel does not change the
    // numbers of what it holds. For example, filtre at 64,40 lies inside pFiltre, which lies
    // inside Panel3.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Panel1") << "Panel1" << "centralwidget" << QRect(0, 0, 1177, 113);
        QTest::newRow("Panel3") << "Panel3" << "Panel1" << QRect(16, 0, 689, 137);
        QTest::newRow("Panel2") << "Panel2" << "Panel3" << QRect(0, 24, 361, 73);
        QTest::newRow("Label6") << "Label6" << "Panel2" << QRect(8, 0, 298, 26);
        QTest::newRow("ordonnancement") << "ordonnancement" << "Panel2" << QRect(80, 37, 121, 21);
        QTest::newRow("bsens") << "bsens" << "Panel2" << QRect(208, 37, 73, 22);
        QTest::newRow("pFiltre") << "pFiltre" << "Panel3" << QRect(304, 0, 345, 273);
        QTest::newRow("filtre") << "filtre" << "pFiltre" << QRect(64, 40, 121, 21);
        QTest::newRow("operation") << "operation" << "pFiltre" << QRect(64, 64, 121, 21);
        QTest::newRow("Panel4") << "Panel4" << "Panel1" << QRect(681, 24, 440, 89);
        QTest::newRow("Panel5") << "Panel5" << "Panel4" << QRect(0, -8, 97, 25);
        QTest::newRow("Memo1") << "Memo1" << "Panel4" << QRect(0, 17, 393, 24);
        QTest::newRow("DBGrid1") << "DBGrid1" << "centralwidget" << QRect(8, 137, 553, 432);
        QTest::newRow("DBNavigator1") << "DBNavigator1" << "centralwidget" << QRect(608, 192, 240, 25);
        QTest::newRow("Edit1") << "Edit1" << "centralwidget" << QRect(616, 240, 121, 21);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        TForm1 form(path);
        auto *w = form.findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        // Label6 keeps its place and grows only as far as its text needs.
        const QSize size = name == QLatin1String("Label6") ? geometry.size().expandedTo(w->sizeHint()) : geometry.size();
        QCOMPARE(w->geometry(), QRect(geometry.topLeft(), size));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label6") << "Label6"
                                << "Cliquer sur une entête de colonnne dans la grille pour ordonner \n"
                                   "les données selon un champ de la grille";
        QTest::newRow("Label1") << "Label1" << "Ordonné par :";
        QTest::newRow("Label4") << "Label4" << "Opération";
        QTest::newRow("Label5") << "Label5" << "Possibilité de filtrer les données sur un champ de type ftString";
        QTest::newRow("Label2") << "Label2" << "Filtre :";
        QTest::newRow("Label3") << "Label3" << "Valeur";
        QTest::newRow("Panel5") << "Panel5" << "Requête utilisée";
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        TForm1 form(path);
        // The lookup asks for a QLabel with that name, so Panel5 has to be a QLabel as well,
        // despite the way it is named.
        auto *label = form.findChild<QLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(label->width() > 0 && label->height() > 0);
    }

    void fontAndControls()
    {
        TForm1 form(path);
        // pixelSize() gives -1 for a font set in points, so this also requires the size to be set
        // in pixels and not to depend on the screen's resolution.
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(form.geometry().size(), QSize(1071, 640));
        QStringList items;
        for (int i = 0; i < form.operation()->count(); ++i)
            items << form.operation()->itemText(i);
        // The order matters as much as the words, because composing the query depends on the
        // index: 1 begins, 2 ends, 3 contains.
        QCOMPARE(items, (QStringList{"Pas de filtre", "Commence par", "Finit par", "Contient"}));
        QVERIFY(!form.operation()->isEditable());
        QVERIFY(form.Memo1()->isReadOnly());
        QCOMPARE(form.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form.Memo1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form.filtre()->text(), QString());
    }

    void columns()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        QHeaderView *h = grid->horizontalHeader();
        const QStringList titles{"CustNo", "Année", "Ville", "Nom"};
        const QList<int> widths{52, 35, 65, 75};
        QCOMPARE(grid->model()->columnCount(), 4); // the table has more fields
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(h->sectionSize(c), widths[c]);
        }
        // A refresh keeps the widths.
        clickTitle(grid, QStringLiteral("Ville"));
        // The title click runs a new query, after which the header could fall back to default
        // widths. The same four numbers have to hold again.
        for (int c = 0; c < 4; ++c)
            QCOMPARE(h->sectionSize(c), widths[c]);
        QVERIFY(grid->editTriggers() == QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(grid->verticalHeader()->isVisible());
        // The vertical header serves as the record indicator: the arrow stands beside the first
        // row, which is the current one after the refresh.
        QCOMPARE(grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    }

    void missingFieldShowsTitleAndEmptyCells()
    {
        // The column is dropped before the form opens, so the query returns no such field from the
        // start.
        execOnFile(path, QStringLiteral("ALTER TABLE customer DROP COLUMN Ville"));
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The column is still found by its title and gives one empty text for each of the five
        // rows, while Nom beside it keeps its values.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Ville")), QStringList(5, QString()));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")).size(), 5);
    }

    // Each row changes one value of customer 1 and gives the text expected in the grid. Decimals
    // use a comma and no thousands separator, so 12345.5 reads "12345,5". The large key does not
    // fit in 32 bits, whose unsigned maximum is 4294967295, so a narrower conversion on the way
    // would show another number.
    void valuesAsShown_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("shown");
        QTest::newRow("large number") << "UPDATE customer SET \"Année\" = 1234567 WHERE CustNo = 1" << "Année" << "1234567";
        QTest::newRow("decimal") << "UPDATE customer SET \"Année\" = 3.5 WHERE CustNo = 1" << "Année" << "3,5";
        QTest::newRow("decimal in thousands, no grouping")
            << "UPDATE customer SET \"Année\" = 12345.5 WHERE CustNo = 1" << "Année" << "12345,5";
        QTest::newRow("negative decimal in millions")
            << "UPDATE customer SET \"Année\" = -1234567.25 WHERE CustNo = 1" << "Année" << "-1234567,25";
        QTest::newRow("null") << "UPDATE customer SET Ville = NULL WHERE CustNo = 1" << "Ville" << "";
        QTest::newRow("large key") << "UPDATE customer SET CustNo = 9876543210 WHERE CustNo = 1" << "CustNo" << "9876543210";
    }
    void valuesAsShown()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, shown);
        // The second update names the changed customer "Aaa" so that ordering by Nom puts it
        // first. It runs after the first one, which may have turned key 1 into 9876543210, hence
        // both keys in the list.
        execOnFile(path, sql + QStringLiteral(" ; UPDATE customer SET Nom = 'Aaa' WHERE CustNo IN (1, 9876543210)"));
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom")); // the changed row comes first
        QCOMPARE(columnTexts(form.DBGrid1(), column).first(), shown);
        const QModelIndex cell = form.DBGrid1()->model()->index(0, columnOf(form.DBGrid1(), column));
        const bool numeric = column != QLatin1String("Ville");
        // Numbers are aligned right and text is not. Ville is the one text column among the rows,
        // and its cell has to stay unaligned to the right even when it is null.
        QCOMPARE(bool(cell.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight), numeric);
    }

    void resizeIsNoTitleClick()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        QHeaderView *h = grid->horizontalHeader();
        QWidget *bar = h->viewport();
        // The last pixel of section 2, Ville, where the header takes a press as the start of a
        // resize instead of a click on the title.
        const int edge = h->sectionViewportPosition(2) + h->sectionSize(2) - 1; // between Ville and Nom
        const int y = h->height() / 2;
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(bar, QPoint(edge + 20, y));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(edge + 20, y));
        // Ville starts at 65 wide and the divider is dragged 20 to the right, which gives 85.
        QCOMPARE(h->sectionSize(2), 85);
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        QCOMPARE(form.Edit1()->text(), QStringLiteral("Edit1"));

        // A press and release on the divider alone is no click either.
        const int edge2 = h->sectionViewportPosition(3) - 1;
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(edge2, y));
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        QCOMPARE(form.Edit1()->text(), QStringLiteral("Edit1"));
    }

    // Three clicks that come close to a title click: the wrong button on a title, the indicator
    // column, and a data row. None may change the order or write the count.
    void otherClicksAreNoTitleClick()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        clickTitle(grid, QStringLiteral("Nom"), Qt::RightButton);
        QTest::mouseClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(3, 3)); // indicator
        clickRow(grid, 2);
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        QCOMPARE(form.Edit1()->text(), QStringLiteral("Edit1"));
        // Rows count from 0 in clickRow and from 1 in RecNo, so row 2 is record 3.
        QCOMPARE(form.DataSource1->DataSet()->RecNo(), 3); // the click on a row moved to it
    }

    // Dragging a title moves the column; the click goes to the column under the release point.
    void dragMovesColumnThenClicks()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        QHeaderView *h = grid->horizontalHeader();
        QWidget *bar = h->viewport();
        const int nom = columnOf(grid, QStringLiteral("Nom"));
        const QPoint from = titleCenter(grid, nom);
        const int annee = columnOf(grid, QStringLiteral("Année"));
        // Eight pixels inside Année's left edge, at the height of the press, so the pointer ends
        // well over the first half of that title.
        const QPoint to(h->sectionViewportPosition(annee) + 8, from.y());
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        // The drag is sent in steps of 10 pixels, as a moving hand would, so the header sees a
        // drag and not one jump. The loop may stop short of the target, so one more move goes
        // exactly there.
        for (int x = from.x(); x >= to.x(); x -= 10)
            QTest::mouseMove(bar, QPoint(x, from.y()));
        QTest::mouseMove(bar, to);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
        // Nom leaves the last place for the second, which gives CustNo, Nom, Année, Ville. The
        // logical index does not change, only the visual one.
        QCOMPARE(h->visualIndex(nom), 1);
        // After the move the release point lies over Nom itself and no longer over Année, which is
        // why the order becomes Nom.
        QCOMPARE(h->logicalIndexAt(to), nom);
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("Nom"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by Nom\n"));
        QCOMPARE(h->visualIndex(nom), 1); // the refresh keeps the new order
    }

    void ctrlDeleteAsksThenDeletes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("Annuler") << "Annuler" << false;
        QTest::newRow("close box") << "" << false;
    }
    void ctrlDeleteAsksThenDeletes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        DialogRecorder dialogs;
        // The reply is set before the key press, since the question is asked and answered while
        // the key is being handled. The empty reply stands for closing the box without a button.
        dialogs.answer(answer);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Rows count from 0 and the keys are 1, 2, 3, 5, 7, so row 1 is customer 2.
        clickRow(form.DBGrid1(), 1); // CustNo 2
        QTest::keyClick(form.DBGrid1(), Qt::Key_Delete, Qt::ControlModifier);

        QCOMPARE(dialogs.shown().size(), 1);
        const ui::DialogRequest &r = dialogs.shown().first();
        QCOMPARE(r.caption, QStringLiteral("Confirmation"));
        QCOMPARE(r.text, QStringLiteral("Supprimer l'enregistrement ?"));
        QCOMPARE(r.icon, QMessageBox::Question);
        QCOMPARE(r.buttons, (QStringList{"OK", "Annuler"}));
        // The request holds the default and escape buttons as indexes into its list of captions.
        // Comparing the captions checks the meaning and not just the position.
        QCOMPARE(r.buttons.at(r.defaultButton), QStringLiteral("OK"));
        QCOMPARE(r.buttons.at(r.escapeButton), QStringLiteral("Annuler"));

        // Reads the table itself, so a row that had only vanished from the grid would not pass as
        // deleted. The grid must then have the same number of rows.
        const QStringList left = queryFile(path, QStringLiteral("SELECT CustNo FROM customer ORDER BY CustNo"));
        QCOMPARE(left, deleted ? QStringList({"1", "3", "5", "7"}) : QStringList({"1", "2", "3", "5", "7"}));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")).size(), left.size());
    }

    // The real box: Enter presses OK, Esc answers "Annuler".
    void realConfirmationBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("left");
        QTest::newRow("Enter") << int(Qt::Key_Return) << "4";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << "5";
    }
    void realConfirmationBox()
    {
        QFETCH(int, key);
        QFETCH(QString, left);
        // No DialogRecorder here: the form has to open a true QMessageBox.
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QString caption, text, buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer answer;
        // The box blocks inside the key press below until it is answered, so the answer has to
        // come from a timer that fires in the box's own event loop. Every 10 ms it looks for the
        // box and returns if it is not up yet.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the key is sent, so the box is answered once. What it shows is copied
            // first, as it is closed by the time the checks run.
            answer.stop();
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton *b : box->buttons())
                buttons += b->text() + QLatin1Char(' ');
            QTest::keyClick(box, Qt::Key(key));
        });
        answer.start(10);
        clickRow(form.DBGrid1(), 0);
        QTest::keyClick(form.DBGrid1(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(caption, QStringLiteral("Confirmation"));
        QCOMPARE(text, QStringLiteral("Supprimer l'enregistrement ?"));
        QCOMPARE(icon, QMessageBox::Question);
        // Each caption is followed by a space, hence the one at the end. The text also fixes the
        // order of the buttons.
        QCOMPARE(buttons, QStringLiteral("OK Annuler "));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{left});
    }

    // Plain Delete and Insert do nothing: the grid neither deletes without Ctrl nor inserts.
    void gridIsReadOnly()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickRow(form.DBGrid1(), 0);
        QTest::keyClick(form.DBGrid1(), Qt::Key_Delete);
        QTest::keyClick(form.DBGrid1(), Qt::Key_Insert);
        QTest::keyClick(form.DBGrid1(), Qt::Key_F2);
        QTest::keyClicks(form.DBGrid1(), QStringLiteral("abc"));
        QVERIFY(dialogs.shown().isEmpty());
        // dsBrowse tells that none of the keys, F2 and the letters included, put the dataset into
        // an edit or insert state. The count below then shows that nothing was deleted or added.
        QCOMPARE(form.DataSource1->DataSet()->State(), dsBrowse);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    void menus()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QList<QAction *> top = form.menuBar()->actions();
        // "&Fichier" first, then the record operations.
        QCOMPARE(top.size(), 2);
        QCOMPARE(top.first()->text(), QStringLiteral("&Fichier"));
        // The stored captions, each with the letter that opens it from the keyboard.
        QCOMPARE(top.last()->text(), QStringLiteral("&Opérations sur les enregistrements"));
        const QStringList captions{"&Ouvrir/Modifier", "&Nouvel enregistrement", "&Supprimer enregistrement actif"};
        // The main menu and the grid's context menu must offer the same three commands in the same
        // order.
        for (QMenu *menu : {form.MainMenu1Operations(), form.PopupMenu1}) {
            QStringList got;
            for (QAction *a : menu->actions())
                got << a->text();
            QCOMPARE(got, captions);
        }
        QCOMPARE(form.ActionList1->actions().size(), 3);

        // Greyed from the first time a menu shows them.
        QVERIFY(form.openModify()->isEnabled());
        // The event carries the position twice, in viewport and in screen coordinates, and goes to
        // the viewport because that is the widget a real right-click on the rows would reach.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), form.DBGrid1()->viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(form.DBGrid1()->viewport(), &event);
        QTRY_VERIFY(form.PopupMenu1->isVisible());
        QVERIFY(!form.openModify()->isEnabled());
        QVERIFY(!form.deleteEnregistrement()->isEnabled());
        // Creating a record stays available while the two commands for an existing record are
        // greyed.
        QVERIFY(form.newEnregistrement()->isEnabled());
        form.PopupMenu1->close();
    }

    void newRecordCommand()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        // The new-record command works through the global mainFormulaire, so the test supplies
        // one. It is never shown, and the form the command opens becomes its child.
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMenu *menu = form.MainMenu1Operations();
        menu->popup(form.mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(menu->isVisible());
        // actionGeometry gives the entry's rectangle in the menu's own coordinates, so the click
        // lands on the entry as a user's would, which needs the menu to be visible first.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(form.newEnregistrement()).center());
        // findChildren does not count hidden itself, so 1 means that one click opened exactly one
        // form.
        QCOMPARE(hidden.findChildren<TmainFormulaire *>().size(), 1);
        QVERIFY(hidden.findChildren<TmainFormulaire *>().first()->isVisible());
        // hidden is destroyed when the case ends, and the global would otherwise keep pointing to
        // it.
        mainFormulaire = nullptr;
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("ordering") << "Ordonné par" << "ordonnancement";
        QTest::newRow("direction") << "croissant" << "bsens";
        QTest::newRow("filter") << "Filtre" << "filtre";
        QTest::newRow("operation") << "Opération" << "operation";
        QTest::newRow("memo") << "Requête utilisée" << "Memo1";
        QTest::newRow("count") << "Nombre d'enregistrements" << "Edit1";
        QTest::newRow("grid") << "Clients" << "DBGrid1";
        QTest::newRow("first") << "Premier enregistrement" << "nbFirst";
        QTest::newRow("prior") << "Enregistrement précédent" << "nbPrior";
        QTest::newRow("next") << "Enregistrement suivant" << "nbNext";
        QTest::newRow("last") << "Dernier enregistrement" << "nbLast";
        QTest::newRow("insert") << "Insérer un enregistrement" << "nbInsert";
        QTest::newRow("delete") << "Supprimer l'enregistrement" << "nbDelete";
        QTest::newRow("edit") << "Modifier l'enregistrement" << "nbEdit";
        QTest::newRow("post") << "Valider les modifications" << "nbPost";
        QTest::newRow("cancel") << "Annuler les modifications" << "nbCancel";
        QTest::newRow("refresh") << "Rafraîchir les données" << "nbRefresh";
    }
    void accessibleNames()
    {
        QFETCH(QString, accessibleName);
        QFETCH(QString, objectName);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Every widget that answers to the name is gathered, hidden ones too, such as those in the
        // filter panel. Comparing the whole list with a single object name therefore fails both
        // when the name is missing and when two controls share it.
        QStringList found;
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (qobject_cast<QLabel *>(w))
                continue; // the labels name the controls
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            if (!a)
                continue;
            // Its own name, or (for a list on this desktop) the label the screen reader reads for it.
            bool named = a->text(QAccessible::Name) == accessibleName;
            // Each entry pairs a related object with the kind of relation. Asking for
            // QAccessible::Label limits them to the objects that label this widget.
            for (const auto &[label, relation] : a->relations(QAccessible::Label))
                named = named || label->text(QAccessible::Name) == accessibleName;
            // Recorded once per widget, even if both its own name and a label match.
            if (named)
                found << w->objectName();
        }
        QCOMPARE(found, QStringList{objectName});
    }
};

QTEST_MAIN(TestBrowseGrid)
#include "tst_browse_grid.moc"
