// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "faultvfs.h"
#include "browsedriver.h"
#include "main.h"
#include "ui/dbnavigator.h"
#include "expectedmessages.h"
#include "testsupport.h"
#include "useractions.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTest>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

// A database file in trouble: missing, unreadable, damaged or changing under
// the program. Every fault gives a clear message, the program carries on, and
// a failure never writes to the file.
namespace {

enum class Fault {
    Missing,
    NoPermission,
    AccessDenied,
    ReadOnlyPermission,
    ReadOnly,
    ReadErrors,
    NotADatabase,
    Truncated,
    CorruptPage,
    CorruptHeader,
    NoCustomerTable,
    NoGridColumn,
};

const int manyRows = 3000; // about 60 pages: room to damage the middle of the table
const int someRows = -1;   // more than none, fewer than all

// True when this process cannot open the file for reading or writing, as a
// user without the permission could not. Root is let through everywhere.
bool permissionsBite(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd >= 0)
        ::close(fd);
    return fd < 0;
}

// The row count the grid shows.
// The grid's rows once it has read what it reads on its own.
int gridRows(const TForm1 &form)
{
    QAbstractItemModel *m = form.DBGrid1()->model();
    QElapsedTimer clock;
    clock.start();
    while (m->canFetchMore({}) && clock.elapsed() < 20000)
        QCoreApplication::processEvents();
    return m->rowCount();
}

using expected::cannotOpen;
using expected::refused;

