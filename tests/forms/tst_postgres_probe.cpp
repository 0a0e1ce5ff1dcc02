// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The window's filter on the server's column that orders it, an index on
// that column: the first rows found first by the index alone, then read
// within the values found. The grid shows the statement's rows in its
// order all the same, NULLs, ties, case and accents included, and what the
// index cannot serve goes as before.

#include "ADOSqlExecute.h"
#include "db/adoquery.h"
#include "db/postgres/postgresengine.h"
#include "main.h"
#include "browsedriver.h"
#include "largeresult.h"
#include "serverdatabase.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMutex>
#include <QSemaphore>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace testsupport;
using largeresult::gridRows;
using largeresult::openOnGrid;
using largeresult::scrollToEnd;
using largeresult::shownCells;

namespace {

constexpr int tableRows = 16000;
// Results up to this size are read whole when they open.
constexpr int smallResult = 10000;

// Names with long runs of the same value (ties across the first rows'
// edge), a few in other cases and with accents, towns with NULLs and a
// few rows of the first and the last towns; rows
// wide enough that the index alone is the cheaper read.
QString fill(const QString &table)
{
    return QStringLiteral(
               "INSERT INTO %1 (\"CustNo\", \"Année\", Ville, Nom, societe, Adresse) "
               "SELECT i, 1950 + (i * 37) % 76, "
               "CASE WHEN i % 13 = 0 THEN NULL WHEN i % 200 = 0 THEN 'Vannes' WHEN i % 250 = 1 THEN 'Agde' ELSE (ARRAY['Paris', 'Marseille', 'Arles', 'Nantes', 'Lille', 'Carnac'])[1 + i % 6] END, "
               "CASE WHEN i % 7 = 0 THEN 'Dubois' WHEN i % 11 = 0 THEN 'DUBOIS' WHEN i % 17 = 0 THEN 'Dub\u00f4is' "
               "ELSE (ARRAY['Martin', 'Durand', 'Bernard', '\u00c9douard', 'Leduc', 'Moreau'])[1 + i % 6] || ' ' || (i * 7919) % 3000 END, "
               "'Soci\u00e9t\u00e9 ' || i || repeat(' et compagnie', 25), i || ' rue Neuve' FROM generate_series(1, %2) AS i")
        .arg(table)
        .arg(tableRows);
}

// Each column in the French collation the program orders by, as the
// sample has it, so that the order's index serves the order.
QString inFrench(const QString &table)
{
    return QStringLiteral("ALTER TABLE %1 ALTER COLUMN Nom TYPE citext COLLATE \"fr-FR-x-icu\", "
                          "ALTER COLUMN Ville TYPE citext COLLATE \"fr-FR-x-icu\";"
                          "CREATE INDEX ON %1 (Nom); CREATE INDEX ON %1 (Ville);"
                          "ALTER TABLE %1 SET (autovacuum_enabled = off)")
        .arg(table);
}

// The probes a listing runs and the first rows' statements it sends.
class ProbeRecorder
{
public:
    ProbeRecorder()
    {
        db::setPostgresProbeHook([this](const char *probe, const char *head) {
            QMutexLocker lock(&m_mutex);
            m_probes << QString::fromUtf8(probe);
            m_heads << QString::fromUtf8(head);
        });
    }
    ~ProbeRecorder() { db::setPostgresProbeHook({}); }
    ProbeRecorder(const ProbeRecorder &) = delete;
    ProbeRecorder &operator=(const ProbeRecorder &) = delete;
    QStringList probes()
    {
        QMutexLocker lock(&m_mutex);
        return m_probes;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_probes.clear();
        m_heads.clear();
    }

private:
    QMutex m_mutex;
    QStringList m_probes, m_heads;
};

// Holds every listing past its first keys until released (at most 10 s):
// the last rows can then come only from their own read.
class ListingHeld
{
public:
    ListingHeld()
    {
        db::setPostgresListingHook([this](const char *, size_t listed) {
            if (listed > 1000)
                m_release.tryAcquire(1, 10000);
        });
    }
    ~ListingHeld()
    {
        release();
        db::setPostgresListingHook({});
    }
    ListingHeld(const ListingHeld &) = delete;
    ListingHeld &operator=(const ListingHeld &) = delete;
    void release() { m_release.release(1000); }

private:
    QSemaphore m_release;
};

// One column of the rows, as the case-blind order compares it: values that
// differ only in case are tied.
QStringList column(const QStringList &rows, int index)
{
    QStringList cells;
    for (const QString &row : rows)
        cells << row.section(QLatin1Char('|'), index, index).toLower();
    return cells;
}

} // namespace

