// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QPointer>
#include <QTest>

using namespace testsupport;

namespace {
// A dataset that is not a query.
class OtherDataSet : public TDataSet
{
protected:
    void internalOpen(std::vector<db::ColumnInfo> &) override {}
    void internalInsert(const std::vector<TField *> &, Row &) override {}
    void internalUpdate(const std::vector<TField *> &, const Row &, const Row &) override {}
    void internalDelete(const std::vector<TField *> &, const Row &) override {}
};

// Adds nothing of its own; queryOf uses it to show that QueryOfDataSet accepts a subclass of
// TADOQuery, not just the exact type.
class DerivedQuery : public TADOQuery
{
};

void throwingReader(TADOQuery *, Variant &)
{
    throw EDatabaseError(QStringLiteral("lecture impossible"));
}
} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString path;
    TADOConnection *connection = nullptr;

private Q_SLOTS:
    // Qt Test calls this once, before the first test. The open connection it leaves is shared by
    // the tests that do not make their own, so those must not change the customer rows.
    void initTestCase()
    {
        path = createCustomerDatabase(dir, sampleCustomers());
        connection = new TADOConnection(this);
        connection->setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        connection->Open();
    }

    // Runs after each test function and each data row, so a test may leave queries registered. The
    // loop ends only because ReleaseQuery takes its argument out of openQueries.
    void cleanup()
    {
        while (!openQueries->isEmpty())
            ReleaseQuery(openQueries->last());
        QCOMPARE(connection->DataSetCount(), 0);
    }

    void executeSql_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<QString>("count");
        // The sample table has five customers: deleting number 7 leaves 4, and a statement that
        // fails leaves all 5.
        QTest::newRow("runs") << "DELETE FROM customer WHERE CustNo = 7" << true << "4";
        QTest::newRow("refused") << "DELETE FROM nowhere" << false << "5";
        QTest::newRow("syntax error") << "DELETE customer" << false << "5";
    }
    void executeSql()
    {
        QFETCH(QString, statement);
        QFETCH(bool, ran);
        QFETCH(QString, count);
        // A private database for each data row, since the DELETE that succeeds would otherwise
        // remove customer 7, the maximum that queryValue expects to find in the shared file.
        QTemporaryDir own;
        const QString file = createCustomerDatabase(own, sampleCustomers());
        TADOConnection c;
        c.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        QString error;
        QCOMPARE(ExecuteSql(&c, statement, &error), ran);
        QCOMPARE(error.isEmpty(), ran);
        QCOMPARE(c.DataSetCount(), 0); // no query left behind
        QVERIFY(openQueries->isEmpty());
        QCOMPARE(queryFile(file, QStringLiteral("SELECT count(*) FROM customer")), QStringList{count});
    }

    void openTwoReleaseFirst()
    {
        TADOQuery *a = OpenQuery(connection, QStringLiteral("SELECT * FROM customer"));
        TADOQuery *b = OpenQuery(connection, QStringLiteral("SELECT Nom FROM customer"));
        QVERIFY(a && b && a->Active() && b->Active());
        QCOMPARE(*openQueries, (QList<TADOQuery *>{a, b}));
        // QPointer turns null when its object is destroyed, so the check after ReleaseQuery proves
        // the query is deleted at once, not merely unlisted or left to the event loop.
        QPointer<TADOQuery> watch(a);
        ReleaseQuery(a);
        QVERIFY(watch.isNull());
        QCOMPARE(*openQueries, QList<TADOQuery *>{b});
    }

    void openFailureGivesNoQuery()
    {
        QCOMPARE(OpenQuery(connection, QStringLiteral("SELECT * FROM nowhere")), nullptr);
        // Valid SQL, but it returns no result set, so OpenQuery gives null here too. WHERE 0
        // matches no row and keeps the shared table intact.
        QCOMPARE(OpenQuery(connection, QStringLiteral("DELETE FROM customer WHERE 0")), nullptr);
        QVERIFY(openQueries->isEmpty());
        QCOMPARE(connection->DataSetCount(), 0);
    }

    void releaseUnregistered()
    {
        TADOQuery *kept = OpenQuery(connection, QStringLiteral("SELECT * FROM customer"));
        // Made directly rather than by OpenQuery, so it is not in openQueries; ReleaseQuery must
        // still delete it and leave the registered query alone.
        QPointer<TADOQuery> loose(new TADOQuery);
        ReleaseQuery(loose);
        QVERIFY(loose.isNull());
        QCOMPARE(*openQueries, QList<TADOQuery *>{kept});
        ReleaseQuery(nullptr);
        QCOMPARE(openQueries->size(), 1);
    }

    void queryValue_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("withReader");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("first field") << "SELECT MAX(custNo) FROM CUSTOMER" << true << int(Variant::Int64) << "7";
        // MAX over no rows still yields one row holding NULL, so the expected result is Null, not
        // the Empty of a failed open.
        QTest::newRow("null") << "SELECT MAX(custNo) FROM CUSTOMER WHERE 0" << true << int(Variant::Null) << "";
        // Without a reader the value becomes the short integer -1, although the statement itself
        // would give 7.
        QTest::newRow("no reader") << "SELECT MAX(custNo) FROM CUSTOMER" << false << int(Variant::ShortInt) << "-1";
        QTest::newRow("failed open leaves the value") << "SELECT nothing FROM nowhere" << true << int(Variant::Empty) << "";
    }
    void queryValue()
    {
        QFETCH(QString, statement);
        QFETCH(bool, withReader);
        QFETCH(int, type);
        QFETCH(QString, value);
        Variant v;
        QueryValue(connection, statement, withReader ? FirstFieldValue : nullptr, v);
        QCOMPARE(int(v.type()), type);
        QCOMPARE(v.toString(), value);
        QVERIFY(openQueries->isEmpty());
        QCOMPARE(connection->DataSetCount(), 0); // opened and released
    }

    void readerErrorStillReleases()
    {
        Variant v;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 QueryValue(connection, QStringLiteral("SELECT 1"), throwingReader, v));
        QVERIFY(openQueries->isEmpty());
        QCOMPARE(connection->DataSetCount(), 0);
    }

    void queryOf()
    {
        OtherDataSet other;
        DerivedQuery derived;
        TADOQuery query;
        TDataSource source;
        TDBGrid grid;
        QCOMPARE(QueryOfDataSet(nullptr), nullptr);
        QCOMPARE(QueryOfDataSet(&other), nullptr);
        QCOMPARE(QueryOfDataSet(&query), &query);
        QCOMPARE(QueryOfDataSet(&derived), static_cast<TADOQuery *>(&derived));
        QCOMPARE(QueryOfDataSource(nullptr), nullptr);
        QCOMPARE(QueryOfDataSource(&source), nullptr);
        QCOMPARE(QueryOfGrid(nullptr), nullptr);
        QCOMPARE(QueryOfGrid(&grid), nullptr);
        source.setDataSet(&query);
        grid.setDataSource(&source);
        QCOMPARE(QueryOfGrid(&grid), &query);
        // Only the source changes, not the grid, so the grid's query has to be looked up through
        // the source at each call.
        source.setDataSet(&other);
        QCOMPARE(QueryOfGrid(&grid), nullptr);
    }

    // Last test: finalisation frees what is still registered, last opened first.
    void finalisationFreesInReverseOrder()
    {
        QStringList freed;
        TDataSource source;
        for (const char *name : {"a", "b", "c"}) {
            TADOQuery *q = OpenQuery(connection, QStringLiteral("SELECT * FROM customer"));
            q->setName(QString::fromLatin1(name));
            // destroyed is emitted from the QObject destructor, when the TADOQuery part is already
            // gone, so the lambda captures the name instead of asking q for it.
            connect(q, &QObject::destroyed, this, [&freed, name] { freed << QString::fromLatin1(name); });
        }
        // Points at "a", the last to be freed, to check that freeing a query also detaches it from
        // its data source.
        source.setDataSet(openQueries->first());
        FinalizeADOSqlExecute();
        QCOMPARE(freed, (QStringList{"c", "b", "a"}));
        QCOMPARE(openQueries, nullptr);
        QCOMPARE(source.DataSet(), nullptr);
        // The list pointer is null after finalisation and cleanup dereferences it, so it has to be
        // created again before this test ends.
        InitializeADOSqlExecute();
        QVERIFY(openQueries && openQueries->isEmpty());
    }
};

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
