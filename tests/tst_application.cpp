/*
 * Checks how the application's title is derived from the program's path, how an error box's text
 * gets its final period, and how an exception thrown in a handler becomes an error box. The three
 * tests are table-driven: Qt Test runs the slot ending in _data first, then the test once per row,
 * and QFETCH reads the row's values by column name and type. The first two call plain text
 * functions, while the last needs a dialog recorder in place of a user.
 */
#include "db/exceptions.h"
#include "testsupport.h"
#include "ui/application.h"

#include <QTest>

class TestApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/Tembrel" << "Tembrel";
        QTest::newRow("upper case") << "/opt/TEMBREL" << "Tembrel";
        // The name is cut at its first dot, giving "TEMBREL", and the letters after the first are
        // lowered, giving "Tembrel". The "dot folder" row shows that a dot in a folder's name does
        // not cut anything.
        QTest::newRow("cut at first dot") << "/x/TEMBREL.Bin.exe" << "Tembrel";
        QTest::newRow("first letter kept") << "tembrel" << "tembrel";
        QTest::newRow("one letter") << "/a/T" << "T";
        QTest::newRow("accents lowered") << "/a/ÉDITÉ.x" << "Édité";
        QTest::newRow("dot folder") << "/home/u/.local/bin/Outil" << "Outil";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ui::applicationTitleFor(path), title);
    }

    void period_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Erreur" << "Erreur.";
        QTest::newRow("accented letter") << "données fermé" << "données fermé.";
        QTest::newRow("digit") << "code 5" << "code 5.";
        QTest::newRow("parenthesis") << "type (Integer)" << "type (Integer)";
        QTest::newRow("period") << "fini." << "fini.";
        QTest::newRow("exclamation") << "Attention !" << "Attention !";
        // The rows fit a comparison of character codes: "!" and ")" come before the period and get
        // none added, while digits, letters and "?" come after it and do.
        QTest::newRow("question mark sorts after") << "Vraiment ?" << "Vraiment ?.";
        QTest::newRow("empty") << "" << "";
    }
    void period()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::errorBoxText(message), shown);
    }

    // An error escaping a handler is shown, captioned with the title, and the handler's rest is skipped.
    void guardedShowsErrorBox_data()
    {
        QTest::addColumn<bool>("engineError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dataset error") << false << "ADOQuery1: fermé" << "ADOQuery1: fermé.";
        // The trailing periods and spaces go first, leaving "no such table: x", and then the usual
        // single period is added.
        QTest::newRow("engine error trims its periods") << true << "no such table: x. . " << "no such table: x.";
        QTest::newRow("engine error ending in parenthesis") << true << "near \"(\": syntax error (1)" << "near \"(\": syntax error (1)";
    }
    void guardedShowsErrorBox()
    {
        QFETCH(bool, engineError);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The recorder has to exist before guarded() runs, since it answers the box that would
        // otherwise wait for a click.
        testsupport::DialogRecorder dialogs;
        bool rest = false;
        const bool ok = ui::guarded([&] {
            if (engineError)
                throw EOleException(message);
            throw EDatabaseError(message);
            rest = true;
        });
        QVERIFY(!ok);
        QVERIFY(!rest);
        QCOMPARE(dialogs.shown().size(), 1);
        const ui::DialogRequest r = dialogs.shown().first();
        QCOMPARE(r.text, shown);
        QCOMPARE(r.caption, ui::applicationTitle());
        QCOMPARE(r.icon, QMessageBox::Critical);
        QCOMPARE(r.buttons, QStringList{QStringLiteral("OK")});
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
