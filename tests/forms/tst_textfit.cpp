// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Every text of both windows can be read at the stored layout: labels,
// button captions and grid titles fit the room their panels leave them and
// no control covers them, in each state the browse window can be in.

#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "main.h"
#include "testsupport.h"
#include "textfit.h"
#include "useractions.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace testsupport;

// Opens windows on screen and asks textfit::unreadable for the texts in them that cannot be read;
// an empty list is a pass. Two tests do this for the program's own windows, browseWindow once per
// row of its data. The third turns the question round: it builds windows that hide a text on
// purpose and fails if the check stays silent, then makes room and expects silence. Each window is
// waited for until it is exposed before it is measured.
class TestTextFit : public DatabaseFixture
{
    Q_OBJECT
private Q_SLOTS:
    // The browse window as it opens, then with the filter panel shown, then descending.
    void browseWindow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("descending");
        // An empty title means no click, so this row measures the layout the window opens with.
        QTest::newRow("at start-up") << QString() << false;
        QTest::newRow("ordered by Nom") << "Nom" << false;
        QTest::newRow("ordered by Année, décroissant") << "Année" << true;
        QTest::newRow("ordered by Ville, décroissant") << "Ville" << true;
    }
    void browseWindow()
    {
        QFETCH(QString, title);
        QFETCH(bool, descending);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (!title.isEmpty())
            browsedriver::clickTitle(form.DBGrid1(), title);
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        // The panel belongs to Nom and Ville; at start-up and under Année it must stay hidden.
        // Tested first, so that the fit is measured in the state the row names.
        QCOMPARE(form.pFiltre()->isVisible(), title == QLatin1String("Nom") || title == QLatin1String("Ville"));
        const QStringList faults = textfit::unreadable(&form);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void recordForm()
    {
        TForm1 browse(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        browse.show();
        TmainFormulaire *form = openNewRecord();
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QStringList faults = textfit::unreadable(form);
        mainFormulaire = nullptr;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The check itself: each of these small windows hides part of a text.
    void checkSeesHiddenText_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("label too narrow") << "narrow";
        QTest::newRow("label cut by its panel") << "panel";
        QTest::newRow("label under a box") << "covered";
        QTest::newRow("button too narrow") << "button";
        QTest::newRow("two lines in the height of one") << "lines";
    }
    void checkSeesHiddenText()
    {
        QFETCH(QString, fault);
        QWidget window;
        window.resize(300, 200);
        auto *panel = new QFrame(&window);
        panel->setObjectName(QStringLiteral("panel"));
        panel->setGeometry(0, 0, 300, 200);
        auto *label = new QLabel(QStringLiteral("Ordonné par :"), panel);
        label->setObjectName(QStringLiteral("label"));
        label->move(8, 40);
        label->adjustSize();
        // adjustSize has just given the label the full width of its text, so the cases below can
        // cut a few pixels from it whatever the font.
        const int textWidth = label->width();
        if (fault == QLatin1String("narrow")) {
            label->resize(textWidth - 3, label->height());
        } else if (fault == QLatin1String("panel")) {
            // The label starts at x 8 and ends at 8 + textWidth, two pixels past this edge: a text
            // 70 wide ends at 78 in a panel 76 wide.
            panel->resize(8 + textWidth - 2, 200);
        } else if (fault == QLatin1String("covered")) {
            auto *box = new QLineEdit(panel);
            box->setObjectName(QStringLiteral("box"));
            // Starts four pixels before the label's right end and spans y 37 to 58, across the
            // label's top at 40. A child made later is stacked above its siblings, so the box
            // covers the text.
            box->setGeometry(8 + textWidth - 4, 37, 121, 21);
        } else if (fault == QLatin1String("button")) {
            auto *button = new QPushButton(QStringLiteral("Enregistrer les modifications"), panel);
            button->setObjectName(QStringLiteral("button"));
            button->setGeometry(8, 100, 75, 25);
        } else if (fault == QLatin1String("lines")) {
            label->setText(QStringLiteral("une ligne\net une autre"));
            label->resize(textWidth, label->fontMetrics().height());
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!textfit::unreadable(&window).isEmpty());
        // The same window with room for everything passes.
        for (QWidget *w : window.findChildren<QWidget *>()) {
            // Takes away the box or button a case added, which leaves the label alone with its
            // panel.
            if (w != panel && w != label)
                w->hide();
        }
        panel->resize(300, 200);
        label->setText(QStringLiteral("Ordonné par :"));
        label->adjustSize();
        QCOMPARE(textfit::unreadable(&window), QStringList());
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
