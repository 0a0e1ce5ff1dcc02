// The main program: the browse window and the hidden record form, the
// message loop, and teardown in reverse order of creation.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "main.h"
#include "ui/translations.h"

#include <QApplication>
#include <QIcon>
#include <memory>

int main(int argc, char *argv[])
{
    // The query registry was created by module initialisation, before this.
    QApplication app(argc, argv);
    ui::installFrenchQtTranslations(app);
    // Ties the windows to the menu entry and its icon once installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tembrel.Tembrel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tembrel.Tembrel")));

    // One optional argument: the database file to open instead of the stored one.
    const QStringList args = QCoreApplication::arguments();
    const QString dataSource = args.size() > 1 ? args.at(1) : QString();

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
