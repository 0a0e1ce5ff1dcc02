// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A Tembrel that adds customers by itself, for the suites that kill it or
// run two at once: the real windows, driven as a user would, reporting on
// stdout each insert the program said was done.
//
//   customerwriter FILE PREFIX COUNT MODE
//
// COUNT inserts through the record form (0: until killed), each company
// named PREFIX and the customer number. MODE "both" adds a blank row with
// the navigator's insert and post after each. Lines written: "ready",
// "form N" (row N is in), "moved N M" (N was taken meanwhile, the form
// proposes M with the values kept, and Apply is pressed again), "nav" (one
// blank row is in), "refused N reason", "end".

#include "UmainFormulaire.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbnavigator.h"
#include "useractions.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <cstdio>

using namespace testsupport;

namespace {
void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fputs("usage: customerwriter FILE PREFIX COUNT MODE\n", stderr);
        return 2;
    }
    const QString path = args.at(1), prefix = args.at(2), mode = args.at(4);
    const int count = args.at(3).toInt();

    DialogRecorder dialogs; // answers the statement boxes with OK
    TForm1 browse(path);
    TmainFormulaire hidden;
    mainFormulaire = &hidden;
    browse.show();
    if (!dialogs.shown().isEmpty()) {
        say(QStringLiteral("refused 0 ") + dialogs.texts().join(QStringLiteral(" | ")));
        return 1;
    }
    say(QStringLiteral("ready"));

    int done = 0;
    for (int attempt = 0; (count == 0 || done < count) && (count == 0 || attempt < 4 * count); ++attempt) {
        dialogs.clear();
        TmainFormulaire *form = openNewRecord();
        if (!form) {
            say(QStringLiteral("refused 0 ") + errorTexts(dialogs).join(QStringLiteral(" | ")));
            continue;
        }
        QString number = textOf(form, QStringLiteral("custNo"));
        typeInto(form, QStringLiteral("societe"), prefix + QLatin1Char(' ') + number);
        QStringList errors = apply(form, dialogs);
        for (int again = 0; !errors.isEmpty() && again < 100; ++again) {
            const QString proposed = textOf(form, QStringLiteral("custNo"));
            if (proposed == number)
                break;
            say(QStringLiteral("moved ") + number + QLatin1Char(' ') + proposed);
            number = proposed;
            errors = apply(form, dialogs);
        }
        if (errors.isEmpty()) {
            say(QStringLiteral("form ") + number);
            ++done;
        } else {
            say(QStringLiteral("refused ") + number + QLatin1Char(' ') + errors.join(QStringLiteral(" | ")));
            dialogs.answer(QStringLiteral("&Non")); // close without saving, and try again with a new number
        }
        clickButton(form, QStringLiteral("bAnnuler"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (mode == QLatin1String("both")) {
            const qsizetype from = dialogs.shown().size();
            TDBNavigator *nav = browse.DBNavigator1();
            QTest::mouseClick(nav->button(nbInsert), Qt::LeftButton);
            QTest::mouseClick(nav->button(nbPost), Qt::LeftButton);
            const QStringList navErrors = errorTexts(dialogs, from);
            if (navErrors.isEmpty())
                say(QStringLiteral("nav"));
            else
                say(QStringLiteral("refused nav ") + navErrors.join(QStringLiteral(" | ")));
        }
    }
    say(QStringLiteral("end"));
    return 0;
}
