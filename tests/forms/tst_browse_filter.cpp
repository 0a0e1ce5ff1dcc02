// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Filtering the browse window: letters of every case, and text that tries
// to break out of the pattern.

#include "ADOSqlExecute.h"
#include "browsedriver.h"
#include "databasefixture.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace testsupport;
using namespace browsedriver;

namespace {
// The sample customers plus five whose names separate case from accent: "Étienne" and "ÉLODIE"
// differ in case, "Eric" has a plain E, and "100% Bio" holds a wildcard character as data. The
// total is ten, which badInput counts on.
QList<Customer> customers()
{
    QList<Customer> rows = sampleCustomers();
    rows << Customer{8, 1980, QStringLiteral("Évian"), QStringLiteral("Étienne"), QString(), QString()}
         << Customer{9, 1981, QStringLiteral("Nîmes"), QStringLiteral("ÉLODIE"), QString(), QString()}
         << Customer{10, 1982, QStringLiteral("Ürzig"), QStringLiteral("Øster"), QString(), QString()}
         << Customer{11, 1983, QStringLiteral("Lyon"), QStringLiteral("Eric"), QString(), QString()}
         << Customer{12, 1984, QStringLiteral("Paris"), QStringLiteral("100% Bio"), QString(), QString()};
    return rows;
}

// Turns "repeat:x" into 10000 times "x", so a test row stays short. Index 7 is the character just
// after the prefix, so one must follow the colon; other text is returned as it is.
QString typed(const QString &filter)
{
    return filter.startsWith(QLatin1String("repeat:")) ? QString(10000, filter.at(7)) : filter;
}
} // namespace

// Runs filters through the real window against ten customers. accentedLetters types its text key
// by key, so every intermediate filter is exercised as well, while badInput pastes it and also
// checks the SQL and the table afterwards.
class TestBrowseFilter : public DatabaseFixture
{
    Q_OBJECT
public:
    TestBrowseFilter() : DatabaseFixture(customers()) {}

private Q_SLOTS:
    // Accented letters match whatever their case, as the others do; accents still count.
    void accentedLetters_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("é finds É") << "Nom" << 1 << "é" << QStringList{"ÉLODIE", "Émilie", "Étienne"};
        QTest::newRow("capitals find lower case") << "Nom" << 1 << "ÉTIENNE" << QStringList{"Étienne"};
        QTest::newRow("lower case finds capitals") << "Nom" << 3 << "élodie" << QStringList{"ÉLODIE"};
        QTest::newRow("inside a word") << "Ville" << 3 << "-ÉT" << QStringList{"Saint-Étienne"};
        QTest::newRow("ends") << "Ville" << 2 << "ÎMES" << QStringList{"Nîmes"};
        QTest::newRow("other alphabets") << "Nom" << 1 << "ø" << QStringList{"Øster"};
        // Eric alone is expected: "e" must not find Émilie, Étienne or ÉLODIE, though "é" finds
        // all three.
        QTest::newRow("accent counts") << "Nom" << 1 << "e" << QStringList{"Eric"};
        QTest::newRow("ASCII as before") << "Nom" << 1 << "DU" << QStringList{"Dupont", "Durand"};
        // Two filters in one box: the first has an accented letter and the second is plain ASCII,
        // so anything left over from the first would show in the second result.
        QTest::newRow("ASCII after accented") << "Nom" << 1 << "ér|er" << QStringList{"Eric"};
        QTest::newRow("uncased, then accented") << "Nom" << 3 << "€|é" << QStringList{"ÉLODIE", "Émilie", "Étienne"};
    }
    void accentedLetters()
    {
        QFETCH(QString, column);
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), column);
        form.operation()->setCurrentIndex(operation);
        // "a|b": type a, clear it, type b.
        const QStringList steps = filter.split(QLatin1Char('|'));
        // A filter without "|" gives a single step. The box is emptied before each one, which does
        // nothing on the first pass, and only the rows after the last step are compared.
        for (const QString &step : steps) {
            QTest::keyClick(form.filtre(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form.filtre(), Qt::Key_Delete);
            typeText(form.filtre(), step);
        }
        QCOMPARE(columnTexts(form.DBGrid1(), column), shown);
        QVERIFY(dialogs.shown().isEmpty());
    }

    // Whatever the filter holds, it stays inside the pattern.
    void badInput_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("quote") << "'" << QStringList{"d'Artagnan"};
        QTest::newRow("closing quote and more") << "x' OR '1'='1" << QStringList{};
        QTest::newRow("second statement") << "'; DROP TABLE customer; --" << QStringList{};
        // With "Contient" the pattern becomes '%0%%', so any name with a 0 matches.
        QTest::newRow("percent is a wildcard") << "0%" << QStringList{"100% Bio"};
        // The pattern '%_o%' wants one character before an "o" of either case: "io" in Bio, "po"
        // in Dupont, "LO" in ÉLODIE.
        QTest::newRow("underscore is a wildcard") << "_o" << QStringList{"100% Bio", "Dupont", "ÉLODIE"};
        QTest::newRow("backslash") << "\\" << QStringList{};
        QTest::newRow("double quote") << "\"" << QStringList{};
        QTest::newRow("emoji") << "\U0001F642" << QStringList{};
        QTest::newRow("line break") << "a\nb" << QStringList{};
        QTest::newRow("10,000 characters") << "repeat:x" << QStringList{};
        QTest::newRow("10,000 quotes") << "repeat:'" << QStringList{};
        QTest::newRow("10,000 accented") << "repeat:é" << QStringList{};
    }
    void badInput()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(3);
        QGuiApplication::clipboard()->setText(typed(filter));
        QTest::mouseClick(form.filtre(), Qt::LeftButton);
        // Pasting brings the text in whole, line break and 10000 characters included, instead of
        // one refresh per key.
        QTest::keySequence(form.filtre(), QKeySequence::Paste);
        QCOMPARE(form.filtre()->text(), typed(filter));

        // Builds the expected SQL by doubling quotes: x' OR '1'='1 becomes x'' OR ''1''=''1 and
        // stays one literal. The row of 10000 quotes gives 20000.
        QString doubled = typed(filter);
        doubled.replace(QLatin1Char('\''), QLatin1String("''"));
        QCOMPARE(form.Memo1()->toPlainText(),
                 QStringLiteral("SELECT * FROM customer WHERE Nom LIKE '%") + doubled + QStringLiteral("%' order by Nom\n"));
        QVERIFY(form.DataSource1->DataSet()->Active());
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), shown);
        // The table is read apart from the form. Ten rows show that the typed DROP TABLE was only
        // searched for and not run.
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"10"});
        QVERIFY(dialogs.shown().isEmpty());
    }
};

QTEST_MAIN(TestBrowseFilter)
#include "tst_browse_filter.moc"
