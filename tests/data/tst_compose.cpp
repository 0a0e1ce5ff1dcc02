// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "db/exceptions.h"
#include "testsupport.h"
#include "ui/application.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {
// One control of a composed form: its class, name, Tag and text. Controls
// whose parent is "panel" go on a panel the form creates first, "window" on a
// separate window the form holds.
struct Control {
    // One of edit, derived, memo or label; build() fails the test on any other word.
    QString kind;
    QString name;
    // The expected statements take 1 as a quoted text value and 2 as an unquoted number; edits
    // with 0, 3 or -1 are left out.
    int tag = 0;
    QString text;
    QString parent = {};
};
using Controls = QList<Control>;

// Has no Q_OBJECT, so its meta-object still names it QLineEdit although its C++ type differs. The
// "derived" kind uses it to check that a descendant of the edit box is composed like the edit box
// itself.
class DerivedEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
};

// Covers a number and a text with a quote in it; the order here is the order of the columns
// expected in the statements.
const Controls recordForm = {
    {"edit", "custNo", 2, "7"},
    {"edit", "societe", 1, "O'Neil"},
    {"edit", "Adresse", 1, "1 rue Haute"},
};

// Creates the panel and the window before any control, so the panel's edits precede the form's own
// among the children, wherever they stand in the list. All the widgets descend from the form and
// are deleted with it.
void build(QWidget &form, const Controls &controls)
{
    auto *panel = new QWidget(&form);
    // Qt::Window makes this a window of its own while it stays a child of the form, so a recursive
    // search from the form still reaches the edits on it.
    auto *window = new QWidget(&form, Qt::Window);
    for (const Control &c : controls) {
        QWidget *parent = c.parent == "panel" ? panel : c.parent == "window" ? window : &form;
        QWidget *w = nullptr;
        if (c.kind == "edit")
            w = new QLineEdit(c.text, parent);
        else if (c.kind == "derived")
            w = new DerivedEdit(c.text, parent);
        else if (c.kind == "memo")
            w = new QPlainTextEdit(c.text, parent);
        else if (c.kind == "label")
            w = new QLabel(c.text, parent);
        // On failure this returns from build() only: the test is marked as failed, but its caller
        // runs on with the controls made so far.
        QVERIFY2(w, qPrintable(c.kind));
        w->setObjectName(c.name);
        // These widgets declare no Tag, so Qt keeps it as a dynamic property, found by exactly
        // this name.
        w->setProperty("Tag", c.tag);
    }
}

// The message of the error the call raises; empty when it raises none.
template<typename Call>
QString errorOf(Call call)
{
    // Catches Exception alone; anything else thrown goes on to the test and is not taken for a
    // refusal.
    try {
        call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}
} // namespace

// Lets a test data column carry a whole list of controls. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Controls)

