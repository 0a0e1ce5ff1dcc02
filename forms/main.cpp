#include "main.h"
#include "ui_main.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "ui/dbgrid.h"
#include "ui/application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QStandardPaths>

TForm1 *Form1 = nullptr;

namespace {
// Quotes a value for the connection string when it holds a separator.
QString connectionValue(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("\"\"");
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && value.trimmed() == value)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QString TForm1::defaultDataSource()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tembrel/customer.db");
}

QString TForm1::connectionStringFor(const QString &dataSource)
{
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
    QStringList parts;
    for (const auto &[key, value] : pairs)
        parts << key + QLatin1Char('=') + connectionValue(value);
    return parts.join(QLatin1Char(';'));
}

TForm1::TForm1(const QString &dataSource, QWidget *parent)
    : QMainWindow(parent)
    , ADOConnection1(new TADOConnection(this))
    , ADOQuery1(new TADOQuery(this))
    , DataSource1(new TDataSource(this))
    , ui(std::make_unique<Ui::TForm1>())
{
    Form1 = this;
    ui->setupUi(this);
    ui->DBGrid1->setDataSource(DataSource1);
    connect(DataSource1, &TDataSource::DataChange, this, [this] { ui::guarded([this] { DataSource1DataChange(); }); });

    loadStoredComponents(dataSource.isEmpty() ? defaultDataSource() : dataSource);
    ui::guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The grid must not read a dataset that is being freed.
    ui->DBGrid1->setDataSource(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

TDBGrid *TForm1::DBGrid1() const { return ui->DBGrid1; }
QPlainTextEdit *TForm1::Memo1() const { return ui->Memo1; }
QLineEdit *TForm1::Edit1() const { return ui->Edit1; }

void TForm1::loadStoredComponents(const QString &dataSource)
{
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOConnection1->setLoginPrompt(false);
    ADOConnection1->setKeepConnection(false);
    ADOConnection1->setMode(cmShareDenyNone);
    ADOConnection1->setAttributes(xaCommitRetaining);
    ADOConnection1->setProvider(QStringLiteral("SQLite"));
    ADOConnection1->setConnectionString(connectionStringFor(dataSource));

    ADOQuery1->setName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setConnection(ADOConnection1);
    ADOQuery1->setCursorType(ctStatic);
    ADOQuery1->SQL() = QStringList{QStringLiteral("select * from customer ")};

    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADOQuery1);

    // Stored as connected and active: each failure is shown and loading goes on.
    ui::guarded([this] { ADOConnection1->setConnected(true); });
    ui::guarded([this] { ADOQuery1->setActive(true); });
}

void TForm1::FormCreate()
{
    ADOConnection1->Open();
    TADOQuery *initial = OpenQuery(ADOConnection1, QStringLiteral("SELECT * FROM customer order by custNo"));
    // Without the initial query the grid shows nothing rather than the design-time one.
    DataSource1->setDataSet(initial);
}

void TForm1::RefreshQuery()
{
    TADOQuery *q = QueryOfGrid(ui->DBGrid1);
    if (!q)
        return;
    try {
        q->Close();
        q->SQL() = QStringList{QStringLiteral("SELECT * FROM customer order by custNo")};
        q->Open();
    } catch (const Exception &) {
        // A failed refresh leaves the grid empty, without a message.
    }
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

void TForm1::closeEvent(QCloseEvent *event)
{
    // Record forms with unsaved values ask first; one kept open keeps the program open.
    if (mainFormulaire && !mainFormulaire->CloseRecordForms()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the browse window ends the program, whatever else is open.
    QCoreApplication::quit();
}
