// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "main.h"
#include "ui_main.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "db/postgres/postgresconninfo.h"
#include "db/sqltext.h"
#include "recentfiles.h"
#include "ui/application.h"
#include "ui/busyindicator.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/designfont.h"
#include "ui/dialogs.h"
#include "ui/waitcursor.h"

#include <QActionGroup>
#include <functional>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QToolButton>

TForm1 *Form1 = nullptr;

QString TForm1::defaultDataSource()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tembrel/customer.db");
}

QString TForm1::connectionStringFor(const QString &dataSource)
{
    // A connection string (a server's) is used as it stands, and libpq's own
    // forms name a server, unless a file of that name exists; a folder named
    // "Provider=..." on a file's path does not make it a connection string.
    if (!QFileInfo::exists(dataSource)) {
        if (isConnectionString(dataSource))
            return dataSource;
        const QString server = db::connectionStringFromLibpq(dataSource);
        if (!server.isEmpty())
            return server;
    }
    const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("Provider"), QStringLiteral("SQLite")},
        {QStringLiteral("User ID"), QStringLiteral("Admin")},
        {QStringLiteral("Data Source"), dataSource},
        {QStringLiteral("Mode"), QStringLiteral("Share Deny None")},
        {QStringLiteral("Extended Properties"), QString()},
        {QStringLiteral("Persist Security Info"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:System database"), QString()},
        {QStringLiteral("Jet OLEDB:Registry Path"), QString()},
        {QStringLiteral("Jet OLEDB:Database Password"), QString()},
        {QStringLiteral("Jet OLEDB:Engine Type"), QStringLiteral("5")},
        {QStringLiteral("Jet OLEDB:Database Locking Mode"), QStringLiteral("1")},
        {QStringLiteral("Jet OLEDB:Global Partial Bulk Ops"), QStringLiteral("2")},
        {QStringLiteral("Jet OLEDB:Global Bulk Transactions"), QStringLiteral("1")},
        {QStringLiteral("Jet OLEDB:New Database Password"), QString()},
        {QStringLiteral("Jet OLEDB:Create System Database"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Encrypt Database"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Don't Copy Locale on Compact"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Compact Without Replica Repair"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:SFP"), QStringLiteral("False")},
    };
    return formatConnectionString(pairs);
}

TForm1::TForm1(const QString &dataSource, QWidget *parent)
    : QMainWindow(parent)
    , ADOConnection1(new TADOConnection(this))
    , ADOQuery1(new TADOQuery(this))
    , DataSource1(new TDataSource(this))
    , ActionList1(new QActionGroup(this))
    , PopupMenu1(new QMenu(this))
    , ui(std::make_unique<Ui::TForm1>())
{
    Form1 = this;
    ui::BusyIndicator::install();
    setFont(ui::designFont(QStringLiteral("MS Sans Serif"), -11));
    ui->setupUi(this);
    // Labels stored without a size take their text's; Label6 only grows where its text needs it.
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5})
        label->adjustSize();
    ui::growToText(ui->Label6);
    // Panel5 starts above Panel4, which cuts off its top: centre its caption in the part that shows.
    ui->Panel5->setContentsMargins(0, qMax(0, -ui->Panel5->y()), 0, 0);

    m_stored = {ui->ordonnancement->text(), ui->Edit1->text(), ui->Memo1->toPlainText()};

    ui->DBGrid1->setColumns({{QStringLiteral("CustNo"), 52},
                             {QStringLiteral("Année"), 35},
                             {QStringLiteral("Ville"), 65},
                             {QStringLiteral("Nom"), 75}});
    ui->DBGrid1->setOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgRowSelect
                            | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
    ui->DBGrid1->setDataSource(DataSource1);
    ui->DBNavigator1->setDataSource(DataSource1);

    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    ActionList1->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (QAction *action : {ui->openModify, ui->newEnregistrement, ui->deleteEnregistrement}) {
        ActionList1->addAction(action);
        PopupMenu1->addAction(action);
    }
    ui->DBGrid1->setPopupMenu(PopupMenu1);

    auto guard = [this](void (TForm1::*handler)()) {
        return [this, handler] { ui::guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(DataSource1, &TDataSource::DataChange, this, guard(&TForm1::DataSource1DataChange));
    connect(ui->ordonnancement, &QLineEdit::textChanged, this, guard(&TForm1::ordonnancementChange));
    connect(ui->DBGrid1, &TDBGrid::TitleClick, this,
            [this](int column) { ui::guarded([this, column] { DBGrid1TitleClick(column); }); });
    // toggled, not clicked: a screen reader's toggle action flips the button without a click.
    connect(ui->bsens, &QToolButton::toggled, this, guard(&TForm1::bsensClick));
    connect(ui->filtre, &QLineEdit::textChanged, this, guard(&TForm1::filtreChange));
    ui->filtre->installEventFilter(this); // its click
    connect(ui->newEnregistrement, &QAction::triggered, this, guard(&TForm1::newEnregistrementExecute));
    connect(ui->menuOperations, &QMenu::aboutToShow, this, &TForm1::ActionList1Update);
    connect(ui->openDatabase, &QAction::triggered, this, guard(&TForm1::openDatabaseExecute));
    connect(ui->menuRecent, &QMenu::aboutToShow, this, &TForm1::menuRecentAboutToShow);
    connect(ui->quit, &QAction::triggered, this, &QWidget::close);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::ActionList1Update);

    m_dataSource = dataSource.isEmpty() ? defaultDataSource() : dataSource;
    loadStoredComponents(m_dataSource);
    ui::guarded([this] { FormCreate(); });
    updateOpenedDatabase();
    setUpDesktop();
}

