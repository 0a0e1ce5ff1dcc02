// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "db/exceptions.h"
#include "main.h"
#include "testsupport.h"
#include "ui/application.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstdio>

// Tests what the program's message boxes say: the caption taken from the executable's name, the
// period put after a message, and the box that ui::guarded shows for an escaping exception. The
// executable has two roles. Normally main() runs the slots; with TEMBREL_CAPTIONS_OF set it opens
// the browse window on that file and prints the captions of the boxes, which
// titleIsTheExecutablesOwnName reads from its child process.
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
        // The folder goes, the name is cut at its first dot, and what follows the first letter is
        // lowered: TEMBREL.Bin.exe gives TEMBREL, then Tembrel.
        QTest::newRow("cut at first dot") << "/x/TEMBREL.Bin.exe" << "Tembrel";
        QTest::newRow("first letter kept") << "tembrel" << "tembrel";
        QTest::newRow("one letter") << "/a/T" << "T";
        // The second É becomes é, so lowering ASCII letters alone would not do.
        QTest::newRow("accents lowered") << "/a/ÉDITÉ.x" << "Édité";
        // The dot in ".local" must not cut the path: the folder has to be removed before the first
        // dot is looked for.
        QTest::newRow("dot folder") << "/home/u/.local/bin/Outil" << "Outil";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ui::applicationTitleFor(path), title);
    }

    // Started through a symlink or with another argv[0], the boxes still
    // bear the executable's own name: this suite's, in a child process
    // opening the browse window on a missing file (three error boxes).
    void titleIsTheExecutablesOwnName_data()
    {
        QTest::addColumn<bool>("throughSymlink");
        QTest::newRow("symlink named otherwise") << true;
        QTest::newRow("another argv[0]") << false;
    }
    void titleIsTheExecutablesOwnName()
    {
        QFETCH(bool, throughSymlink);
        QTemporaryDir dir;
        const QString self = QCoreApplication::applicationFilePath();
        // By the rule tested in title() this name would give "Autre", so a caption taken from the
        // link or from argv[0] would show.
        const QString other = dir.filePath(QStringLiteral("Autre.programme"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this variable the child would run the whole suite again instead of printing
        // captions.
        env.insert(QStringLiteral("TEMBREL_CAPTIONS_OF"), dir.filePath(QStringLiteral("missing.db")));
        child.setProcessEnvironment(env);
        if (throughSymlink) {
            QVERIFY(QFile::link(self, other));
            child.start(other, QStringList());
        } else {
            // QProcess passes the program's own path as argv[0], so bash does the renaming: $0 is
            // this suite's executable and $1 the name that exec -a gives it.
            child.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec -a \"$1\" \"$0\""), self, other});
        }
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList captions = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line for each of the three boxes; the suite's file name has no dot or capital that
        // the title rule could change.
        QCOMPARE(captions, QStringList(3, QStringLiteral("tst_application")));
    }

    void period_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The last character decides: letters, digits and "?" get a period, while ")", "." and "!"
        // do not. In code point order those three come before the digits and "?" after them.
        QTest::newRow("letter") << "Erreur" << "Erreur.";
        QTest::newRow("accented letter") << "données fermé" << "données fermé.";
        QTest::newRow("digit") << "code 5" << "code 5.";
        QTest::newRow("parenthesis") << "type (Integer)" << "type (Integer)";
        QTest::newRow("period") << "fini." << "fini.";
        QTest::newRow("exclamation") << "Attention !" << "Attention !";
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
        // The run of periods and spaces at the end is reduced to a single period, so "x. . " is
        // shown as "x.".
        QTest::newRow("engine error trims its periods") << true << "no such table: x. . " << "no such table: x.";
        QTest::newRow("engine error ending in parenthesis") << true << "near \"(\": syntax error (1)" << "near \"(\": syntax error (1)";
    }
    void guardedShowsErrorBox()
    {
        QFETCH(bool, engineError);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Has to exist before guarded() runs, since the box is read back from it below.
        testsupport::DialogRecorder dialogs;
        bool rest = false;
        const bool ok = ui::guarded([&] {
            if (engineError)
                throw EOleException(message);
            throw EDatabaseError(message);
            // Cannot be reached, as one of the two throws comes first; the flag staying false
            // shows that the handler was not resumed.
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

// A main of its own, because the child's role must be chosen before Qt Test takes over. The
// QApplication comes first, as both roles show boxes.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The child of titleIsTheExecutablesOwnName: the captions of the boxes shown, one a line.
    if (qEnvironmentVariableIsSet("TEMBREL_CAPTIONS_OF")) {
        testsupport::DialogRecorder dialogs;
        {
            // The inner block destroys the form before the captions are printed, so boxes from its
            // whole life are in the list.
            TForm1 form(qEnvironmentVariable("TEMBREL_CAPTIONS_OF"));
        }
        for (const ui::DialogRequest &r : dialogs.shown())
            std::printf("%s\n", r.caption.toUtf8().constData());
        return 0;
    }
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
