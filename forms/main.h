#pragma once

#include <QMainWindow>
#include <memory>

class TADOConnection;
class TADOQuery;
class TDataSource;

namespace Ui {
class TForm1;
}

// The browse window: the customers in a grid, with the SQL text in use.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // dataSource is the database file; empty means the stored default.
    explicit TForm1(const QString &dataSource = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    // The stored database file: customer.db in the user's data folder.
    static QString defaultDataSource();
    static QString connectionStringFor(const QString &dataSource);

    void RefreshQuery();

    TADOConnection *ADOConnection1;
    TADOQuery *ADOQuery1;
    TDataSource *DataSource1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadStoredComponents(const QString &dataSource);
    void FormCreate();
    void DataSource1DataChange();

    std::unique_ptr<Ui::TForm1> ui;

public:
    // Controls by their stored names, for the record form and tests.
    class TDBGrid *DBGrid1() const;
    class QPlainTextEdit *Memo1() const;
    class QLineEdit *Edit1() const;
};

extern TForm1 *Form1;
