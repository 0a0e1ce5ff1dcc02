// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// What a screen reader and a keyboard user meet: the boxes are tied to their
// labels, the grid's columns are named, the navigator can be pressed through
// its accessible interface, the record form's controls are named, and Tab
// walks the controls in the order they are laid out.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "testsupport.h"
#include "useractions.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace testsupport;

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = accessible(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

// The texts of the labels tied to a control.
QStringList labelsOf(QWidget *widget)
{
    QStringList texts;
    const auto relations = accessible(widget)->relations(QAccessible::Label);
    for (const auto &relation : relations)
        texts << relation.first->text(QAccessible::Name);
    return texts;
}

// The buttons of a bar, left to right.
QList<QAbstractButton *> buttonsLeftToRight(QWidget *bar)
{
    QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
    return buttons;
}

// Gives focus to a control, then presses Tab until focus reaches the stop
// (or comes back round, or leaves the window): the controls it went through.
QStringList tabWalk(QWidget *from, QWidget *stop)
{
    from->setFocus(Qt::TabFocusReason);
    QStringList names;
    QWidget *focused = QApplication::focusWidget();
    for (int steps = 0; focused && steps < 40; ++steps) {
        names << focused->objectName();
        if (focused == stop || (steps > 0 && focused == from))
            break;
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    return names;
}

// The controls Tab goes through, in the window's focus chain: those that take
// focus by Tab and can have it now.
QStringList tabChain(QWidget *window)
{
    QStringList names;
    QWidget *w = window;
    do {
        w = w->nextInFocusChain();
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            names << w->objectName();
    } while (w != window);
    return names;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        path = createCustomerDatabase(dir, sampleCustomers());
        browse = std::make_unique<TForm1>(path);
        hidden = std::make_unique<TmainFormulaire>();
        mainFormulaire = hidden.get();
        browse->show();
        QVERIFY(QTest::qWaitForWindowActive(browse.get()));
    }
    void cleanupTestCase()
    {
        hidden.reset();
        browse.reset();
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // Boxes are tied to the label beside them, so a screen reader reads the
    // label with the box (on this desktop a list's own name is its current item).
    void labelledControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::newRow("ordering box") << "ordonnancement" << "Ordonné par :";
        QTest::newRow("filter box") << "filtre" << "Filtre :";
        QTest::newRow("operation list") << "operation" << "Opération";
        QTest::newRow("memo") << "Memo1" << "Requête utilisée";
    }
    void labelledControls()
    {
        QFETCH(QString, control);
        QFETCH(QString, label);
        auto *widget = browse->findChild<QWidget *>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(labelsOf(widget), QStringList{label});
    }

    void gridColumns()
    {
        auto *grid = browse->findChild<QTableView *>(QStringLiteral("DBGrid1"));
        QVERIFY(grid);
        QAccessibleInterface *table = accessible(grid);
        QVERIFY(table && table->tableInterface());
        QStringList headers;
        for (int i = 0; i < table->childCount(); ++i) {
            QAccessibleInterface *child = table->child(i);
            if (child && child->role() == QAccessible::ColumnHeader)
                headers << child->text(QAccessible::Name);
        }
        QCOMPARE(headers, (QStringList{"CustNo", "Année", "Ville", "Nom"}));
    }

    // A screen reader can press a navigator button: "Dernier enregistrement"
    // moves the grid to the last customer.
    void navigatorPressedThroughAccessibility()
    {
        auto *navigator = browse->findChild<QWidget *>(QStringLiteral("DBNavigator1"));
        auto *grid = browse->findChild<QTableView *>(QStringLiteral("DBGrid1"));
        QVERIFY(navigator && grid);
        QAbstractButton *last = buttonsLeftToRight(navigator).value(3);
        QVERIFY(last);
        QCOMPARE(accessibleName(last), QStringLiteral("Dernier enregistrement"));
        QCOMPARE(grid->currentIndex().row(), 0);
        QAccessibleActionInterface *actions = accessible(last)->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(grid->currentIndex().row() > 0);
        QCOMPARE(grid->currentIndex().row(), grid->model()->rowCount() - 1);
        buttonsLeftToRight(navigator).at(0)->click();
        QCOMPARE(grid->currentIndex().row(), 0);
    }

    // With the filter panel shown (a click on the "Nom" title), focus goes
    // through the controls group by group as laid out: ordering, filter, SQL
    // text, grid, navigator, record count.
    void browseTabOrder()
    {
        showFilterPanel();
        if (QTest::currentTestFailed())
            return;
        const QStringList chain = tabChain(browse.get());
        QStringList windowControls = chain;
        windowControls.removeIf([this](const QString &name) { return navigatorButtons().contains(name); });
        QCOMPARE(windowControls, (QStringList{"ordonnancement", "bsens", "filtre", "operation", "Memo1", "DBGrid1", "Edit1"}));

        QStringList laidOut{"ordonnancement", "bsens", "filtre", "operation", "Memo1", "DBGrid1"};
        laidOut << enabledNavigatorButtons() << "Edit1";
        QCOMPARE(chain, laidOut);
    }
    // The same order with the keys, up to the grid, which keeps Tab for
    // moving between its cells.
    void browseTabKeys()
    {
        showFilterPanel();
        if (QTest::currentTestFailed())
            return;
        auto *first = browse->findChild<QWidget *>(QStringLiteral("ordonnancement"));
        auto *grid = browse->findChild<QWidget *>(QStringLiteral("DBGrid1"));
        QVERIFY(first && grid);
        QCOMPARE(tabWalk(first, grid), (QStringList{"ordonnancement", "bsens", "filtre", "operation", "Memo1", "DBGrid1"}));
        // Tab stays in the grid for its cells; Ctrl+Tab goes on to the navigator, Ctrl+Shift+Tab back.
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), enabledNavigatorButtons().first());
        grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Memo1"));
    }

    void recordFormControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("number") << "custNo" << "CustNo" << "";
        QTest::newRow("company") << "societe" << "Company" << "";
        QTest::newRow("address") << "Adresse" << "Addr1" << "";
        QTest::newRow("save") << "bSave" << "Enregistrer" << "Enregistrer et fermer le formulaire";
        QTest::newRow("cancel") << "bAnnuler" << "Annuler" << "Refermer le formulaire";
        QTest::newRow("apply") << "bAppliquer" << "Appliquer" << "Appliquer les modifications";
    }
    // The boxes are named by their labels, the buttons by their captions and
    // described by their hints.
    void recordFormControls()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TmainFormulaire *form = openNewRecord();
        QVERIFY(form);
        auto *widget = form->findChild<QWidget *>(control);
        QVERIFY2(widget, qPrintable(control));
        if (!description.isEmpty())
            QCOMPARE(accessible(widget)->text(QAccessible::Description), description);
        QCOMPARE(accessibleName(widget), name);
        form->close();
    }

    // The number box is disabled and so is "Appliquer" until a change: Tab
    // goes from the company box down to the buttons, left to right, and round.
    void recordFormTabOrder()
    {
        TmainFormulaire *form = openNewRecord();
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        const QStringList order{"societe", "Adresse", "bSave", "bAnnuler"};
        QCOMPARE(tabChain(form), order);
        auto *first = form->findChild<QWidget *>(order.first());
        QVERIFY(first);
        QCOMPARE(tabWalk(first, nullptr), order + QStringList{order.first()});
        form->close();
    }

private:
    void showFilterPanel()
    {
        auto *grid = browse->findChild<QTableView *>(QStringLiteral("DBGrid1"));
        QVERIFY(grid);
        QHeaderView *header = grid->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
        auto *panel = browse->findChild<QWidget *>(QStringLiteral("pFiltre"));
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
    }
    QStringList navigatorButtons() const
    {
        QStringList names;
        for (QAbstractButton *b : buttonsLeftToRight(browse->findChild<QWidget *>(QStringLiteral("DBNavigator1"))))
            names << b->objectName();
        return names;
    }
    QStringList enabledNavigatorButtons() const
    {
        QStringList names;
        for (QAbstractButton *b : buttonsLeftToRight(browse->findChild<QWidget *>(QStringLiteral("DBNavigator1"))))
            if (b->isEnabled() && (b->focusPolicy() & Qt::TabFocus))
                names << b->objectName();
        return names;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TForm1> browse;
    std::unique_ptr<TmainFormulaire> hidden;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
