// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "main.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "db/datasource.h"
#include "db/adoquery.h"
#include "db/dataset.h"
#include "db/sqlite/sqliteorder.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "useractions.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <cstdio>
#include <optional>

using namespace testsupport;

// The database file as users handle it behind the program's back: a backup
// restored over it, the file deleted, a damaged file, a location given as a
// file: address. The program writes nothing it cannot write safely.
namespace {

using testsupport::expected::refused;

const QString moved = QStringLiteral("Le fichier de la base de données a été supprimé ou remplacé depuis son "
                                     "ouverture : rien n'y a été écrit");

QString damaged(const QString &path)
{
    return QStringLiteral("Le fichier de la base de données est endommagé : rien n'y a été écrit. Remettez en place "
                          "une sauvegarde, ou récupérez ce qui peut l'être avec « sqlite3 %1 .recover »")
        .arg(path);
}

// A customer file in the given journal mode ("delete" is SQLite's default).
QString customerFile(const QTemporaryDir &dir, const QList<Customer> &rows, const QString &journal,
                     const QString &name = QStringLiteral("customer.db"))
{
    const QString path = createCustomerFile(dir, rows, name);
    if (journal != QLatin1String("delete"))
        execOnFile(path, QStringLiteral("PRAGMA journal_mode=%1").arg(journal));
    return path;
}

int gridRows(const TForm1 &form)
{
    return form.DBGrid1()->model()->rowCount();
}

} // namespace