QString rowOf(const QString &path, qint64 custNo)
{
    return queryFile(path, QStringLiteral("SELECT societe FROM customer WHERE CustNo = %1").arg(custNo)).join(QLatin1Char(','));
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void atStartup_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("messages"); // %1 is the file's path
        QTest::addColumn<int>("rows");             // the grid's rows once the window is up

        const QString unable = cannotOpen(QStringLiteral("%1"), expected::sqliteCannotOpen());
        const QString notDb = cannotOpen(QStringLiteral("%1"), expected::sqliteNotADatabase());
        const QString ioError = cannotOpen(QStringLiteral("%1"), expected::sqliteIoError());
        const QString malformed = expected::boxed(expected::sqliteMalformed());
        QTest::newRow("missing") << Fault::Missing << QStringList{unable, unable, unable} << 0;
        QTest::newRow("no read permission") << Fault::NoPermission << QStringList{unable, unable, unable} << 0;
        QTest::newRow("access denied") << Fault::AccessDenied << QStringList{unable, unable, unable} << 0;
        QTest::newRow("read errors") << Fault::ReadErrors << QStringList{ioError, ioError, ioError} << 0;
        QTest::newRow("not a database") << Fault::NotADatabase << QStringList{notDb, notDb, notDb} << 0;
        QTest::newRow("header damaged") << Fault::CorruptHeader << QStringList{notDb, notDb, notDb} << 0;
        const QString cut = cannotOpen(QStringLiteral("%1"), expected::sqliteMalformed());
        QTest::newRow("truncated") << Fault::Truncated << QStringList{cut, cut, cut} << 0;
        // Found when the reading reaches it: the rows before it stay, with one message.
        QTest::newRow("page damaged") << Fault::CorruptPage << QStringList{malformed} << someRows;
        QTest::newRow("no customer table") << Fault::NoCustomerTable
                                           << QStringList{expected::boxed(expected::sqliteNoTable("customer"))} << 0;
        // Reading needs no more than read access, and a missing column is shown empty.
        QTest::newRow("read-only permission") << Fault::ReadOnlyPermission << QStringList{} << manyRows;
        QTest::newRow("read-only") << Fault::ReadOnly << QStringList{} << manyRows;
        QTest::newRow("no Ville column") << Fault::NoGridColumn << QStringList{} << manyRows;
    }

    void atStartup()
    {
        QFETCH(Fault, fault);
        QFETCH(QStringList, messages);
        QFETCH(int, rows);

        QTemporaryDir dir;
        const QString path = fault == Fault::Missing ? dir.filePath(QStringLiteral("customer.db"))
                                                     : createCustomerDatabase(dir, manyCustomers(manyRows));
        std::optional<FaultVfs> vfs;
        switch (fault) {
        case Fault::Missing:
            break;
        case Fault::NoPermission:
            QFile::setPermissions(path, {});
            if (!permissionsBite(path, O_RDONLY))
                QSKIP("file permissions do not apply to this user (root); the access-denied case covers it");
            break;
        case Fault::ReadOnlyPermission:
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            if (!permissionsBite(path, O_RDWR))
                QSKIP("file permissions do not apply to this user (root); the read-only case covers it");
            break;
        case Fault::AccessDenied:
            vfs.emplace(path).denyAccess(true);
            break;
        case Fault::ReadOnly:
            vfs.emplace(path).makeReadOnly(true);
            break;
        case Fault::ReadErrors:
            vfs.emplace(path).failReads(true);
            break;
        case Fault::NotADatabase:
            QFile::remove(path);
            overwriteFile(path, 0, QByteArray("Nom;Ville\nDupont;Paris\n").repeated(200));
            break;
        case Fault::CorruptHeader:
            overwriteFile(path, 16, QByteArray::fromHex("0300")); // page size 768: not a power of two
            break;
        case Fault::Truncated:
            QVERIFY(QFile::resize(path, QFile(path).size() / 2));
            break;
        case Fault::CorruptPage:
            overwriteFile(path, 4096 * 10, QByteArray(4096, '\xAB'));
            break;
        case Fault::NoCustomerTable:
            execOnFile(path, QStringLiteral("ALTER TABLE customer RENAME TO clients"));
            break;
        case Fault::NoGridColumn:
            execOnFile(path, QStringLiteral("ALTER TABLE customer DROP COLUMN Ville"));
            break;
        }
        const QByteArray before = fileDigest(path);

        {
            DialogRecorder dialogs;
            TForm1 form(path);
            form.show();
            const int shown = gridRows(form);
            QStringList expected;
            for (const QString &m : messages)
                expected << (m.contains(QLatin1String("%1")) ? m.arg(path) : m);
            QCOMPARE(dialogs.texts(), expected);
            for (const ui::DialogRequest &r : dialogs.shown()) {
                QCOMPARE(r.icon, QMessageBox::Critical);
                QCOMPARE(r.caption, ui::applicationTitle());
            }
            QVERIFY(form.isVisible());
            if (rows == someRows) {
                // The rows before the damage, in order, then nothing.
                QVERIFY2(shown > 0 && shown < manyRows, qPrintable(QString::number(shown)));
                const QStringList numbers = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("CustNo"));
                for (int r = 0; r < shown; ++r)
                    QCOMPARE(numbers.at(r), QString::number(r + 1));
            } else {
                QCOMPARE(shown, rows);
            }
            if (rows == 0)
                QVERIFY(openQueries->isEmpty());
        }

        // Nothing written, nothing created beside it.
        vfs.reset();
        QCOMPARE(fileDigest(path), before);
        QCOMPARE(QFile::exists(path), fault != Fault::Missing);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        if (rows > 0)
            QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }

    // A grid column the table lacks shows empty; ordering by it fails
    // silently, and ordering by another column brings the rows back.
    void missingGridColumn()
    {
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        execOnFile(path, QStringLiteral("ALTER TABLE customer DROP COLUMN Ville"));
        const QByteArray before = fileDigest(path);
        {
            DialogRecorder dialogs;
            TForm1 form(path);
            form.show();
            QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Ville")), QStringList(5, QString()));
            browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Ville"));
            QCOMPARE(gridRows(form), 0);
            browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
            QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")),
                     (QStringList{"d'Artagnan", "Dupont", "Durand", "Émilie", "Martin"}));
            QCOMPARE(dialogs.texts(), QStringList());
        }
        QCOMPARE(fileDigest(path), before);
    }

    void duringUse_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // the database's reason; %1 is the file's path
        QTest::addColumn<bool>("recovers");   // once the fault is gone the same insert succeeds
        const QString moved = QStringLiteral("Le fichier de la base de données a été supprimé ou remplacé depuis son "
                                             "ouverture : rien n'y a été écrit");
        QTest::newRow("read-only") << "read-only" << expected::sqliteReadOnly() << false;
        QTest::newRow("deleted") << "deleted" << moved << false;
        QTest::newRow("replaced") << "replaced" << moved << false;
        QTest::newRow("read errors") << "read errors" << expected::sqliteIoError() << true;
        QTest::newRow("damaged") << "damaged"
                                 << QStringLiteral("Le fichier de la base de données est endommagé : rien n'y a été "
                                                   "écrit. Remettez en place une sauvegarde, ou récupérez ce qui peut "
                                                   "l'être avec « sqlite3 %1 .recover »")
                                 << false;
    }

    // The file goes wrong while a customer is being typed: Apply and the
    // grid's insert fail with a clear message, keep the typed values, and
    // leave the file as it was.
    void duringUse()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, recovers);

        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        if (message.contains(QLatin1String("%1")))
            message = message.arg(path);
        FaultVfs vfs(path);
        if (fault == QLatin1String("read-only"))
            vfs.makeReadOnly(true);
        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        QCOMPARE(gridRows(form), 5);
        TmainFormulaire *record = startCustomer(QStringLiteral("Huit"));
        QVERIFY(record);
        QCOMPARE(textOf(record, QStringLiteral("custNo")), QStringLiteral("8"));
        QCOMPARE(dialogs.texts(), QStringList());

        if (fault == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(path));
        } else if (fault == QLatin1String("replaced")) {
            QTemporaryDir other;
            const QString replacement = createCustomerDatabase(other, manyCustomers(3));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(replacement, path));
        } else if (fault == QLatin1String("read errors")) {
            vfs.failReads(true);
        } else if (fault == QLatin1String("damaged")) {
            // The table's root page, and the change counter, so the program cannot trust what it read before.
            overwriteFile(path, 4096, QByteArray(4096, '\xAB'));
            overwriteFile(path, 24, QByteArray::fromHex("7fffffff"));
        }
        const QByteArray before = fileDigest(path);

        QCOMPARE(apply(record, dialogs), QStringList{refused(message)});
        QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Huit"));
        QCOMPARE(textOf(record, QStringLiteral("Adresse")), QStringLiteral("1 rue Haute"));
        QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
        QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{expected::boxed(message)});
        QVERIFY(gridInserting(form));
        QCOMPARE(clickNavigator(form, nbCancel, dialogs), QStringList());
        QCOMPARE(fileDigest(path), before);
        QCOMPARE(QFile::exists(path), fault != QLatin1String("deleted"));
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));

        vfs.clearFaults();
        if (recovers) {
            QCOMPARE(apply(record, dialogs), QStringList());
            QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
            QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList());
            QVERIFY(!gridInserting(form));
            QCOMPARE(rowOf(path, 8), QStringLiteral("Huit"));
            QCOMPARE(queryFile(path, QStringLiteral("SELECT CustNo FROM customer WHERE societe IS NULL")), QStringList{"9"});
            browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("CustNo"));
            QCOMPARE(gridRows(form), 7);
        }
        if (fault != QLatin1String("deleted") && fault != QLatin1String("damaged"))
            QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }

    // A full disk at each point of an insert: the journal's first bytes, its
    // pages, the file's growth. Apply fails, the file is as before, and once
    // there is room the same values go in.
    void diskFull()
    {
        QTemporaryDir dir;
        // Big rows fill pages quickly, so that the insert also grows the file.
        const QString path = createCustomerDatabase(dir, manyCustomers(200));
        execOnFile(path, QStringLiteral("UPDATE customer SET Adresse = printf('%.500c', 'x')"));
        const QStringList rows = queryFile(path, QStringLiteral("SELECT * FROM customer ORDER BY CustNo"));
        FaultVfs vfs(path);
        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        TmainFormulaire *record = startCustomer(QStringLiteral("Plein"), QString(600, QLatin1Char('y')));
        QVERIFY(record);
        QCOMPARE(textOf(record, QStringLiteral("custNo")), QStringLiteral("201"));

        const QString full = expected::sqliteFull();
        int failures = 0;
        qint64 space = 0;
        for (; space < 64 * 4096; space += 512) {
            const QByteArray before = fileDigest(path);
            vfs.setFreeSpace(space);
            const QStringList errors = apply(record, dialogs);
            vfs.clearFaults();
            if (errors.isEmpty())
                break;
            QCOMPARE(errors, QStringList{refused(full)});
            QCOMPARE(textOf(record, QStringLiteral("societe")), QStringLiteral("Plein"));
            QCOMPARE(fileDigest(path), before);
            QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
            QCOMPARE(queryFile(path, QStringLiteral("SELECT * FROM customer ORDER BY CustNo")), rows);
            ++failures;
        }
        QVERIFY2(failures >= 3, qPrintable(QString::number(failures)));
        QCOMPARE(rowOf(path, 201), QStringLiteral("Plein"));
        qInfo("Apply failed with %d sizes of free space, then went in with %lld bytes", failures, space);

        // The navigator's insert meets the same full disk.
        const QString blank = QStringLiteral("SELECT CustNo FROM customer WHERE societe IS NULL");
        vfs.setFreeSpace(0);
        QCOMPARE(clickNavigator(form, nbInsert, dialogs), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList{expected::boxed(full)});
        vfs.clearFaults();
        QVERIFY(gridInserting(form));
        QCOMPARE(queryFile(path, blank), QStringList());
        QCOMPARE(clickNavigator(form, nbPost, dialogs), QStringList());
        QCOMPARE(queryFile(path, blank), QStringList{"202"});
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
