// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// What a desktop program remembers and shows: the ordering column's mark,
// cut cells in a tooltip, the grid and the memo growing with the window,
// windows that stay on their screen, and the layout kept between two runs.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "main.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <memory>

using namespace testsupport;
using namespace browsedriver;

namespace {
// The mark drawn above a column's title, read from the title bar's pixels:
// "▲", "▼", or "" when there is none.
QString markOn(TDBGrid *grid, int column)
{
    // Every position is asked for by logical column, so the mark is still found after the user has
    // moved the column elsewhere.
    QHeaderView *titles = grid->horizontalHeader();
    const QImage image = titles->viewport()->grab().toImage();
    const int left = titles->sectionViewportPosition(column);
    QList<int> darkPerRow;
    // Only the top quarter of the title bar is scanned, the part where the mark is drawn; reading
    // lower down would count the title's own letters as mark.
    for (int y = 0; y < titles->height() / 4; ++y) {
        int dark = 0;
        // The outermost pixels on either side of the section are left out, so that whatever is
        // drawn at a column's border is not counted.
        for (int x = left + 1; x < left + titles->sectionSize(column) - 1; ++x)
            dark += qGray(image.pixel(x, y)) < 110;
        // Rows without a dark pixel are dropped, so the list holds just the rows the mark covers,
        // from top to bottom.
        if (dark > 0)
            darkPerRow << dark;
    }
    // The direction comes from comparing two rows, so a single dark row counts as no mark.
    if (darkPerRow.size() < 2)
        return QString();
    // An upward triangle starts narrow and ends wide: dark counts of 1, 3, 5 give "▲", and 5, 3, 1
    // give "▼".
    return darkPerRow.first() < darkPerRow.last() ? QStringLiteral("▲") : QStringLiteral("▼");
}

// Geometry as text, so that a widget's name can be appended to it and a failed comparison tells
// which widget is out of place.
QString rect(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// QtTest calls init() and cleanup() around each data row as well as each plain test, so every row
// has its own database and starts from empty settings. Rows may therefore run alone or in any
// order.
class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A layout kept by an earlier test would move the windows and resize the columns, and the
        // tests below compare exact positions and widths.
        QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel")).clear();
        path = createCustomerDatabase(dir, sampleCustomers());
    }
    void cleanup()
    {
        // A tooltip belongs to the application and not to the form, so one left over could be
        // taken for the next row's.
        QToolTip::hideText();
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        // The directory lasts as long as the test object, so the file is removed here, once the
        // database layer has been finalized, and init() makes another.
        QFile::remove(path);
    }

