#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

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

QString addByStatement(TForm1 &form, qint64 custNo, const QString &societe)
{
    QString message;
    const QString sql = QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (%1,'%2','1 rue Haute')")
                            .arg(custNo)
                            .arg(societe);
    if (ExecuteSql(form.ADOConnection1, sql, &message))
        return QString();
    return message.isEmpty() ? QStringLiteral("(failed without a message)") : message;
}

// As the navigator does; the error box's text, empty when the row went in.
QString addThroughGrid(TForm1 &form, qint64 custNo, const QString &societe)
{
    DialogRecorder dialogs;
    TDataSet *d = form.DataSource1->DataSet();
    ui::guarded([&] {
        d->Append();
        d->FieldByName(QStringLiteral("CustNo"))->setValue(Variant(int64_t(custNo)));
        d->FieldByName(QStringLiteral("societe"))->setValue(societe);
        d->Post();
    });
    if (d->State() == dsInsert) {
        if (d->FieldByName(QStringLiteral("societe"))->AsString() != societe)
            return QStringLiteral("(typed value lost)");
        d->Cancel();
    }
    return dialogs.texts().join(QLatin1Char('\n'));
}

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
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "3", "5", "7"}));

        QCOMPARE(SqliteShell::run(path, QStringLiteral("INSERT INTO customer (CustNo, Nom, Ville) VALUES (8, 'Ajouté', 'Caen');"
                                                       "UPDATE customer SET Nom = 'Changé' WHERE CustNo = 1;"
                                                       "DELETE FROM customer WHERE CustNo = 3;")),
                 QString());
        form.RefreshQuery();
        QCOMPARE(gridColumn(form, QStringLiteral("CustNo")), (QStringList{"1", "2", "5", "7", "8"}));
        QCOMPARE(gridColumn(form, QStringLiteral("Nom")),
                 (QStringList{"Changé", "d'Artagnan", "Martin", "Émilie", "Ajouté"}));

        const QString taken = QStringLiteral("UNIQUE constraint failed: customer.CustNo");
        QCOMPARE(addByStatement(form, 8, QStringLiteral("Doublon")), taken);
        QCOMPARE(addThroughGrid(form, 8, QStringLiteral("Doublon")), taken + QLatin1Char('.'));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom, societe FROM customer WHERE CustNo = 8")),
                 QStringList{"Ajouté|NULL"});
        QVERIFY(dialogs.shown().isEmpty());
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
        DialogRecorder startup;
        TForm1 form(path);
        useBusyTimeout(form, 1);

        SqliteShell shell(path, begin);
        QVERIFY(shell.holdsLock());
        const QString locked = QStringLiteral("database is locked");
        QCOMPARE(addByStatement(form, 10, QStringLiteral("Dix")), locked);
        QCOMPARE(addThroughGrid(form, 11, QStringLiteral("Onze")), locked + QLatin1Char('.'));
        // A refresh that cannot read is silent and leaves the grid empty.
        form.RefreshQuery();
        QCOMPARE(form.DBGrid1()->model()->rowCount(), readsBlocked ? 0 : 5);

        shell.release(QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (9, 'Neuf');"));
        QCOMPARE(addByStatement(form, 10, QStringLiteral("Dix")), QString());
        form.RefreshQuery();
        QCOMPARE(addThroughGrid(form, 11, QStringLiteral("Onze")), QString());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo FROM customer WHERE CustNo > 7 ORDER BY CustNo")),
                 (QStringList{"9", "10", "11"}));
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        QVERIFY(startup.shown().isEmpty());
    }
};

QTEST_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
