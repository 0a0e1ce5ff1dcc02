// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The case-folding like() of the file's engine: how it matches, when a
// statement needs it, and that it reads the bytes of a text as SQLite's own
// like() reads them, stray bytes included, as another program may have
// written them.

#include "browsedriver.h"
#include "databasefixture.h"
#include "db/sqlite/sqlitelike.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <sqlite3.h>

using namespace testsupport;
using namespace browsedriver;

namespace {
using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;

Connection memoryDatabase()
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    return Connection(db, sqlite3_close);
}

// Cells of one row; fails the test when the statement does not run.
QList<int> row(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        QTest::qFail(sqlite3_errmsg(db), __FILE__, __LINE__);
        return {};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    QList<int> cells;
    if (sqlite3_step(raw) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(raw); ++c)
            cells << sqlite3_column_int(raw, c);
    }
    return cells;
}
} // namespace

class TestSqliteLike : public DatabaseFixture
{
    Q_OBJECT
public:
    TestSqliteLike() : DatabaseFixture(noDatabase) {}

private Q_SLOTS:
    // The matcher itself: wildcards, characters outside the BMP, and
    // patterns that make a naive matcher backtrack without end.
    void likeMatches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "abc" << "abc" << true;
        QTest::newRow("prefix") << "ab%" << "abc" << true;
        QTest::newRow("suffix") << "%bc" << "abc" << true;
        QTest::newRow("inside") << "%b%" << "abc" << true;
        QTest::newRow("not inside") << "%d%" << "abc" << false;
        QTest::newRow("one character") << "a_c" << "abc" << true;
        QTest::newRow("one accented character") << "_milie" << "émilie" << true;
        QTest::newRow("one character outside the BMP") << "a_b" << "a\U0001F642b" << true;
        QTest::newRow("too short") << "abc_" << "abc" << false;
        QTest::newRow("empty pattern") << "" << "" << true;
        QTest::newRow("empty pattern, text") << "" << "a" << false;
        QTest::newRow("percent only") << "%" << "" << true;
        QTest::newRow("backtracking") << "%a%b%c" << "xaxbxbxc" << true;
        QTest::newRow("backtracking fails") << "%a%b%c%d" << "xaxbxbxc" << false;
        QTest::newRow("many percents") << "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%b" << QString(5000, QLatin1Char('a')) << false;
    }
    void likeMatches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        const QList<uint> p = pattern.toUcs4(), t = text.toUcs4();
        QCOMPARE(db::likeMatches(std::u32string(p.begin(), p.end()), std::u32string(t.begin(), t.end())), matches);
    }

    // Only a pattern with a letter that has a case outside ASCII needs the folding like().
    void needsFolding_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("folding");
        QTest::newRow("ASCII pattern") << "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom" << false;
        QTest::newRow("accented pattern") << "SELECT * FROM customer WHERE Nom LIKE 'é%' order by Nom" << true;
        QTest::newRow("accented column only") << "SELECT * FROM customer WHERE Année LIKE '19%' order by Année" << false;
        QTest::newRow("quote then accent") << "SELECT * FROM customer WHERE Nom LIKE '%d''É%'" << true;
        QTest::newRow("uncased letters") << "SELECT * FROM customer WHERE Nom LIKE '€ 中文 🙂%'" << false;
        QTest::newRow("Greek") << "SELECT * FROM customer WHERE Nom LIKE 'Σ%'" << true;
    }
    void needsFolding()
    {
        QFETCH(QString, sql);
        QFETCH(bool, folding);
        QCOMPARE(db::needsFoldingLike(sql, {}), folding);
    }

    // The same answer as SQLite's like() for every way a text's bytes can
    // be wrong; the program's folds the case of all letters besides.
    void decodesAsSqlite_data()
    {
        QTest::addColumn<QByteArray>("text");    // hex
        QTest::addColumn<QByteArray>("pattern"); // hex
        QTest::newRow("stray byte after a letter is U+00A5") << QByteArray("78A579") << QByteArray("78C2A579");
        QTest::newRow("stray byte in a pattern is no wildcard") << QByteArray("616263") << QByteArray("61A5");
        QTest::newRow("stray 0xDF is no underscore") << QByteArray("6162") << QByteArray("61DF");
        QTest::newRow("lone lead byte is U+FFFD") << QByteArray("61DF") << QByteArray("61EFBFBD");
        QTest::newRow("lead byte takes every continuation") << QByteArray("C3A9A9") << QByteArray("5F");
        QTest::newRow("continuation after a whole letter") << QByteArray("C3A9A5") << QByteArray("C3A925");
        QTest::newRow("overlong form is U+FFFD") << QByteArray("C1BF") << QByteArray("EFBFBD");
        QTest::newRow("surrogate is U+FFFD") << QByteArray("EDA080") << QByteArray("EFBFBD");
        QTest::newRow("U+FFFE is U+FFFD") << QByteArray("EFBFBE") << QByteArray("EFBFBD");
        QTest::newRow("five-byte form is one character") << QByteArray("F888808080") << QByteArray("5F");
        QTest::newRow("above U+10FFFF is one character") << QByteArray("F4908080") << QByteArray("5F");
        QTest::newRow("truncated at the end") << QByteArray("61E282") << QByteArray("615F");
        QTest::newRow("text ends at NUL") << QByteArray("610062") << QByteArray("61");
        QTest::newRow("pattern ends at NUL") << QByteArray("6162") << QByteArray("610025");
        QTest::newRow("valid accents") << QByteArray("C3A97465") << QByteArray("C3A95F65");
    }
    void decodesAsSqlite()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, pattern);
        const QByteArray sql = "SELECT CAST(x'" + text + "' AS TEXT) LIKE CAST(x'" + pattern
            + "' AS TEXT), CAST(x'" + text + "' AS TEXT) LIKE CAST(x'" + pattern + "' AS TEXT) ESCAPE '!', "
            + "'\xC3\x89' LIKE '\xC3\xA9'";
        Connection sqlite = memoryDatabase();
        Connection folding = memoryDatabase();
        db::selectLike(folding.get(), QStringLiteral("SELECT * FROM customer WHERE Nom LIKE 'é%'"), {});
        const QList<int> expected = row(sqlite.get(), sql);
        const QList<int> got = row(folding.get(), sql);
        QCOMPARE(expected.size(), 3);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[2], 1); // the folding like() answered, not SQLite's
        QCOMPARE(expected[2], 0);
        QCOMPARE(got[0], expected[0]);
        QCOMPARE(got[1], expected[1]);
    }

    // A name another program wrote with a stray Windows-1252 byte (a yen
    // sign), found by what it contains typed in the filter box.
    void strayByteThroughTheWindow()
    {
        QTemporaryDir own;
        const QString file = createCustomerFile(own, sampleCustomers());
        execOnFile(file, QStringLiteral("UPDATE customer SET Nom = CAST(x'C3897269632078A5' AS TEXT) WHERE CustNo = 1"));
        DialogRecorder dialogs;
        TForm1 form(file);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(3); // "Contient"
        typeText(form.filtre(), QStringLiteral("éric x¥"));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("CustNo")), QStringList{"1"});
        QVERIFY(dialogs.shown().isEmpty());
    }
};

QTEST_MAIN(TestSqliteLike)
#include "tst_sqlitelike.moc"
