// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The browse window driven as a person does: ordering by a column title,
// flipping the direction, filtering, and what the memo and Edit1 show.

#include "ADOSqlExecute.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using namespace browsedriver;

namespace {
// French alphabetical order, ignoring case, as a French reader expects.
QStringList sorted(QStringList list, Qt::SortOrder order = Qt::AscendingOrder)
{
    // QString's own order compares code units, so "d'Artagnan" would land after "Martin" and any
    // "É" after "Z". The collator compares by French rules instead and is itself the comparison
    // passed to the sort.
    QCollator french{QLocale(QLocale::French, QLocale::France)};
    french.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), french);
    // Descending is the ascending list turned round, so "Lyon, Marseille, Paris, Paris,
    // Saint-Étienne" becomes "Saint-Étienne, Paris, Paris, Marseille, Lyon".
    if (order == Qt::DescendingOrder)
        std::reverse(list.begin(), list.end());
    return list;
}
} // namespace

// Each case opens its own TForm1 on the inherited path, drives it with mouse and keys, then
// compares the memo's SQL with the rows in the grid. Checking both shows that the text displayed
// and the query run agree. Cases count on starting from the same five customers:
// edit1KeepsStartUpCount inserts two rows, yet sameTitleReruns after it expects five plus its own
// one.
class TestBrowse : public DatabaseFixture
{
    Q_OBJECT
private Q_SLOTS:
    void startUpState()
    {
        // Declared ahead of the form because opening the form can already raise dialogs, as
        // titleClickWithClosedDesignQuery shows. The empty list at the end therefore covers
        // start-up too.
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The start-up text spells the column "custNo", while a composed query spells it "CustNo"
        // like the grid title. The comparison is case-sensitive, so this line also tells that no
        // composed query has replaced the first one.
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by custNo\n"));
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("CustNo"));
        QVERIFY(form.ordonnancement()->isReadOnly());
        QCOMPARE(form.bsens()->text(), QStringLiteral("croissant"));
        QVERIFY(form.bsens()->isCheckable());
        QVERIFY(!form.bsens()->isChecked());
        QCOMPARE(form.operation()->currentText(), QStringLiteral("Commence par"));
        QVERIFY(!form.pFiltre()->isVisible()); // CustNo is a number
        // The box holds its own name until a title click writes the count into it. Other cases use
        // this text as proof that no title click was handled.
        QCOMPARE(form.Edit1()->text(), QStringLiteral("Edit1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
        QVERIFY(dialogs.shown().isEmpty());
    }

    // One click on a text column changes four things together: the ordering box, the filter panel,
    // the SQL and the count. A click on a numeric column then has to hide the panel again.
    void clickOnNomTitle()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));

        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("Nom"));
        QVERIFY(form.pFiltre()->isVisible());
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by Nom\n"));
        const QStringList names = columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        // The size is checked before the order because an empty list equals its sorted copy and
        // would pass the next line.
        QCOMPARE(names.size(), 5);
        QCOMPARE(names, sorted(names));
        QCOMPARE(form.Edit1()->text(), QStringLiteral("5"));

        // Back to a numeric column: the panel goes away again.
        clickTitle(form.DBGrid1(), QStringLiteral("Année"));
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("Année"));
        QVERIFY(!form.pFiltre()->isVisible());
        // The expected years are written out in full, so a lost row fails here as well as a wrong
        // order.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Année")),
                 (QStringList{"1975", "1987", "1990", "1999", "2001"}));
        QVERIFY(dialogs.shown().isEmpty());
    }

    void typingFilters()
    {
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The filter box sits in a panel that is hidden while the order is on CustNo, so a text
        // column has to be chosen before the box can be clicked.
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QTest::mouseClick(form.filtre(), Qt::LeftButton);
        QTest::keyClicks(form.filtre(), QStringLiteral("Du"));

        // Typing is enough to refresh: nothing is pressed between the last letter and this check.
        // "Commence par" is still selected, so "Du" becomes 'Du%' and keeps Dupont and Durand.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"Dupont", "Durand"}));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom\n"));

        // Case is ignored, as in the first platform's engine.
        QTest::keyClick(form.filtre(), Qt::Key_A, Qt::ControlModifier);
        // The selection made by Ctrl+A is replaced by the first letter typed. Without it the box
        // would read "Dumar" and match nobody.
        QTest::keyClicks(form.filtre(), QStringLiteral("mar"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), QStringList{"Martin"});
        QVERIFY(dialogs.shown().isEmpty());
    }

    // The button is checkable, and its checked state, its caption and the DESC in the SQL have to
    // change together. The second click proves that all three come back, not just that they can be
    // switched on.
    void directionButtonTwice()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
        QVERIFY(form.bsens()->isChecked());
        QCOMPARE(form.bsens()->text(), QStringLiteral("décroissant"));
        // No title has been clicked here, so the button alone makes the form compose a query, with
        // the column name taken as "CustNo".
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by CustNo DESC\n"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"7", "5", "3", "2", "1"}));

        QTest::mouseClick(form.bsens(), Qt::LeftButton);
        QVERIFY(!form.bsens()->isChecked());
        QCOMPARE(form.bsens()->text(), QStringLiteral("croissant"));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by CustNo\n"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));
    }

    // Filter and direction are combined to check that WHERE comes before ORDER BY and that
    // changing one does not drop the other.
    void descendingWithFilter()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Ville"));
        QTest::keyClicks(form.filtre(), QStringLiteral("a"));
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
        QCOMPARE(form.Memo1()->toPlainText(),
                 QStringLiteral("SELECT * FROM customer WHERE Ville LIKE 'a%' order by Ville DESC\n"));
        // No town begins with "a", so the grid is empty although the query ran well. The memo
        // check above tells this apart from a query that failed, since a failing one leaves the
        // memo unchanged.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Ville")), QStringList{});
        // Backspace empties the box, which brings all five towns back while the direction stays
        // descending. Paris is there twice, so duplicates must survive too.
        QTest::keyClick(form.filtre(), Qt::Key_Backspace);
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Ville")),
                 sorted({"Lyon", "Paris", "Saint-Étienne", "Marseille", "Paris"}, Qt::DescendingOrder));
    }

    // A new operation waits for the next refresh.
    void operationAloneDoesNotRerun()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // No name begins with "t", so the grid is empty under "Commence par". Three names contain
        // a "t", which makes any early re-run with "Contient" visible in the grid.
        QTest::keyClicks(form.filtre(), QStringLiteral("t"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), QStringList{});
        const QString before = form.Memo1()->toPlainText();

        form.operation()->setFocus();
        // The list starts at index 1, "Commence par", so two presses of Down reach index 3.
        QTest::keyClick(form.operation(), Qt::Key_Down); // "Finit par"
        QTest::keyClick(form.operation(), Qt::Key_Down); // "Contient"
        QCOMPARE(form.operation()->currentText(), QStringLiteral("Contient"));
        QCOMPARE(form.Memo1()->toPlainText(), before);
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), QStringList{});

        QTest::mouseClick(form.filtre(), Qt::LeftButton); // a click in the box refreshes
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer WHERE Nom LIKE '%t%' order by Nom\n"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"d'Artagnan", "Dupont", "Martin"}));
    }

    // Edit1 counts the design-time query, read once at start-up.
    void edit1KeepsStartUpCount()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The rows are written straight to the database after the form has read its count, so the
        // form has no notice of them.
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40, 'Dubois');"
                                        "INSERT INTO customer (CustNo, Nom) VALUES (41, 'Dumas')"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // Seven rows prove that the new customers reached the grid. Only then does the 5 in Edit1
        // show that the count is the old one and not that the insert failed.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")).size(), 7);
        QCOMPARE(form.Edit1()->text(), QStringLiteral("5"));
        QTest::keyClicks(form.filtre(), QStringLiteral("Dub"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // The grid now holds one row and the table seven, so 5 can come from neither.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), QStringList{"Dubois"});
        QCOMPARE(form.Edit1()->text(), QStringLiteral("5"));
    }

    // The same title again re-runs the query, the panel as it was.
    void sameTitleReruns()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        // Zola is added behind the form's back. The order is already by Nom, so the row can appear
        // only if the second click on the same title really runs the query again.
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40, 'Zola')"));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        const QStringList names = columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(names.size(), 6);
        QVERIFY(names.contains(QStringLiteral("Zola")));
        QVERIFY(form.pFiltre()->isVisible());
    }

    // Each row gives a filter text that makes the query fail to open. The long one is 20000 euro
    // signs, which take three bytes each in UTF-8, so 60000 bytes for a single pattern.
    void failingFilterThenCorrected_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("fileOnly");
        // No engine takes a NUL character in a statement.
        QTest::newRow("NUL character") << (QStringLiteral("Du") + QChar(0) + QStringLiteral("x")) << false;
        // Longer than the file's engine accepts in a pattern; a server has no such limit.
        QTest::newRow("pattern too long") << QString(20000, QChar(0x20AC)) << true;
    }
    void failingFilterThenCorrected()
    {
        QFETCH(QString, failing);
        QFETCH(bool, fileOnly);
        // fileOnly marks input that fails on the file's engine alone. On a server the query would
        // open and the checks for a closed dataset would not hold.
        if (fileOnly && databasesOnServer())
            QSKIP("the server takes patterns of any length");
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(3); // "Contient"
        QTest::keyClicks(form.filtre(), QStringLiteral("Du"));
        // The last query that opened, with LIKE '%Du%'. It is kept to show that a failing one does
        // not replace it in the memo.
        const QString working = form.Memo1()->toPlainText();

        // The query cannot open.
        QGuiApplication::clipboard()->setText(failing);
        QTest::keyClick(form.filtre(), Qt::Key_A, Qt::ControlModifier);
        QTest::keySequence(form.filtre(), QKeySequence::Paste);
        // Confirms that the box took the whole text, NUL included. QLineEdit cuts text at 32767
        // characters by default, so the 20000 fit.
        QCOMPARE(form.filtre()->text(), failing);
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        // After a failure the dataset stays closed and the grid is empty, while the memo still
        // shows the last working SQL and no dialog interrupts the typing.
        QVERIFY(!form.DataSource1->DataSet()->Active());
        QCOMPARE(form.Memo1()->toPlainText(), working);
        QVERIFY(dialogs.shown().isEmpty());

        // Selecting all replaces the failing text at the first key, so "a" and then "an" are good
        // filters. The form has to reopen the dataset by itself, with no click on a title.
        QTest::keyClick(form.filtre(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.filtre(), QStringLiteral("an"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"d'Artagnan", "Durand"}));
        QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer WHERE Nom LIKE '%an%' order by Nom\n"));
        QVERIFY(dialogs.shown().isEmpty());
    }

    // Start-up could not reach the file: the count cannot be read.
    void titleClickWithClosedDesignQuery()
    {
        DialogRecorder dialogs;
        TForm1 form(dir.filePath(QStringLiteral("missing.db")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Start-up with an unreachable file raises three dialogs. They are cleared below so that
        // the next check sees only what the title click raises.
        QCOMPARE(dialogs.shown().size(), 3);
        QVERIFY(form.operation()->currentIndex() < 0);
        dialogs.clear();

        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(dialogs.texts(),
                 QStringList{QStringLiteral(
                     "ADOQuery1: Impossible d'effectuer cette opération sur un ensemble de données fermé.")});
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Critical);
        QCOMPARE(form.Edit1()->text(), QStringLiteral("Edit1"));
        // The column is taken over even though reading the count failed: the name changes while
        // Edit1 keeps its first text.
        QCOMPARE(form.ordonnancement()->text(), QStringLiteral("Nom"));
    }

    // While a query runs the wait cursor shows; it is gone afterwards.
    void waitCursorWhileQueryRuns()
    {
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QList<int> shapes;
        // Connected once the form is open, so start-up signals are not recorded. Each DataChange
        // notes the cursor at that moment, or -1 if none is set.
        connect(form.DataSource1, &TDataSource::DataChange, this, [&] {
            const QCursor *c = QGuiApplication::overrideCursor();
            shapes << (c ? int(c->shape()) : -1);
        });
        QTest::mouseClick(form.bsens(), Qt::LeftButton);
        // Exactly one entry is expected: one click gives one DataChange, sent while the wait
        // cursor is still up.
        QCOMPARE(shapes, QList<int>{int(Qt::WaitCursor)});
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The operation column is an index into the list: 0 no filter, 1 begins, 2 ends, 3 contains,
    // and -1 for nothing chosen. Quotes in the filter are doubled and wildcards pass unchanged.
    // For "only quotes" the two typed become four, and with the opening quote of the literal that
    // gives five before the %. Rows on CustNo and Année expect no WHERE, because numeric columns
    // are not filtered.
    void composeQuery_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("sql");

        QTest::newRow("start-up") << "CustNo" << 1 << "" << false << "SELECT * FROM customer order by CustNo";
        QTest::newRow("begins, descending") << "Nom" << 1 << "Du" << true
                                            << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom DESC";
        QTest::newRow("contains a quote") << "Ville" << 3 << "d'A" << false
                                          << "SELECT * FROM customer WHERE Ville LIKE '%d''A%' order by Ville";
        QTest::newRow("ends") << "Nom" << 2 << "nd" << false << "SELECT * FROM customer WHERE Nom LIKE '%nd' order by Nom";
        QTest::newRow("no filter operation") << "Nom" << 0 << "Du" << false << "SELECT * FROM customer order by Nom";
        QTest::newRow("panel hidden") << "CustNo" << 1 << "12" << true << "SELECT * FROM customer order by CustNo DESC";
        QTest::newRow("no operation chosen") << "Nom" << -1 << "Du" << false << "SELECT * FROM customer order by Nom";
        QTest::newRow("wildcards pass") << "Nom" << 1 << "5%_" << false
                                        << "SELECT * FROM customer WHERE Nom LIKE '5%_%' order by Nom";
        QTest::newRow("cannot leave the literal") << "Nom" << 3 << "x' OR 1=1 --" << false
                                                  << "SELECT * FROM customer WHERE Nom LIKE '%x'' OR 1=1 --%' order by Nom";
        QTest::newRow("only quotes") << "Nom" << 1 << "''" << false
                                     << "SELECT * FROM customer WHERE Nom LIKE '''''%' order by Nom";
        QTest::newRow("accented column") << "Année" << 1 << "19" << false << "SELECT * FROM customer order by Année";
    }
    void composeQuery()
    {
        QFETCH(QString, column);
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(bool, descending);
        QFETCH(QString, sql);

        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), column);
        // The operation is set before the filter text because a new operation does not refresh by
        // itself; the change of text that follows picks it up.
        form.operation()->setCurrentIndex(operation);
        form.filtre()->setText(filter);
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        QString composed;
        // ComposeQuery writes its result into the string passed to it, without the line break that
        // the memo text carries at its end.
        form.ComposeQuery(composed);
        QCOMPARE(composed, sql);
        // The text shown is the one run, and it runs.
        QCOMPARE(form.Memo1()->toPlainText(), sql + QLatin1Char('\n'));
        QVERIFY(form.DataSource1->DataSet()->Active());
    }
};

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