class TestFileChanges : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void fileMovedAway_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("wroteBefore"); // a customer went in before the change
        for (const char *journal : {"delete", "wal"}) {
            for (const char *change : {"replaced", "deleted"}) {
                QTest::addRow("%s, %s", journal, change) << journal << change << false;
                QTest::addRow("%s, %s after a write", journal, change) << journal << change << true;
            }
        }
    }

    // A backup put in the file's place (as "mv backup.db customer.db" does)
    // or the file deleted with its companions: every write is refused with
    // one message, the typed values stay, and the file now at that path is
    // left exactly as it is, also once the program has closed.
    void fileMovedAway()
    {
        QFETCH(QString, journal);
        QFETCH(QString, change);
        QFETCH(bool, wroteBefore);

        QTemporaryDir dir;
        const QString path = customerFile(dir, sampleCustomers(), journal);
        QByteArray before;
        {
            DialogRecorder dialogs;
            TForm1 form(path);
            TmainFormulaire hidden;
            mainFormulaire = &hidden;
            form.show();
            QCOMPARE(gridRows(form), 5);
            if (wroteBefore) {
                TmainFormulaire *first = startCustomer(QStringLiteral("Avant"));
                QVERIFY(first);
                QCOMPARE(apply(first, dialogs), QStringList());
                clickButton(first, QStringLiteral("bAnnuler"));
            }
            TmainFormulaire *record = startCustomer(QStringLiteral("Après"));
            QVERIFY(record);
            QCOMPARE(dialogs.texts().filter(QStringLiteral("refusé")), QStringList());

            if (change == QLatin1String("replaced")) {
                QTemporaryDir other;
                const QString backup = customerFile(other, manyCustomers(3), journal, QStringLiteral("backup.db"));
                QCOMPARE(std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()), 0);
            } else {
                for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                    QFile::remove(path + QLatin1String(suffix));
            }
            before = fileDigest(path);

            QCOMPARE(apply(record, dialogs), QStringList{refused(moved)});
            QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Après"));
            QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
            QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
            QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{moved + QLatin1Char('.')});
            QVERIFY(gridInserting(form));
            QCOMPARE(clickNavigator(form, nbCancel, dialogs), QStringList());
            QCOMPARE(fileDigest(path), before);
        }
        // The program has closed too: nothing it left beside the file changes what the file holds.
        QCOMPARE(fileDigest(path), before);
        if (change == QLatin1String("deleted")) {
            QVERIFY(!QFile::exists(path));
            return;
        }
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo, societe FROM customer ORDER BY CustNo")),
                 (QStringList{"1|Société n°1", "2|Société n°2", "3|Société n°3"}));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("gridOpen"); // rows are read as needed, up to the damage
        QTest::newRow("rollback journal") << "delete" << true;
        QTest::newRow("wal") << "wal" << true;
    }

    // A page of the table damaged before the program opens the file: the
    // program shows what it can read, and from then on refuses every write
    // with one message that says what to do, writing nothing.
    void damagedFile()
    {
        QFETCH(QString, journal);
        QFETCH(bool, gridOpen);
        QTemporaryDir dir;
        const QString path = customerFile(dir, manyCustomers(3000), journal);
        overwriteFile(path, 4096 * 10, QByteArray(4096, '\xAB'));
        const QByteArray before = fileDigest(path);

        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        QTRY_VERIFY(!form.DBGrid1()->model()->canFetchMore(QModelIndex()));
        const int shown = gridRows(form);
        QVERIFY2(shown < 3000, qPrintable(QString::number(shown)));
        QCOMPARE(form.DataSource1->DataSet() && form.DataSource1->DataSet()->Active(), gridOpen);
        QCOMPARE(shown > 0, gridOpen);
        dialogs.clear();

        TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
        QVERIFY(record);
        QCOMPARE(apply(record, dialogs), QStringList{refused(damaged(path))});
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
        QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        if (gridOpen) {
            QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
            QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{damaged(path) + QLatin1Char('.')});
            QVERIFY(gridInserting(form));
            QCOMPARE(clickNavigator(form, nbCancel, dialogs), QStringList());
        }
        QCOMPARE(fileDigest(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        // Reading goes on as before.
        QCOMPARE(gridRows(form), shown);
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
        QTRY_VERIFY(!form.DBGrid1()->model()->canFetchMore(QModelIndex()));
        QCOMPARE(gridRows(form), shown);
        QCOMPARE(fileDigest(path), before);
    }

    // The same damage met by this program's write after the French order
    // was read, on a connection the key store is attached to: the store's
    // check finds it whole, so the damage is the file's, said as before.
    void damagedWithKeyStoreAttached_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("rollback journal") << "delete";
        QTest::newRow("wal") << "wal";
    }
    void damagedWithKeyStoreAttached()
    {
        QFETCH(QString, journal);
        QTemporaryDir dir;
        const QString path = customerFile(dir, manyCustomers(3000), journal);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QTRY_VERIFY(!form.DBGrid1()->model()->canFetchMore(QModelIndex()));
        QCOMPARE(gridRows(form), 3000);
        QVERIFY(QFile::exists(db::SqliteFrenchOrder::cachePath(path)));
        QCOMPARE(dialogs.texts(), QStringList());
        // The page of the table holding the first row shown, which the user renames.
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q);
        q->First();
        const QString rowid = queryFile(path, QStringLiteral("SELECT rowid FROM customer WHERE CustNo = %1")
                                                  .arg(q->FieldByName(QStringLiteral("CustNo"))->AsString()))
                                  .value(0);
        qint64 before = queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE rowid < %1").arg(rowid))
                            .value(0)
                            .toLongLong();
        const QStringList leaves = queryFile(path, QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = "
                                                                  "'customer' AND pagetype = 'leaf' ORDER BY path"));
        QVERIFY(leaves.size() > 10);
        qsizetype leaf = 0;
        for (; leaf < leaves.size() && before >= leaves.at(leaf).section(QLatin1Char('|'), 1).toLongLong(); ++leaf)
            before -= leaves.at(leaf).section(QLatin1Char('|'), 1).toLongLong();
        const qint64 pageSize = queryFile(path, QStringLiteral("PRAGMA page_size")).value(0).toLongLong();
        overwriteFile(path, (leaves.value(leaf).section(QLatin1Char('|'), 0, 0).toLongLong() - 1) * pageSize,
                      QByteArray(int(pageSize), '\xAB'));
        const QByteArray digest = fileDigest(path);

        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Abélard"));
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{damaged(path) + QLatin1Char('.')});
        QCOMPARE(fileDigest(path), digest);
        // Refused from then on, before anything is written.
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{damaged(path) + QLatin1Char('.')});
        QCOMPARE(fileDigest(path), digest);
    }

    void fileAddress_data()
    {
        QTest::addColumn<QString>("address"); // %1: the file's path, %2: the same percent-encoded
        QTest::addColumn<QString>("refusal"); // empty when the address is taken; %1: the address
        QTest::addColumn<bool>("writes");
        const QString refusal = QStringLiteral("Adresse de base de données refusée « %1 » : le paramètre « %2 » n'est "
                                               "pas accepté ; donnez le chemin du fichier, ou une adresse file: sans "
                                               "ce paramètre.");
        QTest::newRow("plain path") << "%1" << QString() << true;
        QTest::newRow("file:") << "file:%2" << QString() << true;
        QTest::newRow("file://") << "file://%2" << QString() << true;
        QTest::newRow("file://localhost") << "file://localhost%2" << QString() << true;
        QTest::newRow("mode=rw") << "file:%2?mode=rw" << QString() << true;
        QTest::newRow("mode=ro") << "file:%2?mode=ro" << QString() << false;
        for (const char *param : {"nolock=1", "immutable=1", "vfs=unix-none", "mode=rwc", "mode=memory", "cache=shared",
                                  "psow=0"}) {
            QTest::addRow("%s", param) << QStringLiteral("file:%2?") + QLatin1String(param)
                                       << refusal.arg(QStringLiteral("%1"), QLatin1String(param)) << false;
        }
        QTest::newRow("other host") << "file://serveur%2"
                                    << QStringLiteral("Adresse de base de données refusée « %1 » : seuls les fichiers "
                                                      "de cet ordinateur sont acceptés.")
                                    << false;
    }

    // The location may be a file: address, but none that turns the file's
    // protection off (locking, change detection) or creates a database.
    void fileAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        QFETCH(bool, writes);
        QTemporaryDir dir;
        const QString path = customerFile(dir, sampleCustomers(), QStringLiteral("delete"), QStringLiteral("clients 2026.db"));
        address.replace(QLatin1String("%2"), QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
        address.replace(QLatin1String("%1"), path);
        const QByteArray before = fileDigest(path);
        {
            DialogRecorder dialogs;
            TForm1 form(address);
            TmainFormulaire hidden;
            mainFormulaire = &hidden;
            form.show();
            if (!refusal.isEmpty()) {
                QCOMPARE(dialogs.texts(), QStringList(3, refusal.arg(address)));
                QCOMPARE(gridRows(form), 0);
            } else {
                QCOMPARE(dialogs.texts(), QStringList());
                QCOMPARE(gridRows(form), 5);
                TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
                QVERIFY(record);
                QCOMPARE(apply(record, dialogs),
                         writes ? QStringList() : QStringList{refused(testsupport::expected::sqliteReadOnly())});
            }
        }
        QCOMPARE(fileDigest(path) == before, !writes);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT societe FROM customer WHERE CustNo = 8")),
                 writes ? QStringList{"Huit"} : QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"clients 2026.db"});
    }
};

QTEST_MAIN(TestFileChanges)
#include "tst_filechanges.moc"
