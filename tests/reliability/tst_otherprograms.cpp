// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "browsedriver.h"
#include "main.h"
#include "ui/dbnavigator.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

using namespace testsupport;

// Other programs on the same file while the program runs: the sqlite3 shell
// writing rows and holding locks.
namespace {

// The grid's cells of one column, top to bottom.
QStringList gridColumn(const TForm1 &form, const QString &title)
{
    const QAbstractItemModel *m = form.DBGrid1()->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() != title)
            continue;
        QStringList cells;
        for (int r = 0; r < m->rowCount(); ++r)
            cells << m->index(r, c).data().toString();
        return cells;
    }
    return {QStringLiteral("(no column %1)").arg(title)};
}

// A short busy time-out, so a lock held by another program is given up on quickly.
void useBusyTimeout(TForm1 &form, int seconds)
{
    form.ADOConnection1->Close();
    form.ADOConnection1->setCommandTimeout(seconds);
    form.ADOConnection1->Open();
    form.ADOQuery1->Open();
    form.DataSource1->DataSet()->Open();
}

using testsupport::expected::refused;

} // namespace

class TestOtherPrograms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 shell is not installed (Debian package sqlite3)");
    }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // Rows the shell writes show at the next refresh; a number it took is refused to the program.
    void shellWritesShowAtRefresh()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));
        TmainFormulaire *record = startCustomer(QStringLiteral("Doublon"));
        QVERIFY(record);
        QCOMPARE(textOf(record, QStringLiteral("custNo")), QStringLiteral("8"));

        QCOMPARE(SqliteShell::run(path, QStringLiteral("INSERT INTO customer (CustNo, Nom, Ville) VALUES (8, 'Ajouté', 'Caen');"
                                                       "UPDATE customer SET Nom = 'Changé' WHERE CustNo = 1;"
                                                       "DELETE FROM customer WHERE CustNo = 3;")),
                 QString());
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "5", "7", "8"}));
        QCOMPARE(gridColumn(form, QStringLiteral("Nom")),
                 (QStringList{"Changé", "d'Artagnan", "Martin", "Émilie", "Ajouté"}));

        // The number the form proposed was taken meanwhile: the form says so and takes the next
        // one with the values kept; nothing is overwritten, and the next Apply goes in.
        QCOMPARE(apply(record, dialogs),
                 QStringList{QStringLiteral("Le n° 8 a été attribué entre-temps à un autre client : ce client-ci prend "
                                            "le n° 9 et n'est pas encore enregistré ; appuyez de nouveau sur "
                                            "« Appliquer » ou « Enregistrer ».")});
        QCOMPARE(textOf(record, QStringLiteral("custNo")), QStringLiteral("9"));
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Doublon"));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom, societe FROM customer WHERE CustNo = 8")),
                 QStringList{"Ajouté|NULL"});
        QCOMPARE(apply(record, dialogs), QStringList());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom, societe FROM customer WHERE CustNo = 9")),
                 QStringList{"NULL|Doublon"});
    }

    // A write lock held past the busy time-out: the write fails with a clear
    // message and the values are kept; once the lock is gone it goes in.
    void writeLockHeld_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::addColumn<bool>("readsBlocked");
        QTest::newRow("reserved") << "BEGIN IMMEDIATE" << false;
        QTest::newRow("exclusive") << "BEGIN EXCLUSIVE" << true;
    }
    void writeLockHeld()
    {
        QFETCH(QString, begin);
        QFETCH(bool, readsBlocked);
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        useBusyTimeout(form, 1);
        TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
        QVERIFY(record);

        SqliteShell shell(path, begin);
        QVERIFY(shell.holdsLock());
        const QString locked = testsupport::expected::sqliteLocked();
        QCOMPARE(apply(record, dialogs), QStringList{refused(locked)});
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
        QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{testsupport::expected::boxed(locked)});
        QVERIFY(gridInserting(form));
        QCOMPARE(clickNavigator(form, nbCancel, dialogs), QStringList());
        // A refresh that cannot read waits out the time-out, silently, and
        // leaves the grid as it was.
        QElapsedTimer clock;
        clock.start();
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(clock.elapsed() >= 900, readsBlocked);
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));
        QCOMPARE(dialogs.texts().filter(QStringLiteral("locked")).size(), 2);

        shell.release(QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (9, 'Neuf');"));
        QCOMPARE(apply(record, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo, Nom, societe FROM customer WHERE CustNo > 7 ORDER BY CustNo")),
                 (QStringList{"8|NULL|Huit", "9|Neuf|NULL", "10|NULL|NULL"}));
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7", "8", "9", "10"}));
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }
};

QTEST_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