    void orderingMark_data()
    {
        QTest::addColumn<QStringList>("gestures"); // titles clicked, "sens" for the direction button
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("mark");
        QTest::newRow("at start-up") << QStringList{} << "CustNo" << "▲";
        QTest::newRow("Nom") << QStringList{"Nom"} << "Nom" << "▲";
        QTest::newRow("Nom, décroissant") << QStringList{"Nom", "sens"} << "Nom" << "▼";
        // The direction is chosen before the column here: it must carry over to the column clicked
        // next.
        QTest::newRow("décroissant, then Année") << QStringList{"sens", "Année"} << "Année" << "▼";
        QTest::newRow("direction twice") << QStringList{"sens", "sens"} << "CustNo" << "▲";
        QTest::newRow("Ville then Nom") << QStringList{"Ville", "Nom"} << "Nom" << "▲";
    }
    void orderingMark()
    {
        QFETCH(QStringList, gestures);
        QFETCH(QString, column);
        QFETCH(QString, mark);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const QString &g : gestures) {
            if (g == QLatin1String("sens"))
                QTest::mouseClick(form.bsens(), Qt::LeftButton);
            else
                clickTitle(form.DBGrid1(), g);
        }
        // All the columns are checked, not just the ordering one, so a mark left behind on the
        // previous column fails too: after Ville then Nom, Ville must show none.
        for (const QString &title : QStringList{"CustNo", "Année", "Ville", "Nom"}) {
            const QString expected = title == column ? mark : QString();
            // The title is added to both sides only so that a failure names the column.
            QCOMPARE(markOn(form.DBGrid1(), columnOf(form.DBGrid1(), title)) + QLatin1Char(' ') + title,
                     expected + QLatin1Char(' ') + title);
        }
        // A column moved elsewhere keeps its mark.
        QHeaderView *titles = form.DBGrid1()->horizontalHeader();
        const int marked = columnOf(form.DBGrid1(), column);
        // moveSection() takes visual places while the marked column is known by its logical index,
        // hence the conversion. CustNo, for instance, goes from place 0 to place 3.
        titles->moveSection(titles->visualIndex(marked), titles->count() - 1);
        QCOMPARE(markOn(form.DBGrid1(), marked), mark);
    }

    void cutCellShowsTooltip_data()
    {
        // An empty sql leaves the sample rows as they are, and an empty tooltip means that none
        // may appear.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("custNo");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("town cut") << "" << 7 << "Ville" << "Saint-Étienne";
        QTest::newRow("town whole") << "" << 3 << "Ville" << "";
        QTest::newRow("name whole") << "" << 2 << "Nom" << "";
        QTest::newRow("long name cut") << "UPDATE customer SET Nom = 'Établissements Moreau-Lefèvre' WHERE CustNo = 5"
                                       << 5 << "Nom" << "Établissements Moreau-Lefèvre";
        QTest::newRow("large number cut") << "UPDATE customer SET \"Année\" = 123456789 WHERE CustNo = 1" << 1
                                          << "Année" << "123456789";
    }
    void cutCellShowsTooltip()
    {
        QFETCH(QString, sql);
        QFETCH(int, custNo);
        QFETCH(QString, column);
        QFETCH(QString, tooltip);
        // The change is made before the form is created, so the grid loads the new value.
        if (!sql.isEmpty())
            execOnFile(path, sql);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        // The row is looked up by its number as displayed, so the test does not depend on the
        // grid's ordering. A missing number gives -1 and fails on the next line.
        const int row = int(columnTexts(grid, QStringLiteral("CustNo")).indexOf(QString::number(custNo)));
        QVERIFY(row >= 0);
        const QRect cell = grid->visualRect(grid->model()->index(row, columnOf(grid, column)));
        // The tooltip event is built by hand, with the same point in viewport and in screen
        // coordinates, which avoids moving the pointer and waiting for the hover delay.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &hover);
        if (tooltip.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), tooltip);
        }
    }

    // At the stored size everything stands where the layout puts it; the
    // room a resize gives or takes goes to the grid and the memo.
    void growsWithWindow_data()
    {
        QTest::addColumn<QSize>("extra");
        QTest::newRow("stored size") << QSize(0, 0);
        QTest::newRow("larger") << QSize(200, 150);
        QTest::newRow("wider only") << QSize(300, 0);
        QTest::newRow("smaller") << QSize(-300, -200);
    }
    void growsWithWindow()
    {
        QFETCH(QSize, extra);
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(QSize(1071, 640) + extra);
        const int dx = extra.width(), dy = extra.height();
        // Rectangles are relative to each widget's parent. Only the grid takes both dx and dy; the
        // widgets to its right shift by dx, and the memo and the panels holding it widen by dx. In
        // the "smaller" row the grid becomes 253x232, the navigator moves to x = 308 and the memo
        // shrinks to 93.
        const QList<QPair<QString, QRect>> expected = {
            {"DBGrid1", QRect(8, 137, 553 + dx, 432 + dy)},
            {"DBNavigator1", QRect(608 + dx, 192, 240, 25)},
            {"Edit1", QRect(616 + dx, 240, 121, 21)},
            {"Panel1", QRect(0, 0, 1177 + dx, 113)},
            {"Panel4", QRect(681, 24, 440 + dx, 89)},
            {"Memo1", QRect(0, 17, 393 + dx, 24)},
            {"Panel3", QRect(16, 0, 689, 137)},
            {"Panel2", QRect(0, 24, 361, 73)},
            {"ordonnancement", QRect(80, 37, 121, 21)},
            {"bsens", QRect(208, 37, 73, 22)},
            {"pFiltre", QRect(304, 0, 345, 273)},
            {"filtre", QRect(64, 40, 121, 21)},
            {"operation", QRect(64, 64, 121, 21)},
            {"Panel5", QRect(0, -8, 97, 25)},
        };
        for (const auto &[name, geometry] : expected) {
            auto *w = form.findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(rect(w->geometry()) + QLatin1Char(' ') + name, rect(geometry) + QLatin1Char(' ') + name);
        }
        const QHeaderView *titles = form.DBGrid1()->horizontalHeader();
        // Column widths do not follow the window: the same four are expected at each size.
        QCOMPARE((QList<int>{titles->sectionSize(0), titles->sectionSize(1), titles->sectionSize(2), titles->sectionSize(3)}),
                 (QList<int>{52, 35, 65, 75}));
    }

    // Both windows stand inside the screen's free area: at 96 dpi on a
    // desktop at their stored places, on a small screen at 144 dpi fitted to it.
    void windowsFitScreen()
    {
        TForm1 form(path);
        TmainFormulaire hidden;
        // Record forms are created as children of this window, which is never shown itself, so it
        // has to outlive the form opened below.
        mainFormulaire = &hidden;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect free = form.screen()->availableGeometry();
        QVERIFY2(free.contains(form.frameGeometry()), qPrintable(rect(form.frameGeometry()) + " in " + rect(free)));
        // The stored place is the frame's, the stored size the inside's.
        const bool roomy = free.contains(QRect(QPoint(208, 98), form.frameGeometry().size()));
        // Exact places can be expected only where the stored place fits the screen; elsewhere
        // being inside the free area is all that is required.
        if (roomy)
            QCOMPARE(rect(QRect(form.pos(), form.size())), QStringLiteral("208,98 1071x640"));
        // The grid and the navigator are within the window.
        for (QWidget *w : {static_cast<QWidget *>(form.DBGrid1()), static_cast<QWidget *>(form.DBNavigator1())}) {
            // The widgets may sit inside panels, so their corner is mapped to the window before
            // comparing.
            const QRect inWindow(w->mapTo(&form, QPoint(0, 0)), w->size());
            QVERIFY2(form.rect().contains(inWindow), qPrintable(w->objectName()));
        }
        TmainFormulaire *record = openNewRecord();
        QVERIFY(record);
        QVERIFY(QTest::qWaitForWindowExposed(record));
        QVERIFY2(free.contains(record->frameGeometry()), qPrintable(rect(record->frameGeometry()) + " in " + rect(free)));
        // The same condition serves for the record form: its stored rectangle ends at 1031,650,
        // within the browse window's, which ends at 1279,738.
        if (roomy)
            QCOMPARE(rect(QRect(record->pos(), record->size())), QStringLiteral("554,253 477x397"));
        mainFormulaire = nullptr;
    }

    // Wherever the browse window stands, the record form opens beside it, on the screen.
    void recordFormBesideBrowse_data()
    {
        QTest::addColumn<QString>("corner");
        QTest::newRow("stored place") << "stored";
        QTest::newRow("bottom right") << "bottom right";
        QTest::newRow("top left") << "top left";
    }
    void recordFormBesideBrowse()
    {
        QFETCH(QString, corner);
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect free = form.screen()->availableGeometry();
        // Made small so that it can be pushed right into a corner of the screen.
        form.resize(400, 300);
        // QRect::right() is x + width - 1, hence the + 1: on a free area 1920 wide starting at 0,
        // the window goes to x = 1520.
        if (corner == QLatin1String("bottom right"))
            form.move(free.right() + 1 - 400, free.bottom() + 1 - 300);
        else if (corner == QLatin1String("top left"))
            form.move(free.topLeft());
        const QPoint browseAt = form.pos();
        TmainFormulaire *record = openNewRecord();
        QVERIFY(record);
        QVERIFY(QTest::qWaitForWindowExposed(record));
        QVERIFY2(free.contains(record->frameGeometry()), qPrintable(rect(record->frameGeometry())));
        // The record form keeps the distance between the two stored places, 346 to the right and
        // 155 down, from wherever the browse window is.
        const QPoint wanted = browseAt + QPoint(554 - 208, 253 - 98);
        const QRect at = record->frameGeometry();
        // The offset is positive, so only the right and bottom edges can be crossed. With a free
        // area of 1920x1080 and the browse window at 1520,780, the wanted place is 1866,935; a
        // frame 477 wide is pushed back to x = 1443.
        if (free.contains(QRect(wanted, at.size())))
            QCOMPARE(record->pos(), wanted);
        else // pushed back just inside the edges it would have crossed
            QCOMPARE(at.topLeft(), QPoint(qMin(wanted.x(), free.right() + 1 - at.width()),
                                          qMin(wanted.y(), free.bottom() + 1 - at.height())));
        mainFormulaire = nullptr;
    }

    // What the first run shows, then what a run shows after the user changed it all.
    void keptBetweenRuns()
    {
        // init() has emptied the settings, so this run shows the stored layout.
        QCOMPARE(nextRun(), (QStringList{"browse 208,98 1071x640", "columns CustNo:52 Année:35 Ville:65 Nom:75",
                                          "form 554,253 477x397"}));
        {
            auto form = std::make_unique<TForm1>(path);
            TmainFormulaire hidden;
            mainFormulaire = &hidden;
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            TDBGrid *grid = form->DBGrid1();
            QHeaderView *h = grid->horizontalHeader();
            QWidget *bar = h->viewport();
            // Ville's divider dragged 20 px to the right.
            const int edge = h->sectionViewportPosition(2) + h->sectionSize(2) - 1;
            const int y = h->height() / 2;
            QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(edge, y));
            QTest::mouseMove(bar, QPoint(edge + 20, y));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(edge + 20, y));
            // Nom's title dragged to the first place.
            const QPoint from = titleCenter(grid, 3);
            const QPoint to(3, from.y());
            QTest::mousePress(bar, Qt::LeftButton, {}, from);
            // The drag goes in steps of 10 px, as a real one passes through intermediate points.
            // The loop can stop up to 9 px short of the target, so one more move goes exactly
            // there.
            for (int x = from.x(); x >= to.x(); x -= 10)
                QTest::mouseMove(bar, QPoint(x, from.y()));
            QTest::mouseMove(bar, to);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
            QCOMPARE(h->visualIndex(3), 0);
            // The window moved and enlarged, as the window manager does it.
            form->move(50, 60);
            form->resize(1200, 700);
            // A record form enlarged and moved, then closed.
            TmainFormulaire *record = openNewRecord();
            QVERIFY(record);
            record->resize(500, 420);
            record->move(form->pos() + QPoint(400, 120));
            // The layout is kept when a window closes, so both closes must succeed before the next
            // run is started.
            QVERIFY(record->close());
            QVERIFY(form->close());
            mainFormulaire = nullptr;
        }
        // Ville went from 65 to 85 with the 20 px drag, and Nom comes first because the probe
        // lists columns in visual order. The form's 450,180 is the browse window's 50,60 plus
        // 400,120.
        QCOMPARE(nextRun(), (QStringList{"browse 50,60 1200x700", "columns Nom:75 CustNo:52 Année:35 Ville:85",
                                          "form 450,180 500x420"}));
        // Nothing of it in the real user's settings: the suite's own folder holds it.
        const QString file = QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel")).fileName();
        QVERIFY2(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')), qPrintable(file));
        // With the variable unset, the prefix tested above would be just "/", which any absolute
        // path starts with.
        QVERIFY(!qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    }

private:
    // Runs the program a second time on the same database and settings: what it shows.
    QStringList nextRun()
    {
        // Writes pending changes to disk, since the other process can only read what is in the
        // file.
        QSettings(QStringLiteral("Tembrel"), QStringLiteral("Tembrel")).sync();
        QProcess run;
        run.start(QStringLiteral(SETTINGS_PROBE), {path});
        // A probe that cannot start, hangs for a minute or exits with an error gives a one-line
        // list holding the message, so the caller's comparison fails and shows it.
        if (!run.waitForFinished(60000) || run.exitCode() != 0)
            return {QStringLiteral("the second run failed: ") + QString::fromUtf8(run.readAllStandardError())};
        // The output ends with a newline; skipping empty parts leaves exactly the probe's lines.
        return QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString path;
};

// The class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be found.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
