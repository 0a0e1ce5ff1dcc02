#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "browsedriver.h"
#include "main.h"
#include "ui/dbnavigator.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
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

QString refused(const QString &reason)
{
    return QStringLiteral("La base de données a refusé l'instruction : %1.").arg(reason);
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

        // The number the form proposed was taken meanwhile: the clash is reported, nothing is overwritten.
        const QString taken = QStringLiteral("UNIQUE constraint failed: customer.CustNo");
        QCOMPARE(apply(record, dialogs), QStringList{refused(taken)});
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Doublon"));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom, societe FROM customer WHERE CustNo = 8")),
                 QStringList{"Ajouté|NULL"});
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
        const QString locked = QStringLiteral("database is locked");
        QCOMPARE(apply(record, dialogs), QStringList{refused(locked)});
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
        QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{locked + QLatin1Char('.')});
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

    // Two programs add customers to the same file at the same time: no row
    // is lost or overwritten, and a number both proposed is refused to one
    // of them with a message (which then tries again with a new number).
    void secondProgramAtTheSameTime()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        const int each = 40;
        QProcess a, b;
        a.start(QStringLiteral(CUSTOMER_WRITER), {path, QStringLiteral("A"), QString::number(each), QStringLiteral("form")});
        b.start(QStringLiteral(CUSTOMER_WRITER), {path, QStringLiteral("B"), QString::number(each), QStringLiteral("form")});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);

        const QString clash = QStringLiteral("La base de données a refusé l'instruction : UNIQUE constraint failed: customer.CustNo.");
        QMap<qint64, QString> added; // number -> who reported it
        QList<QPair<QString, qint64>> refused;
        for (auto [who, process] : {std::pair{QStringLiteral("A"), &a}, std::pair{QStringLiteral("B"), &b}}) {
            const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
            QVERIFY(lines.contains("end"));
            for (const QByteArray &line : lines) {
                const QString l = QString::fromUtf8(line);
                if (l.startsWith(QLatin1String("form "))) {
                    const qint64 n = l.mid(5).toLongLong();
                    QVERIFY2(!added.contains(n), qPrintable(QStringLiteral("both added %1").arg(n)));
                    added.insert(n, who);
                } else if (l.startsWith(QLatin1String("refused "))) {
                    const QStringList parts = l.split(QLatin1Char(' '));
                    QCOMPARE(l.section(QLatin1Char(' '), 2), clash);
                    refused.append({who, parts.at(1).toLongLong()});
                }
            }
        }
        QCOMPARE(added.size(), 2 * each);
        QStringList expected;
        for (const Customer &c : sampleCustomers())
            expected << QStringLiteral("%1|%2").arg(c.custNo).arg(c.societe);
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            expected << QStringLiteral("%1|%2 %1").arg(it.key()).arg(it.value());
        std::sort(expected.begin(), expected.end());
        QStringList rows = queryFile(path, QStringLiteral("SELECT CustNo, societe FROM customer"));
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, expected);
        // Each refused number was the other program's.
        for (const auto &[who, n] : refused)
            QVERIFY2(added.value(n) != who && added.contains(n), qPrintable(QStringLiteral("%1 refused %2").arg(who).arg(n)));
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        qInfo("two programs added %d customers each; %lld clashes on the number reported and tried again",
              each, qint64(refused.size()));
    }
};

QTEST_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
