// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The browse window's controls stay right whichever way they change: after a
// refresh that failed, and when a screen reader presses the direction button.

#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using namespace browsedriver;

class TestBrowseState : public DatabaseFixture
{
    Q_OBJECT
private Q_SLOTS:
    // The grid's query is closed after a failed refresh; the next title's
    // type still decides the filter panel.
    void filterPanelAfterFailedRefresh_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("panel");
        QTest::newRow("column missing, then a text column") << "missing column" << "Nom" << true;
        QTest::newRow("column missing, then a number column") << "missing column" << "Année" << false;
        QTest::newRow("failing filter, then another text column") << "failing filter" << "Ville" << true;
        QTest::newRow("failing filter, then a number column") << "failing filter" << "CustNo" << false;
    }
    void filterPanelAfterFailedRefresh()
    {
        QFETCH(QString, failure);
        QFETCH(QString, next);
        QFETCH(bool, panel);
        const bool missingColumn = failure == QLatin1String("missing column");
        if (missingColumn)
            execOnFile(path, QStringLiteral("ALTER TABLE customer DROP COLUMN Ville"));
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (missingColumn) {
            clickTitle(form.DBGrid1(), QStringLiteral("Ville"));
        } else {
            clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QGuiApplication::clipboard()->setText(QStringLiteral("Du") + QChar(0));
            QTest::keySequence(form.filtre(), QKeySequence::Paste);
        }
        QVERIFY(!form.DataSource1->DataSet()->Active());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);

        clickTitle(form.DBGrid1(), next);
        QCOMPARE(form.ordonnancement()->text(), next);
        QCOMPARE(form.pFiltre()->isVisible(), panel);
        if (missingColumn) {
            QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by %1\n").arg(next));
            QCOMPARE(columnTexts(form.DBGrid1(), next).size(), 5);
        }
        if (panel) {
            // The panel is there to mend the filter, which then applies to the new column.
            const bool ville = next == QLatin1String("Ville");
            QTest::keyClick(form.filtre(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(form.filtre(), ville ? QStringLiteral("Pa") : QStringLiteral("Du"));
            QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer WHERE %1 LIKE '%2%' order by %1\n")
                                                      .arg(next, ville ? QStringLiteral("Pa") : QStringLiteral("Du")));
            QCOMPARE(columnTexts(form.DBGrid1(), next),
                     ville ? QStringList({"Paris", "Paris"}) : QStringList({"Dupont", "Durand"}));
            QVERIFY(form.DataSource1->DataSet()->Active());
        }
        QVERIFY(dialogs.shown().isEmpty());
    }

    // A click, a key, a screen reader's press or toggle: the caption, the
    // order and the rows follow the button's state, one refresh each time.
    void directionButtonEveryWay_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("mouse click") << "mouse";
        QTest::newRow("space bar") << "space";
        QTest::newRow("accessible press") << QAccessibleActionInterface::pressAction();
        QTest::newRow("accessible toggle") << QAccessibleActionInterface::toggleAction();
    }
    void directionButtonEveryWay()
    {
        QFETCH(QString, way);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QToolButton *button = form.bsens();
        auto press = [&] {
            if (way == QLatin1String("mouse")) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (way == QLatin1String("space")) {
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Space);
            } else {
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
                QVERIFY(accessible && accessible->actionInterface());
                // A toggle button offers "Toggle"; a press is still carried out.
                if (way == QAccessibleActionInterface::toggleAction())
                    QVERIFY(accessible->actionInterface()->actionNames().contains(way));
                accessible->actionInterface()->doAction(way);
            }
        };
        QSignalSpy refreshes(form.DataSource1, &TDataSource::DataChange);

        press();
        QVERIFY(QTest::qWaitFor([&] { return button->isChecked(); }, 2000));
        QCOMPARE(button->text(), QStringLiteral("décroissant"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by CustNo DESC\n"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"7", "5", "3", "2", "1"}));
        QCOMPARE(refreshes.size(), 1);

        press();
        QVERIFY(QTest::qWaitFor([&] { return !button->isChecked(); }, 2000));
        QCOMPARE(button->text(), QStringLiteral("croissant"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by CustNo\n"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));
        QCOMPARE(refreshes.size(), 2);

        // The next refresh, from a title, keeps the order the caption says.
        clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by CustNo\n"));
    }
};

QTEST_MAIN(TestBrowseState)
#include "tst_browse_state.moc"
