// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// A result of 20,000 rows in the browse window: rows are read as they are
// needed, and yet the grid shows exactly the rows of the statement, in its
// order, as they were when it opened, whatever is written meanwhile.

#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "main.h"
#include "testsupport.h"
#include "browsedriver.h"
#include "largeresult.h"
#include "expectedmessages.h"
#include "faultvfs.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using namespace largeresult;

namespace {

// Rows wider than a connection's page cache: rows read later come from the
// disk, not from pages an earlier read left in memory.
void widenRows(const QString &path)
{
    execOnFile(path, QStringLiteral("UPDATE customer SET Adresse = Adresse || printf('%.400c', ' ')"));
}

// A row the grid could not read shows no value.
bool emptyRow(QString row)
{
    return row.remove(QLatin1String("NULL")).remove(QLatin1Char('|')).isEmpty();
}

} // namespace

class TestLargeResult : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    int files = 0;

private Q_SLOTS:
    void init()
    {
        path = createLargeCustomerDatabase(dir, tableRows, QStringLiteral("large-%1.db").arg(++files));
    }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void wholeResultInOrder_data() { addWholeResultRows(); }
    void wholeResultInOrder()
    {
        QFETCH(QString, sql);
        const QStringList expected = queryFile(path, sql);
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        QCOMPARE(QueryOfGrid(form.DBGrid1())->RecordCount(), expected.size());
    }

    // The user orders, flips and filters: the grid ends up showing every
    // row of the statement in the memo, in its order, once each.
    void gesturesShowWholeResult_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("sql");
        QTest::newRow("title") << "Nom" << false << 1 << "" << "SELECT * FROM customer order by Nom";
        QTest::newRow("flipped") << "Nom" << true << 1 << "" << "SELECT * FROM customer order by Nom DESC";
        QTest::newRow("starting with du, any case")
            << "Nom" << false << 1 << "du" << "SELECT * FROM customer WHERE Nom LIKE 'du%' order by Nom";
        QTest::newRow("town containing ar")
            << "Ville" << false << 3 << "ar" << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville";
        QTest::newRow("year, descending") << "Année" << true << 1 << "" << "SELECT * FROM customer order by Année DESC";
    }
    void gesturesShowWholeResult()
    {
        QFETCH(QString, title);
        QFETCH(bool, descending);
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(QString, sql);
        TForm1 form(path);
        form.show();
        browsedriver::clickTitle(form.DBGrid1(), title);
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        form.operation()->setCurrentIndex(operation);
        browsedriver::typeText(form.filtre(), filter);
        QCOMPARE(form.Memo1()->toPlainText(), sql + QLatin1Char('\n'));
        const QStringList expected = queryFile(path, sql);
        QVERIFY(expected.size() > 1000);
        scrollToEnd(form.DBGrid1());
        QCOMPARE(gridRows(form.DBGrid1()), shownCells(form.DBGrid1(), expected));
        QCOMPARE(form.Edit1()->text(), QString::number(tableRows));
    }

    // The grid keeps the rows it had when its query opened: rows another
    // program adds, removes or renames while the user scrolls do not show,
    // nor shift the rows still to come; the next refresh shows them.
    void anotherProgramWritesWhileScrolling_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("rows added at both ends")
            << "INSERT INTO customer (CustNo, Nom) VALUES (30001, 'Aaron'), (30002, 'Zola'), (30003, 'Martin 0')";
        QTest::newRow("unread rows deleted") << "DELETE FROM customer WHERE CustNo % 3 = 0";
        QTest::newRow("unread rows renamed to sort first") << "UPDATE customer SET Nom = 'A' || Nom WHERE CustNo % 2 = 0";
        QTest::newRow("table emptied") << "DELETE FROM customer";
    }
    void anotherProgramWritesWhileScrolling()
    {
        QFETCH(QString, write);
        const QStringList before = queryFile(path, QString::fromLatin1(byName));
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TDBGrid *grid = form.DBGrid1();
        grid->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(grid, Qt::Key_PageDown);
        QVERIFY2(grid->model()->canFetchMore({}), "every row was read before the write");

        execOnFile(path, write); // fails the test if the grid's reading blocks it

        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, before));
        QCOMPARE(QueryOfGrid(grid)->RecordCount(), before.size());

        openOnGrid(form, QString::fromLatin1(byName));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), shownCells(grid, queryFile(path, QString::fromLatin1(byName))));
    }

    // The design-time query's count is the table's at start-up, counted
    // without reading every row, and stays so after inserts.
    void startUpCount()
    {
        TForm1 form(path);
        QVERIFY(form.ADOQuery1->Active());
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40001, 'Nouveau')"));
        QCOMPARE(form.ADOQuery1->RecordCount(), tableRows);
        QVERIFY(form.ADOQuery1->rowsFetched() < tableRows);
        form.ADOQuery1->Last();
        QCOMPARE(form.ADOQuery1->RecNo(), tableRows);
        QCOMPARE(form.ADOQuery1->RecordCount(), tableRows);

        TADOQuery fresh;
        fresh.setConnection(form.ADOConnection1);
        fresh.SQL() << QStringLiteral("select * from customer ");
        fresh.Open();
        QCOMPARE(fresh.RecordCount(), tableRows + 1);
    }

    void navigatorOverWholeResult()
    {
        const QString sql = QStringLiteral("SELECT * FROM customer order by Nom DESC");
        const QStringList numbers = firstCells(queryFile(path, sql));
        TForm1 form(path);
        form.show();
        openOnGrid(form, sql);
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        auto current = [q] { return q->FieldByName(QStringLiteral("CustNo"))->AsString(); };

        q->Last();
        QCOMPARE(q->RecNo(), tableRows);
        QCOMPARE(current(), numbers.last());
        QVERIFY(q->Eof());
        QCOMPARE(form.DBGrid1()->currentIndex().row(), tableRows - 1);
        q->Prior();
        QCOMPARE(current(), numbers.at(tableRows - 2));
        q->First();
        QVERIFY(q->Bof());
        QCOMPARE(current(), numbers.first());
        q->MoveBy(3);
        QCOMPARE(current(), numbers.at(3));
        QCOMPARE(form.DBGrid1()->currentIndex().row(), 3);
    }

    // Edits, inserts and deletes through the grid's query while rows are
    // still to be read: each reaches the file, and each row shows once.
    void ownWritesWhileReading()
    {
        QStringList numbers = firstCells(queryFile(path, QString::fromLatin1(byName)));
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());

        const QString renamed = numbers.first();
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Zzz renommé"));
        q->Post();
        q->Insert();
        q->FieldByName(QStringLiteral("CustNo"))->setValue(99999);
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Aaa nouveau"));
        q->Post();
        numbers.prepend(QStringLiteral("99999"));
        q->setRecNo(5);
        const QString deleted = numbers.at(4);
        q->Delete();
        numbers.removeAt(4);
        QVERIFY(q->canFetchMore());

        scrollToEnd(form.DBGrid1());
        QCOMPARE(firstCells(gridRows(form.DBGrid1())), numbers);
        QCOMPARE(q->RecordCount(), tableRows);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom FROM customer WHERE CustNo = %1").arg(renamed)),
                 QStringList{QStringLiteral("Zzz renommé")});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Nom FROM customer WHERE CustNo = 99999")),
                 QStringList{QStringLiteral("Aaa nouveau")});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE CustNo = %1").arg(deleted)),
                 QStringList{QStringLiteral("0")});
    }

    // Rows the query read on its own (counting, reading ahead) reach a view
    // that asks for more until told there is none.
    void viewGetsRowsReadWithoutIt()
    {
        TForm1 form(path);
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());
        q->fetchMore(INT_MAX);
        QVERIFY(!q->canFetchMore());
        QAbstractItemModel *m = form.DBGrid1()->model();
        while (m->canFetchMore({}))
            m->fetchMore({});
        QCOMPARE(m->rowCount(), tableRows);
    }

    // The disk fails while rows are still to be read: one error box, the
    // rows read so far stay as they were, those left unread stay empty, and
    // the next refresh reads again.
    void readFailureWhileScrolling()
    {
        widenRows(path);
        const QStringList expected = queryFile(path, QString::fromLatin1(byName));
        FaultVfs vfs(path);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TDBGrid *grid = form.DBGrid1();
        QVERIFY(QueryOfGrid(grid)->rowsInMemory() < 1000);
        vfs.failReads(true);
        scrollToEnd(grid);
        QTRY_COMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().first().contains(QLatin1String("disk I/O error")), qPrintable(dialogs.texts().first()));
        const QStringList shown = gridRows(grid);
        const QStringList want = shownCells(grid, expected);
        QVERIFY(shown.size() <= want.size());
        int unread = 0;
        for (int r = 0; r < shown.size(); ++r) {
            if (emptyRow(shown.at(r)))
                ++unread;
            else
                QCOMPARE(shown.at(r), want.at(r));
        }
        QVERIFY(unread > 0 || shown.size() < want.size());

        vfs.clearFaults();
        openOnGrid(form, QString::fromLatin1(byName));
        scrollToEnd(grid);
        QCOMPARE(gridRows(grid), want);
        QCOMPARE(dialogs.texts().size(), 1);
    }

    // The disk fails while the view asks the grid for more rows or for the
    // cells it paints: the box is not opened from inside the view's call but
    // once it has returned, once.
    void readFailureShownAfterTheViewsCall()
    {
        widenRows(path);
        FaultVfs vfs(path);
        DialogRecorder dialogs;
        TForm1 form(path);
        openOnGrid(form, QString::fromLatin1(byName));
        QAbstractItemModel *m = form.DBGrid1()->model();
        QVERIFY(m->canFetchMore({}));
        vfs.failReads(true);
        for (int calls = 0; m->canFetchMore({}) && calls < tableRows; ++calls) {
            m->fetchMore({});
            QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        }
        for (int r = m->rowCount() - 1; r >= 0 && vfs.faultsInjected() == 0; r -= 97) {
            (void)m->data(m->index(r, 0));
            QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        }
        QVERIFY(vfs.faultsInjected() > 0);
        QTRY_COMPARE(dialogs.texts(), QStringList{expected::boxed(expected::sqliteIoError())});
        QTest::qWait(50);
        QCOMPARE(dialogs.texts().size(), 1);
    }

    // A write through the grid while its query holds its snapshot cannot
    // empty the log at once; it is emptied once the user stops reading, so
    // a file later put in this one's place never reads the write's pages.
    void ownWriteLeavesNoLogOnceIdle()
    {
        TForm1 form(path);
        form.show();
        openOnGrid(form, QString::fromLatin1(byName));
        TADOQuery *q = QueryOfGrid(form.DBGrid1());
        QVERIFY(q->canFetchMore());
        q->Edit();
        q->FieldByName(QStringLiteral("Nom"))->setValue(QStringLiteral("Écrit pendant la lecture"));
        q->Post();
        const QFileInfo log(path + QStringLiteral("-wal"));
        QVERIFY2(QFileInfo(log.filePath()).size() > 0, "nothing held the log: the case is not shown");
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(log.filePath()).size(), qint64(0), 10000);
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE Nom = 'Écrit pendant la lecture'")),
                 QStringList{QStringLiteral("1")});
    }

    // Neither the design-time query nor the grid's keeps a snapshot once
    // the user has stopped reading rows: with the program open and idle
    // another program can checkpoint the WAL file to its end.
    void idleProgramLetsWalCheckpoint()
    {
        TForm1 form(path);
        form.show();
        QAbstractItemModel *m = form.DBGrid1()->model();
        QTRY_VERIFY_WITH_TIMEOUT(!m->canFetchMore({}), 20000);
        execOnFile(path, QStringLiteral("INSERT INTO customer (CustNo, Nom) VALUES (40001, 'Nouveau')"));
        // A checkpoint that waits for nobody copies the whole log once nothing holds it.
        auto copiedWholeLog = [this] {
            const QStringList result = queryFile(path, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).value(0).split(QLatin1Char('|'));
            return result.size() == 3 && result.at(1) == result.at(2);
        };
        QTRY_VERIFY_WITH_TIMEOUT(copiedWholeLog(), 10000);
        QCOMPARE(queryFile(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0).section(QLatin1Char('|'), 0, 0),
                 QStringLiteral("0"));
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        QCOMPARE(form.Edit1()->text(), QString::number(tableRows));
    }
};

QTEST_MAIN(TestLargeResult)
#include "tst_largeresult.moc"
