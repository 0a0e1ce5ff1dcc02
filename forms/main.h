// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/fieldtypes.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QWidget;
class TADOConnection;
class TADOQuery;
class TDataSource;
class TDBGrid;
class TDBNavigator;

namespace Ui {
class TForm1;
}

// The browse window: the customers in a grid, ordered by a column chosen by
// clicking its title, optionally filtered, with the SQL text in use.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // dataSource is the database file, or a whole connection string;
    // empty means the stored default.
    explicit TForm1(const QString &dataSource = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    // The stored database file: customer.db in the user's data folder.
    static QString defaultDataSource();
    static QString connectionStringFor(const QString &dataSource);

    // The SELECT text for the current ordering, direction and filter.
    void ComposeQuery(QString &sql) const;
    // Re-runs the grid's query with a new text; a failure leaves it closed,
    // silently. False when the user gave up waiting before the query was
    // closed: the grid and the memo still show the query as it was.
    bool RefreshQuery();
    // The data type of the field so named in the grid's dataset, or in the
    // design-time query while the grid's is closed (ftUnknown without one).
    TFieldType FieldTypeOf(TDBGrid *grid, const QString &name) const;
    // Closes the record forms (their questions first) and runs the start-up
    // connection sequence again on another database; false when a form stays open.
    bool OpenDataSource(const QString &dataSource);

    TADOConnection *ADOConnection1;
    TADOQuery *ADOQuery1;
    TDataSource *DataSource1;
    QActionGroup *ActionList1;
    QMenu *PopupMenu1;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadStoredComponents(const QString &dataSource);
    void FormCreate();
    void ordonnancementChange();
    void DBGrid1TitleClick(int column);
    void bsensClick();
    void filtreChange();
    void filtreClick();
    void DataSource1DataChange();
    void newEnregistrementExecute();
    void ActionList1Update();
    void openDatabaseExecute();
    void menuRecentAboutToShow();
    void updateOpenedDatabase();
    void restoreStoredControls();

    // Keys, the ordering mark, growing with the window, settings (mainlayout.cpp).
    void setUpDesktop();
    void saveDesktop();
    void markOrdering();
    enum AnchorFlag { Grows = 1, GrowsTall = 2, FollowsRight = 4 };
    struct Anchor {
        QWidget *widget;
        QRect stored;
        int how;
    };
    QList<Anchor> m_anchors;
    QSize m_storedSize;

    struct StoredControls {
        QString ordering, count, memo;
    } m_stored;
    QString m_dataSource; // as given: a file path or a connection string
    bool m_gaveUp = false; // on another program's lock, while loading

    std::unique_ptr<Ui::TForm1> ui;

public:
    // Controls by their stored names, for the record form and tests.
    TDBGrid *DBGrid1() const;
    TDBNavigator *DBNavigator1() const;
    QPlainTextEdit *Memo1() const;
    QLineEdit *Edit1() const;
    QLineEdit *ordonnancement() const;
    QToolButton *bsens() const;
    QWidget *pFiltre() const;
    QLineEdit *filtre() const;
    QComboBox *operation() const;
    QMenu *MainMenu1Operations() const;
    QAction *openModify() const;
    QAction *newEnregistrement() const;
    QAction *deleteEnregistrement() const;
    QMenu *MainMenu1Fichier() const;
    QMenu *menuRecent() const;
    QAction *openedDatabase() const;
    QAction *openDatabase() const;
    QAction *quit() const;
};

extern TForm1 *Form1;
