// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The main program: the browse window and the hidden record form, the
// message loop, and teardown in reverse order of creation.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // The query registry was created by module initialisation, before this.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TEMBREL_VERSION));
    ui::installFrenchQtTranslations(app);
    // Ties the windows to the menu entry and its icon once installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tembrel.Tembrel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tembrel.Tembrel")));

    // One optional argument: the database to open instead of the stored one.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Parcourt les clients de la table customer d'un fichier de base de données SQLite ou d'un serveur "
        "PostgreSQL, et en ajoute."));
    // Qt's own descriptions of these two are not all in French.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Affiche cette aide."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Affiche la version."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("base"),
        QStringLiteral("Le fichier de la base de données (sans lui : %1), ou une chaîne de connexion "
                       "« Provider=PostgreSQL;host=…;dbname=… ».")
            .arg(TForm1::defaultDataSource()),
        QStringLiteral("[base]"));
    parser.process(app);
    // Both answer on standard output and end the program there.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Tembrel : une seule base à la fois (%1 donnés) ; "
                                               "« Tembrel --help » dit comment l'appeler.")
                                    .arg(args.size())));
        return 2;
    }
    const QString dataSource = args.value(0);

    auto browse = std::make_unique<TForm1>(dataSource);
    auto hiddenForm = std::make_unique<TmainFormulaire>();
    mainFormulaire = hiddenForm.get();
    browse->show();
    const int exitCode = app.exec();

    hiddenForm.reset(); // with every record form still open
    browse.reset();
    FinalizeADOSqlExecute();
    return exitCode;
}