class TestCompose : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Kind 1 gives a quoted text, kind 2 a bare number. For the other kinds the expected "before"
    // is the value the variable starts with, so those rows check that nothing is written to it.
    void sqlValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << "Dupont" << 1 << "'Dupont'";
        QTest::newRow("quote doubled") << "O'Neil" << 1 << "'O''Neil'";
        // The two quotes are doubled to four, and the enclosing pair makes six.
        QTest::newRow("only quotes") << "''" << 1 << "''''''";
        QTest::newRow("empty string") << "" << 1 << "''";
        // The quote inside is doubled, so the whole text stays one literal and the DELETE is never
        // a statement of its own.
        QTest::newRow("string that looks like SQL") << "x'); DELETE FROM customer; --" << 1
                                                   << "'x''); DELETE FROM customer; --'";
        QTest::newRow("integer") << "42" << 2 << "42";
        QTest::newRow("negative") << "-3" << 2 << "-3";
        QTest::newRow("decimal and exponent") << "+1.5e-3" << 2 << "+1.5e-3";
        QTest::newRow("empty number is NULL") << "" << 2 << "NULL";
        QTest::newRow("kind 0 leaves the value") << "abc" << 0 << "before";
        QTest::newRow("kind 3 leaves the value") << "abc" << 3 << "before";
    }
    void sqlValue()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QString value = QStringLiteral("before");
        SqlValue(text, kind, value);
        QCOMPARE(value, expected);
    }

    // A number goes into the statement without quotes, so whatever is not entirely a plain number
    // has to be refused, even when it begins with one, as "7 OR 1=1" and "1--" do.
    void notANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("statement") << "1; DROP TABLE customer";
        QTest::newRow("condition") << "7 OR 1=1";
        QTest::newRow("letters") << "12abc";
        QTest::newRow("trailing space") << "12 ";
        QTest::newRow("hexadecimal") << "0x10";
        // U+0663 is an Arabic-Indic digit. QChar::isDigit() accepts it, so this row tells a check
        // for 0 to 9 from one for any Unicode digit.
        QTest::newRow("other digits") << QString::fromUtf8("\u0663");
        QTest::newRow("sign alone") << "-";
        QTest::newRow("comment") << "1--";
    }
    void notANumber()
    {
        QFETCH(QString, text);
        QString value = QStringLiteral("before");
        // The last argument is the field's name, which the message has to quote along with the
        // refused text.
        const QString error = errorOf([&] { SqlValue(text, 2, value, QStringLiteral("Zip")); });
        QCOMPARE(error, QStringLiteral("La valeur « %1 » du champ Zip n'est pas un nombre").arg(text));
        // A refusal leaves the output as it was, so a caller that catches the error does not hold
        // half a value.
        QCOMPARE(value, QStringLiteral("before"));
    }

    // Each row gives the controls and the exact text of both statements, spaces included. The key
    // of the update is 7 throughout and comes from the caller, not from the form.
    void statements_data()
    {
        QTest::addColumn<Controls>("controls");
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("insert");

        QTest::newRow("record form")
            << recordForm
            << "UPDATE CUSTOMER SET custNo = 7, societe = 'O''Neil', Adresse = '1 rue Haute' WHERE custNo = 7"
            << "INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (7,'O''Neil','1 rue Haute')";
        // Without a bound edit the update loses its SET keyword as well as the list, which leaves
        // two spaces before WHERE.
        QTest::newRow("no bound edits") << Controls{} << "UPDATE CUSTOMER  WHERE custNo = 7"
                                        << "INSERT INTO CUSTOMER () VALUES ()";
        // The memo and the label carry tags that would bind an edit, so the row shows that the
        // class of a control counts as well as its tag.
        QTest::newRow("other tags, memo and label named like columns")
            << Controls{{"edit", "custNo", 3, "7"},
                        {"edit", "Ville", 0, "Lyon"},
                        {"edit", "Zip", -1, "69000"},
                        {"memo", "societe", 1, "Memo"},
                        {"label", "Adresse", 2, "12"}}
            << "UPDATE CUSTOMER  WHERE custNo = 7" << "INSERT INTO CUSTOMER () VALUES ()";
        QTest::newRow("one bound among ignored ones")
            << Controls{{"label", "custNo", 2, "CustNo"}, {"edit", "Nom", 1, "Durand"}, {"edit", "Ville", 3, "Lyon"}}
            << "UPDATE CUSTOMER SET Nom = 'Durand' WHERE custNo = 7" << "INSERT INTO CUSTOMER (Nom) VALUES ('Durand')";
        // An empty edit depends on its tag: NULL for a number, the empty literal '' for a text.
        // The edit named custNo does not affect the WHERE clause, which still has 7.
        QTest::newRow("empty values")
            << Controls{{"edit", "custNo", 2, ""}, {"edit", "societe", 1, ""}}
            << "UPDATE CUSTOMER SET custNo = NULL, societe = '' WHERE custNo = 7"
            << "INSERT INTO CUSTOMER (custNo,societe) VALUES (NULL,'')";
        QTest::newRow("descendant of the edit box")
            << Controls{{"derived", "Ville", 1, "Saint-Étienne"}}
            << QString::fromUtf8("UPDATE CUSTOMER SET Ville = 'Saint-Étienne' WHERE custNo = 7")
            << QString::fromUtf8("INSERT INTO CUSTOMER (Ville) VALUES ('Saint-Étienne')");
        // A layout creates a panel with its contents, before the controls that follow it.
        QTest::newRow("a panel's edits come where the panel is")
            << Controls{{"edit", "custNo", 2, "7", "panel"}, {"edit", "Nom", 1, "d'Artagnan"}, {"edit", "Zip", 1, "13000", "panel"}}
            << "UPDATE CUSTOMER SET custNo = 7, Zip = '13000', Nom = 'd''Artagnan' WHERE custNo = 7"
            << "INSERT INTO CUSTOMER (custNo,Zip,Nom) VALUES (7,'13000','d''Artagnan')";
        // The edit on the other window descends from the form too, so the composition must stop at
        // window boundaries instead of taking every descendant.
        QTest::newRow("another window's edits are its own")
            << Controls{{"edit", "societe", 1, "A"}, {"edit", "Adresse", 1, "B", "window"}}
            << "UPDATE CUSTOMER SET societe = 'A' WHERE custNo = 7" << "INSERT INTO CUSTOMER (societe) VALUES ('A')";
    }
    void statements()
    {
        QFETCH(Controls, controls);
        QFETCH(QString, update);
        QFETCH(QString, insert);
        QWidget form;
        build(form, controls);
        // In place before composing, because both routines show their statement while they run.
        DialogRecorder dialogs;

        QString statement;
        BuildUpdateSql(&form, QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), statement, QStringLiteral("7"));
        QCOMPARE(statement, update);
        // The variable still holds the update here, so the next comparison also checks that the
        // insert replaces the text instead of adding to it.
        BuildInsertSql(&form, QStringLiteral("CUSTOMER"), statement);
        QCOMPARE(statement, insert);
        // One box for each statement, in the order of the calls.
        QCOMPARE(dialogs.texts(), (QStringList{update, insert}));
    }

    // Each statement is shown in the plain message box before the routine returns.
    void statementShownFirst()
    {
        QWidget form;
        build(form, recordForm);
        DialogRecorder dialogs;
        QString statement = QStringLiteral("before");
        QStringList atShow;
        // The callback reads the caller's variable at the moment a box is requested, which tells
        // whether the statement was handed back before or after the showing.
        dialogs.onShow([&](const ui::DialogRequest &) { atShow << statement; });

        BuildUpdateSql(&form, QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), statement, QStringLiteral("7"));
        BuildInsertSql(&form, QStringLiteral("CUSTOMER"), statement);
        QCOMPARE(dialogs.shown().size(), 2);
        // The caller has not had the update back yet while its box is up.
        QCOMPARE(atShow.first(), QStringLiteral("before"));
        for (const ui::DialogRequest &r : dialogs.shown()) {
            QCOMPARE(r.caption, ui::applicationTitle());
            QCOMPARE(r.icon, QMessageBox::NoIcon);
            QCOMPARE(r.buttons, QStringList{QStringLiteral("OK")});
            QCOMPARE(r.defaultButton, 0);
            QCOMPARE(r.escapeButton, 0);
            QVERIFY(r.screenCentred);
        }
    }

    void refusedValues_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("updateError");
        QTest::addColumn<QString>("insertError");
        const QString zip = QStringLiteral("La valeur « %1 » du champ Zip n'est pas un nombre");
        const QString key = QStringLiteral("La valeur « %1 » du champ custNo n'est pas un nombre");
        QTest::newRow("numeric edit") << "1); DELETE FROM customer; --" << "7"
                                      << zip.arg("1); DELETE FROM customer; --")
                                      << zip.arg("1); DELETE FROM customer; --");
        // Only the update takes a key, so the insert of this row succeeds; its empty error text is
        // what refusedValues() branches on.
        QTest::newRow("key of an update") << "75000" << "7 OR 1=1" << key.arg("7 OR 1=1") << QString();
        // An empty number is written as NULL elsewhere, but as a key it is refused: in SQL, custNo
        // = NULL matches no row.
        QTest::newRow("empty key") << "75000" << ""
                                   << QStringLiteral("Le champ custNo est vide : aucune ligne à mettre à jour")
                                   << QString();
    }
    // A value that cannot be written unquoted stops the composition: nothing
    // is shown and the caller's statement is left alone.
    void refusedValues()
    {
        QFETCH(QString, number);
        QFETCH(QString, key);
        QFETCH(QString, updateError);
        QFETCH(QString, insertError);
        QWidget form;
        // The valid societe comes before the number, so a refusal of Zip happens when part of the
        // statement could already be composed, and none of that part may reach the caller.
        build(form, {{"edit", "societe", 1, "A"}, {"edit", "Zip", 2, number}});
        DialogRecorder dialogs;
        QString statement = QStringLiteral("before");

        QCOMPARE(errorOf([&] {
                     BuildUpdateSql(&form, QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), statement, key);
                 }),
                 updateError);
        QCOMPARE(errorOf([&] { BuildInsertSql(&form, QStringLiteral("CUSTOMER"), statement); }), insertError);
        // An empty insertError means that only the update was refused. The single dialog expected
        // then is the insert's, which also shows that the failed update displayed nothing.
        if (insertError.isEmpty()) {
            QCOMPARE(statement, QStringLiteral("INSERT INTO CUSTOMER (societe,Zip) VALUES ('A',%1)").arg(number));
            QCOMPARE(dialogs.texts(), QStringList{statement});
        } else {
            QCOMPARE(statement, QStringLiteral("before"));
            QVERIFY(dialogs.shown().isEmpty());
        }
    }

    void clearModified()
    {
        QWidget form;
        // Two edits have the tags of bound columns, one of them on the panel; the third has tag 3,
        // which is not bound.
        build(form, {{"edit", "custNo", 2, "7"}, {"edit", "societe", 1, "A", "panel"}, {"edit", "Ville", 3, "B"}});
        const auto edits = form.findChildren<QLineEdit *>();
        QCOMPARE(edits.size(), 3);
        // Text given to the constructor does not count as modified, so the flag has to be set by
        // hand.
        for (QLineEdit *e : edits)
            e->setModified(true);
        ClearModified(&form);
        QStringList stillModified;
        for (QLineEdit *e : edits) {
            if (e->isModified())
                stillModified << e->objectName();
        }
        // Only the bound edits are cleared, at whatever depth; the edit with tag 3 keeps its flag.
        QCOMPARE(stillModified, QStringList{QStringLiteral("Ville")});
    }

    void realMessageBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    // The plain box as a person sees it: centred, the long text wrapped and
    // unchanged, OK pressed by Enter and by Esc.
    void realMessageBox()
    {
        QFETCH(int, key);
        QWidget behind;
        // The active window stands near a corner, so a box centred on it would fail the check for
        // the centre of the screen.
        behind.setGeometry(10, 10, 200, 150);
        behind.show();
        QApplication::setActiveWindow(&behind);

        QString text = QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (7,'");
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("mot%1 ").arg(i);
        // The tags must come out as typed; a box that read its text as HTML would drop them.
        text += QStringLiteral("<b>gras</b>')");

        // Set within the lambda and checked after the box has closed, because a check that fails
        // inside the lambda leaves the lambda only.
        bool seen = false;
        bool closedByKey = false;
        // ShowMessage() returns only when the box is closed, so the checks are queued beforehand
        // and run in the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            const QRect screen = box->screen()->availableGeometry();
            auto *shown = box->findChild<QPlainTextEdit *>(QStringLiteral("messageText"));
            QVERIFY(shown);
            QCOMPARE(shown->toPlainText(), text);
            QVERIFY(shown->isReadOnly());
            QCOMPARE(shown->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QCOMPARE(shown->verticalScrollBar()->maximum(), 0); // all of it in sight
            QVERIFY2(shown->width() <= screen.width() / 2, qPrintable(QString::number(shown->width())));
            // One pixel of tolerance, as halving an odd difference between the sizes of box and
            // screen has to round.
            QVERIFY(qAbs(box->geometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(box->geometry().center().y() - screen.center().y()) <= 1);
            QCOMPARE(box->windowTitle(), ui::applicationTitle());
            QCOMPARE(box->findChildren<QLabel *>().size(), 0); // no icon
            const auto buttons = box->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
            // The focus starts on the button, so Enter presses it without a click or a Tab first.
            QCOMPARE(box->focusWidget(), buttons.first());
            QTest::keyClick(box, Qt::Key(key));
            closedByKey = !box->isVisible();
            // If the key did not close the box, it is closed here, so that ShowMessage() returns
            // and the test fails instead of waiting for ever.
            if (!closedByKey)
                box->done(0);
        });
        ui::ShowMessage(text);
        QVERIFY(seen);
        QVERIFY(closedByKey);
    }

    // A statement with a long value, without a space to wrap at: every
    // character can be reached (scrolled to, selected and copied), no line
    // is wider than the box, and Enter and Esc, from the text too, press OK.
    void longMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        auto statement = [](const QString &value) {
            return QStringLiteral("INSERT INTO CUSTOMER (custNo,societe) VALUES (7,'") + value + QStringLiteral("')");
        };
        // The numbers from 0 upwards run together, so a lost or swapped stretch shows in the
        // comparison. The loop ends on exactly 100,000 characters: 38,890 for 0 to 9999, then
        // 12,222 numbers of five digits.
        QString noSpaces;
        for (int i = 0; noSpaces.size() < 100000; ++i)
            noSpaces += QString::number(i);
        QTest::newRow("100,000 digits, Enter") << statement(noSpaces) << int(Qt::Key_Return);
        QTest::newRow("100,000 digits, Esc") << statement(noSpaces) << int(Qt::Key_Escape);
        QTest::newRow("3,000 letters") << statement(QString(3000, QLatin1Char('m'))) << int(Qt::Key_Return);
        QString mixed;
        // The emoji with its skin tone takes four UTF-16 units and the last letter with its
        // combining accent takes two; a paragraph starting between them would split what is read
        // as one character.
        for (int i = 0; i < 400; ++i)
            mixed += QStringLiteral("é\U0001F44D\U0001F3FDa\u0301");
        // The three kinds of line break have to survive the copy as they are, whereas
        // QPlainTextEdit by itself gives each paragraph end back as a line feed.
        QTest::newRow("line breaks, emoji and accents") << statement(QStringLiteral("un\r\ndeux\rtrois\n") + mixed + QStringLiteral("\n"))
                                                       << int(Qt::Key_Escape);
    }
    void longMessage()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QString copied;
        bool lineCut = false;
        bool endInSight = false;
        bool fitsScreen = false;
        bool closedByKey = false;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *shown = box ? box->findChild<QPlainTextEdit *>(QStringLiteral("messageText")) : nullptr;
            if (!shown) {
                // Any other box is closed so that ShowMessage() can return; the copied text then
                // stays empty and the comparison after it fails.
                if (box)
                    box->done(0);
                return;
            }
            // Passes when either the frame less one pixel on each side or the window without its
            // frame lies in the free area.
            fitsScreen = box->screen()->availableGeometry().contains(box->frameGeometry().adjusted(1, 1, -1, -1))
                || box->screen()->availableGeometry().contains(box->geometry());
            // The text needs the focus of an active window for the shortcuts that follow.
            QApplication::setActiveWindow(box);
            shown->setFocus();
            QTest::keyClick(shown, Qt::Key_A, Qt::ControlModifier);
            // Copying in QPlainTextEdit calls createMimeDataFromSelection(), which MessageText
            // overrides to give the source text in place of the paragraphs shown.
            QTest::keyClick(shown, Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text();
            QTest::keyClick(shown, Qt::Key_End, Qt::ControlModifier);
            // Lets pending scrolling and layout finish before the cursor's position is measured.
            QApplication::processEvents();
            endInSight = shown->viewport()->rect().contains(shown->cursorRect());
            // Starts from the paragraph at the top of the view, now scrolled to the end, and stops
            // at the first one without lines: paragraphs not yet laid out have nothing to measure.
            for (QTextBlock b = shown->cursorForPosition(QPoint(0, 0)).block(); b.isValid() && b.layout() && b.layout()->lineCount() > 0; b = b.next()) {
                for (int i = 0; i < b.layout()->lineCount(); ++i)
                    lineCut = lineCut || b.layout()->lineAt(i).naturalTextWidth() > shown->viewport()->width();
            }
            // Sent to the text and not to the button, so the text must not swallow Enter or Esc.
            QTest::keyClick(shown, Qt::Key(key));
            closedByKey = !box->isVisible();
            if (!closedByKey)
                box->done(0);
        });
        ui::ShowMessage(text);
        // The sizes are compared first because they make a short report; the texts then go through
        // QVERIFY, which does not print 100,000 characters.
        QCOMPARE(copied.size(), text.size());
        QVERIFY(copied == text);
        QVERIFY(endInSight);
        QVERIFY(!lineCut);
        QVERIFY(fitsScreen);
        QVERIFY(closedByKey);
    }
};

// Supplies a main() that creates the QApplication, which has to exist before the widgets and the
// clipboard are used.
QTEST_MAIN(TestCompose)
#include "tst_compose.moc"