class TestPostgresProbe : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString location;

    // The grid against the server's own answer to the memo's statement:
    // every row, in its order (the order's first column, where it leaves
    // rows tied), and whether the order's index was probed, by itself.
    void compareWithServer(TForm1 &form, ProbeRecorder &probes, bool probed, const QString &tiedBy)
    {
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        const QString sql = q->SQL().join(QLatin1Char(' '));
        QString error;
        QStringList expected = shownCells(grid, server::query(location, sql, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        scrollToEnd(grid);
        // Rows whose keys came last are drawn once read: read them as the window does.
        for (int r = 0; r < grid->model()->rowCount(); r += 64)
            (void)q->cellValue(r, 0);
        QStringList rows = gridRows(grid);
        QCOMPARE(q->RecordCount(), expected.size());
        const int at = tiedBy.isEmpty() ? -1 : q->FieldByName(tiedBy)->Index();
        QCOMPARE(at < 0 ? rows : column(rows, at), at < 0 ? expected : column(expected, at));
        rows.sort();
        expected.sort();
        QCOMPARE(rows, expected);
        // This statement's probes (a gesture before may end meanwhile): its
        // first rows' first, then its last rows' once counted.
        static const QRegularExpression like(QStringLiteral(R"(LIKE\s+'(?:[^']|'')*')"), QRegularExpression::CaseInsensitiveOption);
        const QString pattern = like.match(sql).captured();
        QVERIFY(!pattern.isEmpty());
        const QStringList ran = probes.probes().filter(pattern);
        QCOMPARE(!ran.isEmpty(), probed);
        if (probed) {
            const QStringList plan = server::query(location, QStringLiteral("EXPLAIN ") + ran.front(), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(plan.join(QLatin1Char('\n')).contains(QLatin1String("Index Only Scan")), qPrintable(plan.join(QLatin1Char('\n'))));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!server::enabled())
            QSKIP("needs TEMBREL_TEST_ENGINE=postgresql and TEMBREL_TEST_POSTGRES");
        location = createCustomerDatabase(dir, {});
        QString error;
        if (server::query(location, QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = 'fr-FR-x-icu'"), &error).isEmpty())
            QSKIP("the server has no French ICU collation");
        // Committed at once, so that VACUUM can mark the pages all-visible
        // on a server that commits asynchronously.
        const QString now = QStringLiteral("SET synchronous_commit = on;");
        execOnFile(location, now + fill(QStringLiteral("customer")) + QLatin1Char(';') + inFrench(QStringLiteral("customer")));
        // A copy never vacuumed, whose index alone says nothing of its rows;
        // two written since they were, whose index still lists the old rows.
        execOnFile(location, now + QStringLiteral("CREATE TABLE fresh (LIKE customer INCLUDING ALL) WITH (autovacuum_enabled = off);"
                                            "INSERT INTO fresh SELECT * FROM customer;"
                                            "CREATE TABLE written (LIKE customer INCLUDING ALL) WITH (autovacuum_enabled = off);"
                                            "INSERT INTO written SELECT * FROM customer;"
                                            "CREATE TABLE rewritten (LIKE customer INCLUDING ALL) WITH (autovacuum_enabled = off);"
                                            "INSERT INTO rewritten SELECT * FROM customer"));
        // VACUUM marks a page all-visible only once no transaction on the
        // server may still miss its rows: the other suites' reads beside this
        // one hold such a transaction for a moment, so it runs until it has.
        auto vacuumed = [&] {
            for (const char *table : {"customer", "written", "rewritten"})
                execOnFile(location, QStringLiteral("VACUUM ANALYZE %1").arg(QLatin1String(table)));
            return server::query(location,
                                 QStringLiteral("SELECT count(*) FROM pg_class WHERE oid IN ('customer'::regclass, "
                                                "'written'::regclass, 'rewritten'::regclass) AND relallvisible < relpages"),
                                 &error)
                == QStringList{QStringLiteral("0")};
        };
        QTRY_VERIFY_WITH_TIMEOUT(vacuumed(), 60000);
        execOnFile(location, QStringLiteral("ANALYZE fresh"));
        // A few rows changed in one (the index then lists some rows gone),
        // most in the other (its pages are read from the table again).
        execOnFile(location, QStringLiteral("UPDATE written SET Nom = 'Dubois ' || \"CustNo\" WHERE \"CustNo\" % 308 = 0;"
                                            "DELETE FROM written WHERE Nom::text = 'DUBOIS' AND \"CustNo\" % 5 = 0;"
                                            "UPDATE rewritten SET Adresse = Adresse || ' bis' WHERE \"CustNo\" % 3 = 0"));
        // The server's statistics count the rows gone a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(server::query(location, QStringLiteral("SELECT 1 WHERE pg_stat_get_dead_tuples('rewritten'::regclass) > 5000"), &error).size() == 1, 10000);
    }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    // What the user types under "Commence par", "Finit par", "Contient",
    // on "Nom" and on "Ville", rising and falling.
    void windowFilter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("descending");
        QTest::newRow("Nom contains du") << "Nom" << 3 << "du" << false;
        QTest::newRow("Nom contains DU, descending") << "Nom" << 3 << "DU" << true;
        QTest::newRow("Nom starts with du") << "Nom" << 1 << "du" << false;
        QTest::newRow("Nom contains \u00f4") << "Nom" << 3 << "\u00f4" << false;
        QTest::newRow("Nom contains \u00e9d, descending") << "Nom" << 3 << "\u00e9d" << true;
        QTest::newRow("Nom ends with 17") << "Nom" << 2 << "17" << false;
        QTest::newRow("Nom contains nothing there") << "Nom" << 3 << "zut" << false;
        QTest::newRow("Ville contains ar") << "Ville" << 3 << "ar" << false;
        QTest::newRow("Ville contains AR, descending") << "Ville" << 3 << "AR" << true;
    }
    void windowFilter()
    {
        QFETCH(QString, title);
        QFETCH(int, operation);
        QFETCH(QString, typed);
        QFETCH(bool, descending);
        TForm1 form(location);
        form.show();
        TDBGrid *grid = form.DBGrid1();
        browsedriver::clickTitle(grid, title);
        if (descending)
            QTest::mouseClick(form.bsens(), Qt::LeftButton);
        form.operation()->setCurrentIndex(operation);
        browsedriver::typeText(form.filtre(), typed.left(typed.size() - 1));
        ProbeRecorder probes;
        browsedriver::typeText(form.filtre(), typed.right(1));
        compareWithServer(form, probes, true, title);
    }

    // Ctrl+End under the filter, the keys between still to be listed: the
    // grid at the statement's true last row, the last rows those of the
    // server's own statement, found from the index's other end.
    void lastRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("tiedBy");
        QTest::newRow("towns rising, no town last") << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville, CustNo" << "";
        QTest::newRow("towns falling, no town last")
            << "SELECT * FROM customer WHERE Ville LIKE '%A%' order by Ville DESC NULLS LAST, CustNo DESC" << "";
        QTest::newRow("towns falling, ties") << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville DESC" << "Ville";
    }
    void lastRows()
    {
        QFETCH(QString, sql);
        QFETCH(QString, tiedBy);
        QString error;
        const QStringList expected = server::query(location, sql, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(expected.size() > smallResult);
        TForm1 form(location);
        form.show();
        ProbeRecorder probes;
        ListingHeld held;
        openOnGrid(form, sql);
        TDBGrid *grid = form.DBGrid1();
        TADOQuery *q = QueryOfGrid(grid);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), expected.size() - 1);
        QVERIFY2(q->rowsInMemory() < 1000, qPrintable(QString::number(q->rowsInMemory())));
        const int at = tiedBy.isEmpty() ? -1 : q->FieldByName(tiedBy)->Index();
        const QStringList last = shownCells(grid, expected.mid(expected.size() - 100));
        const QStringList shown = gridRows(grid).mid(expected.size() - 100);
        QCOMPARE(at < 0 ? shown : column(shown, at), at < 0 ? last : column(last, at));
        // The first rows' probe, then the last rows'.
        const QStringList ran = probes.probes();
        QCOMPARE(ran.size(), 2);
        const QStringList plan = server::query(location, QStringLiteral("EXPLAIN ") + ran.at(1), &error);
        QVERIFY2(plan.join(QLatin1Char('\n')).contains(QLatin1String("Index Only Scan")), qPrintable(plan.join(QLatin1Char('\n'))));
        held.release();
    }

    // Statements of the window's shape and others: the order's other terms
    // and its NULLs, a collation or a filter the index does not serve, a
    // table whose index says nothing of the rows, one written a little
    // since its index did, one written much.
    void statements_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<QString>("tiedBy"); // empty: the order leaves no rows tied
        QTest::newRow("ties broken by number") << "SELECT * FROM customer WHERE Nom LIKE '%du%' order by Nom, CustNo" << true << "";
        QTest::newRow("descending, ties broken") << "SELECT * FROM customer WHERE Nom LIKE '%Du%' order by Nom DESC, CustNo DESC"
                                                 << true << "";
        QTest::newRow("towns, no town first") << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville NULLS FIRST, CustNo"
                                              << true << "";
        QTest::newRow("towns descending, no town last")
            << "SELECT * FROM customer WHERE Ville LIKE '%a%' order by Ville DESC NULLS LAST, CustNo" << true << "";
        QTest::newRow("towns descending, no town first")
            << "SELECT * FROM customer WHERE Ville LIKE '%e%' order by Ville DESC NULLS FIRST, CustNo DESC" << true << "";
        QTest::newRow("fewer than a screen") << "SELECT * FROM customer WHERE Nom LIKE '%1234%' order by Nom, CustNo" << true << "";
        QTest::newRow("written since vacuumed") << "SELECT * FROM written WHERE Nom LIKE 'du%' order by Nom, CustNo" << true << "";
        QTest::newRow("mostly written since vacuumed") << "SELECT * FROM rewritten WHERE Nom LIKE 'du%' order by Nom, CustNo" << false
                                                       << "";
        QTest::newRow("another column's filter") << "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Nom" << false << "Nom";
        QTest::newRow("a collation without an index") << "SELECT * FROM customer WHERE Nom LIKE '%du%' order by Nom COLLATE \"C\", CustNo"
                                                      << false << "";
        QTest::newRow("another filter") << "SELECT * FROM customer WHERE Nom NOT LIKE '%du%' order by Nom, CustNo" << false << "";
        QTest::newRow("never vacuumed") << "SELECT * FROM fresh WHERE Nom LIKE '%du%' order by Nom, CustNo" << false << "";
    }
    void statements()
    {
        QFETCH(QString, sql);
        QFETCH(bool, probed);
        QFETCH(QString, tiedBy);
        TForm1 form(location);
        form.show();
        ProbeRecorder probes;
        openOnGrid(form, sql);
        compareWithServer(form, probes, probed, tiedBy);
    }
};

QTEST_MAIN(TestPostgresProbe)
#include "tst_postgres_probe.moc"