TForm1::~TForm1()
{
    // The grid and navigator must not read a dataset that is being freed.
    ui->DBGrid1->setDataSource(nullptr);
    ui->DBNavigator1->setDataSource(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

TDBGrid *TForm1::DBGrid1() const { return ui->DBGrid1; }
TDBNavigator *TForm1::DBNavigator1() const { return ui->DBNavigator1; }
QPlainTextEdit *TForm1::Memo1() const { return ui->Memo1; }
QLineEdit *TForm1::Edit1() const { return ui->Edit1; }
QLineEdit *TForm1::ordonnancement() const { return ui->ordonnancement; }
QToolButton *TForm1::bsens() const { return ui->bsens; }
QWidget *TForm1::pFiltre() const { return ui->pFiltre; }
QLineEdit *TForm1::filtre() const { return ui->filtre; }
QComboBox *TForm1::operation() const { return ui->operation; }
QMenu *TForm1::MainMenu1Operations() const { return ui->menuOperations; }
QAction *TForm1::openModify() const { return ui->openModify; }
QAction *TForm1::newEnregistrement() const { return ui->newEnregistrement; }
QAction *TForm1::deleteEnregistrement() const { return ui->deleteEnregistrement; }
QMenu *TForm1::MainMenu1Fichier() const { return ui->menuFichier; }
QMenu *TForm1::menuRecent() const { return ui->menuRecent; }
QAction *TForm1::openedDatabase() const { return ui->openedDatabase; }
QAction *TForm1::openDatabase() const { return ui->openDatabase; }
QAction *TForm1::quit() const { return ui->quit; }

void TForm1::loadStoredComponents(const QString &dataSource)
{
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOConnection1->setLoginPrompt(false);
    ADOConnection1->setKeepConnection(false);
    ADOConnection1->setMode(cmShareDenyNone);
    ADOConnection1->setAttributes(xaCommitRetaining);
    ADOConnection1->setConnectionString(connectionStringFor(dataSource));

    ADOQuery1->setName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setConnection(ADOConnection1);
    ADOQuery1->setCursorType(ctStatic);
    ADOQuery1->SQL() = QStringList{QStringLiteral("select * from customer ")};

    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADOQuery1);

    // Stored as connected and active: each failure is shown and loading goes
    // on. Giving up on another program's lock gives up the loading: one wait,
    // not one for each step.
    m_gaveUp = false;
    auto step = [this](const std::function<void()> &load) {
        if (m_gaveUp)
            return;
        ui::guarded([&] {
            ui::WaitCursor wait;
            try {
                load();
            } catch (const EAbort &) {
                m_gaveUp = true;
                throw;
            }
        });
    };
    step([this] { ADOConnection1->setConnected(true); });
    step([this] { ADOQuery1->setActive(true); });
}

void TForm1::FormCreate()
{
    if (m_gaveUp)
        throw EAbort(QStringLiteral("Chargement abandonné"));
    {
        ui::WaitCursor wait;
        ADOConnection1->Open();
        TADOQuery *initial = OpenQuery(ADOConnection1, QStringLiteral("SELECT * FROM customer order by custNo"));
        // Without the initial query the grid shows nothing rather than the design-time one.
        DataSource1->setDataSet(initial);
    }
    ui->operation->setCurrentIndex(1);
    ordonnancementChange();
}

TFieldType TForm1::FieldTypeOf(TDBGrid *grid, const QString &name) const
{
    const TDataSource *source = grid ? grid->DataSource() : nullptr;
    const TDataSet *d = source ? source->DataSet() : nullptr;
    // After a failed refresh the grid's query is closed; the design-time
    // query, open on the whole table for the run, has the same fields.
    if (!d || !d->Active())
        d = ADOQuery1;
    const TField *f = d && d->Active() ? d->FindField(name) : nullptr;
    return f ? f->DataType() : ftUnknown;
}

void TForm1::ComposeQuery(QString &sql) const
{
    const QString column = ui->ordonnancement->text();
    const QString filter = ui->filtre->text();
    sql = QStringLiteral("SELECT * FROM customer");
    // isHidden: the panel's own setting, whether or not the window is on screen.
    if (!filter.isEmpty() && !ui->pFiltre->isHidden()) {
        QString pattern;
        switch (ui->operation->currentIndex()) {
        case 1:
            pattern = filter + QLatin1Char('%');
            break;
        case 2:
            pattern = QLatin1Char('%') + filter;
            break;
        case 3:
            pattern = QLatin1Char('%') + filter + QLatin1Char('%');
            break;
        default: // "Pas de filtre", or no operation chosen yet
            break;
        }
        if (!pattern.isEmpty())
            sql += QStringLiteral(" WHERE ") + column + QStringLiteral(" LIKE ") + db::sqltext::quoteLiteral(pattern);
    }
    sql += QStringLiteral(" order by ") + column;
    if (ui->bsens->isChecked())
        sql += QStringLiteral(" DESC");
}

bool TForm1::RefreshQuery()
{
    TADOQuery *q = QueryOfGrid(ui->DBGrid1);
    if (!q)
        return true;
    bool closed = false;
    try {
        ui::WaitCursor wait;
        // Another program's lock, and the French sort keys the order needs,
        // are waited for while the grid still shows its rows: giving up, or
        // the time-out, leaves them there.
        QString sql;
        ComposeQuery(sql);
        if (q->Connection())
            q->Connection()->engine().awaitRead(sql);
        closed = true;
        q->Close();
        q->SQL() = QStringList{sql};
        q->Open();
    } catch (const EAbort &) {
        return closed;
    } catch (const Exception &) {
        // A failed refresh leaves the grid empty, without a message.
    }
    return true;
}

void TForm1::ordonnancementChange()
{
    ui->pFiltre->setVisible(FieldTypeOf(ui->DBGrid1, ui->ordonnancement->text()) == ftWideString);
}

void TForm1::DBGrid1TitleClick(int column)
{
    const QString before = ui->ordonnancement->text();
    ui->ordonnancement->setText(ui->DBGrid1->columnFieldName(column));
    if (!RefreshQuery()) {
        // Given up: the controls say the order the grid still shows.
        ui->ordonnancement->setText(before);
        return;
    }
    // The design-time query: the number of rows the table had at start-up.
    ui->Edit1->setText(QString::number(ADOQuery1->RecordCount()));
}

void TForm1::bsensClick()
{
    auto caption = [this] {
        ui->bsens->setText(ui->bsens->isChecked() ? QStringLiteral("décroissant") : QStringLiteral("croissant"));
    };
    caption();
    if (!RefreshQuery()) {
        const QSignalBlocker quiet(ui->bsens);
        ui->bsens->setChecked(!ui->bsens->isChecked());
        caption();
    }
}

void TForm1::filtreChange()
{
    RefreshQuery();
}

void TForm1::filtreClick()
{
    RefreshQuery();
}

void TForm1::DataSource1DataChange()
{
    const TADOQuery *q = QueryOfGrid(ui->DBGrid1);
    if (!q)
        return;
    QString text;
    for (const QString &line : q->SQL())
        text += line + QLatin1Char('\n');
    ui->Memo1->setPlainText(text);
}

void TForm1::newEnregistrementExecute()
{
    if (mainFormulaire)
        mainFormulaire->NewRecord();
}

void TForm1::ActionList1Update()
{
    // Commands without a handler are disabled once a menu shows them.
    for (QAction *action : {ui->openModify, ui->deleteEnregistrement})
        action->setEnabled(false);
}

bool TForm1::OpenDataSource(const QString &dataSource)
{
    if (mainFormulaire && !mainFormulaire->CloseRecordForms())
        return false;
    // The grid lets go of its query before the connection it reads closes;
    // after a failed start the grid shows the design-time query, which is kept.
    TADOQuery *grid = QueryOfGrid(ui->DBGrid1);
    DataSource1->setDataSet(nullptr);
    if (grid && openQueries->contains(grid))
        ReleaseQuery(grid);
    ADOConnection1->Close();
    restoreStoredControls();

    m_dataSource = dataSource;
    loadStoredComponents(m_dataSource);
    ui::guarded([this] { FormCreate(); });
    updateOpenedDatabase();
    return true;
}

void TForm1::restoreStoredControls()
{
    // As the window was built, so that the sequence runs as it does at start-up.
    ui->bsens->setChecked(false);
    ui->bsens->setText(QStringLiteral("croissant"));
    ui->filtre->clear();
    ui->ordonnancement->setText(m_stored.ordering);
    ui->Edit1->setText(m_stored.count);
    ui->Memo1->setPlainText(m_stored.memo);
}

void TForm1::openDatabaseExecute()
{
    ui::FileRequest request;
    request.caption = QStringLiteral("Ouvrir une base de données");
    // The open file's folder, else the stored database's.
    QString near = defaultDataSource();
    if (ADOConnection1->Connected()) {
        const db::ConnectionSettings s = ADOConnection1->settings();
        if (s.provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
            near = s.dataSource;
    }
    request.directory = QFileInfo(near).absolutePath();
    request.filter = QStringLiteral("Bases de données SQLite (*.db *.sqlite *.sqlite3 *.db3);;Tous les fichiers (*)");
    const QString path = ui::chooseFileToOpen(request);
    if (!path.isEmpty())
        OpenDataSource(path);
}

void TForm1::menuRecentAboutToShow()
{
    ui->menuRecent->clear();
    const QStringList files = RecentFiles::list();
    for (int i = 0; i < files.size(); ++i) {
        // "&1 path": the digit opens it from the keyboard; a path's own '&' stays visible.
        QString label = files.at(i);
        label.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *action = ui->menuRecent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(label));
        const QString path = files.at(i);
        connect(action, &QAction::triggered, this, [this, path] { ui::guarded([this, path] { OpenDataSource(path); }); });
    }
    if (files.isEmpty())
        ui->menuRecent->addAction(QStringLiteral("Aucun fichier récent"))->setEnabled(false);
}

void TForm1::updateOpenedDatabase()
{
    // What is open, for the user to see: a file's path, or a server's database and host.
    QString text = QStringLiteral("Aucune base ouverte");
    if (ADOConnection1->Connected()) {
        const db::ConnectionSettings s = ADOConnection1->settings();
        if (s.provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
            const QString path = QDir::toNativeSeparators(QFileInfo(s.dataSource).absoluteFilePath());
            text = path;
            RecentFiles::add(path);
        } else {
            const QString host = s.params.value(QStringLiteral("host"), QStringLiteral("localhost"));
            const QString port = s.params.value(QStringLiteral("port"));
            const QString name = s.params.value(QStringLiteral("dbname"), s.params.value(QStringLiteral("service")));
            text = QStringLiteral("Serveur : base « %1 » sur %2").arg(name, port.isEmpty() ? host : host + QLatin1Char(':') + port);
        }
    } else if (QFileInfo(m_dataSource).isFile() == false) {
        // A recent file that has gone is no longer offered.
        RecentFiles::remove(QDir::toNativeSeparators(QFileInfo(m_dataSource).absoluteFilePath()));
    }
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    ui->openedDatabase->setText(text);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->filtre && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui->filtre->rect().contains(mouse->position().toPoint()))
            ui::guarded([this] { filtreClick(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Record forms with unsaved values ask first; one kept open keeps the program open.
    if (mainFormulaire && !mainFormulaire->CloseRecordForms()) {
        event->ignore();
        return;
    }
    event->accept();
    saveDesktop();
    // Closing the browse window ends the program, whatever else is open.
    QCoreApplication::quit();
}
