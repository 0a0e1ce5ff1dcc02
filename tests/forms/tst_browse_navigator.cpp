// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The navigator beside the grid: its buttons, and what they write to the file.

#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using namespace browsedriver;

namespace {
// The buttons' enabled states, first to refresh, as "1" and "0".
QString enabledMask(TDBNavigator *nav)
{
    QString mask;
    for (int b = nbFirst; b <= nbRefresh; ++b)
        mask += nav->button(TNavigateBtn(b))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return mask;
}

void press(TDBNavigator *nav, TNavigateBtn which)
{
    QTest::mouseClick(nav->button(which), Qt::LeftButton);
}
} // namespace

// Before its first use in a table of cases.
Q_DECLARE_METATYPE(TDataSetState)

class TestBrowseNavigator : public DatabaseFixture
{
    Q_OBJECT
private Q_SLOTS:
    void buttons()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        for (int b = nbFirst; b <= nbRefresh; ++b) {
            QToolButton *button = nav->button(TNavigateBtn(b));
            QCOMPARE(button->parentWidget(), nav);
            QVERIFY(button->toolTip().isEmpty()); // hints are off in this window
            QVERIFY(!button->icon().isNull());
            const bool repeats = b == nbPrior || b == nbNext;
            QCOMPARE(button->autoRepeat(), repeats);
            if (repeats) {
                QCOMPARE(button->autoRepeatDelay(), 400);
                QCOMPARE(button->autoRepeatInterval(), 100);
            }
        }
        // Left to right, in the order of their operations.
        for (int b = nbFirst; b < nbRefresh; ++b)
            QVERIFY(nav->button(TNavigateBtn(b))->x() < nav->button(TNavigateBtn(b + 1))->x());
    }

    void enabledByState_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("mask");
        //                                      first prior next last insert delete edit post cancel refresh
        QTest::newRow("first row") << "" << "0011111001";
        QTest::newRow("middle row") << "next" << "1111111001";
        QTest::newRow("last row") << "last" << "1100111001";
        QTest::newRow("editing") << "edit" << "0011110110";
        QTest::newRow("inserting") << "insert" << "0011110110";
        QTest::newRow("after cancel") << "next edit cancel" << "1111111001";
        QTest::newRow("empty table") << "empty" << "0000101001";
        QTest::newRow("no dataset") << "closed" << "0000000000";
    }
    void enabledByState()
    {
        QFETCH(QString, steps);
        QFETCH(QString, mask);
        if (steps == QLatin1String("empty"))
            execOnFile(path, QStringLiteral("DELETE FROM customer"));
        if (steps == QLatin1String("closed"))
            execOnFile(path, QStringLiteral("ALTER TABLE customer RENAME TO other"));
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        const QMap<QString, TNavigateBtn> buttons{{"next", nbNext}, {"last", nbLast}, {"edit", nbEdit},
                                                  {"insert", nbInsert}, {"cancel", nbCancel}};
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (buttons.contains(step))
                press(nav, buttons[step]);
        }
        QCOMPARE(enabledMask(nav), mask);
    }

    // The grid and the navigator move together.
    void movesTheGridsRow()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        TDBGrid *grid = form.DBGrid1();
        press(nav, nbNext);
        press(nav, nbNext);
        QCOMPARE(grid->currentIndex().row(), 2);
        press(nav, nbPrior);
        QCOMPARE(grid->currentIndex().row(), 1);
        press(nav, nbLast);
        QCOMPARE(grid->currentIndex().row(), 4);
        press(nav, nbFirst);
        QCOMPARE(grid->currentIndex().row(), 0);
        clickRow(grid, 3);
        QCOMPARE(enabledMask(nav), QStringLiteral("1111111001"));
    }

    void insertAndPost()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        press(nav, nbInsert);
        QCOMPARE(form.DataSource1->DataSet()->State(), dsInsert);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 6);
        QCOMPARE(form.DBGrid1()->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("*"));
        press(nav, nbPost);
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(form.DataSource1->DataSet()->State(), dsBrowse);
        // The grid edits nothing: the row goes in with the values it has, the key from the table.
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo, Nom, Ville FROM customer WHERE CustNo > 7")),
                 QStringList{"8|NULL|NULL"});
    }

    void insertWithValueThenCancel()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        press(nav, nbInsert);
        press(nav, nbCancel);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 5);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // A data-aware edit would set the field; the grid has none, so the test does.
    void editAndPost()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        press(nav, nbNext); // CustNo 2
        press(nav, nbEdit);
        QCOMPARE(form.DBGrid1()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
        form.DataSource1->DataSet()->FieldByName(QStringLiteral("Ville"))->setValue(Variant("Nice"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Ville")).at(1), QStringLiteral("Nice"));
        press(nav, nbPost);
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo, Ville FROM customer ORDER BY CustNo")),
                 (QStringList{"1|Paris", "2|Nice", "3|Lyon", "5|Paris", "7|Saint-Étienne"}));
    }

    void deleteAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("OK") << "OK" << QStringList{"1", "3", "5", "7"};
        QTest::newRow("Annuler") << "Annuler" << QStringList{"1", "2", "3", "5", "7"};
        QTest::newRow("close box") << "" << QStringList{"1", "2", "3", "5", "7"};
    }
    void deleteAsks()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        DialogRecorder dialogs;
        dialogs.answer(answer);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBNavigator *nav = form.DBNavigator1();
        press(nav, nbNext);
        press(nav, nbDelete);
        QCOMPARE(dialogs.shown().size(), 1);
        const ui::DialogRequest &r = dialogs.shown().first();
        QCOMPARE(r.caption, QStringLiteral("Confirmation"));
        QCOMPARE(r.text, QStringLiteral("Supprimer l'enregistrement ?"));
        QCOMPARE(r.icon, QMessageBox::Question);
        QCOMPARE(r.buttons, (QStringList{"OK", "Annuler"}));
        QCOMPARE(r.defaultButton, 0);
        QCOMPARE(r.escapeButton, 1);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo FROM customer ORDER BY CustNo")), left);
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), left);
    }

    void refreshRereads()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (9, 'Zola'); "
                                        "DELETE FROM customer WHERE CustNo = 3"));
        press(form.DBNavigator1(), nbRefresh);
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"1", "2", "5", "7", "9"}));
    }

    // The database refuses: the box says why, and nothing the user did is lost.
    void refusedPostKeepsTheRow()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        refuseOnCustomer(path, QStringLiteral("INSERT"), QStringLiteral("Client refusé"));
        TDBNavigator *nav = form.DBNavigator1();
        TDataSet *d = form.DataSource1->DataSet();
        press(nav, nbInsert);
        d->FieldByName(QStringLiteral("Nom"))->setValue(Variant("Zola"));
        press(nav, nbPost);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Client refusé.")});
        QCOMPARE(d->State(), dsInsert);
        QCOMPARE(d->FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Zola"));
        QCOMPARE(enabledMask(nav), QStringLiteral("0011110110"));

        stopRefusingOnCustomer(path, QStringLiteral("INSERT"));
        press(nav, nbPost);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom FROM customer WHERE CustNo = 8")), QStringList{"Zola"});
    }

    void refusedDeleteKeepsTheRow()
    {
        DialogRecorder dialogs;
        dialogs.answer(QStringLiteral("OK"));
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        refuseOnCustomer(path, QStringLiteral("DELETE"), QStringLiteral("Suppression interdite"));
        press(form.DBNavigator1(), nbDelete);
        QCOMPARE(dialogs.texts().last(), QStringLiteral("Suppression interdite."));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
    }

    // Another program removed the row meanwhile: the edit cannot find it.
    void editOfAVanishedRow()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        execOnFile(path, QStringLiteral("DELETE FROM customer WHERE CustNo = 1"));
        TDataSet *d = form.DataSource1->DataSet();
        press(form.DBNavigator1(), nbEdit);
        d->FieldByName(QStringLiteral("Nom"))->setValue(Variant("Dupond"));
        press(form.DBNavigator1(), nbPost);
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.texts().first().startsWith(QStringLiteral("Impossible de trouver la ligne")));
        QCOMPARE(d->State(), dsEdit);
        QCOMPARE(d->FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Dupond"));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"4"});
    }

    // Leaving the grid drops an inserted row nobody touched, and only such a row.
    void leavingTheGridCancelsAnUntouchedInsert_data()
    {
        QTest::addColumn<bool>("touched");
        QTest::addColumn<TDataSetState>("state");
        QTest::newRow("untouched") << false << dsBrowse;
        QTest::newRow("touched") << true << dsInsert;
    }
    void leavingTheGridCancelsAnUntouchedInsert()
    {
        QFETCH(bool, touched);
        QFETCH(TDataSetState, state);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.DBGrid1()->setFocus();
        QTRY_VERIFY(form.DBGrid1()->hasFocus());
        press(form.DBNavigator1(), nbInsert);
        if (touched)
            form.DataSource1->DataSet()->FieldByName(QStringLiteral("Nom"))->setValue(Variant("Zola"));
        QVERIFY(form.DBGrid1()->hasFocus()); // the navigator does not take it
        QTest::mouseClick(form.Edit1(), Qt::LeftButton);
        QTRY_VERIFY(form.Edit1()->hasFocus());
        QCOMPARE(form.DataSource1->DataSet()->State(), state);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), touched ? 6 : 5);
    }
};

QTEST_MAIN(TestBrowseNavigator)
#include "tst_browse_navigator.moc"
