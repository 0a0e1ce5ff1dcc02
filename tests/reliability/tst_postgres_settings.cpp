// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Servers set up otherwise than the test server: settings of the database or of
// the role that change how the server reads literals or writes values. The
// windows must show and write what they show and write on any other server.

#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "main.h"
#include "serverdatabase.h"
#include "databasefixture.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "useractions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace testsupport;
using namespace browsedriver;

namespace {
// A location whose sessions start with these settings, from the database or the role.
QString locationWith(const QString &how, const QStringList &settings)
{
    // The text of how picks the maker: exactly "database" puts the settings on a database, and
    // every other value takes the role branch, so the data rows must spell it precisely. Both
    // makers report a failure through error.
    QString error;
    const QString location = how == QLatin1String("database") ? server::createDatabaseWith(settings, &error)
                                                               : server::createRoleWith(settings, &error);
    // An empty location tells the caller to skip its row. The server's own reason goes out here
    // because the callers' skip message does not carry it.
    if (location.isEmpty())
        qWarning("the server does not allow a %s with its own settings: %s", qPrintable(how), qPrintable(error));
    return location;
}

// The value is \' OR 1=1 --. Doubling only the quote gives \'' in the statement: where backslashes
// escape, \' is a quote inside the literal, the second quote closes it, and OR 1=1 would run as
// SQL, with -- hiding the rest.
const QString injected = QStringLiteral("\\' OR 1=1 --");

// A literal that reads the same whatever standard_conforming_strings says.
QString escapeString(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("E'") + s + QLatin1Char('\'');
}
} // namespace

// The settings belong to the location, so they are in force before a window connects. Each test
// takes its location from locationWith() and skips the row when that is empty, which keeps a
// server that forbids such settings from failing the run.
class TestPostgresSettings : public ServerFixture
{
    Q_OBJECT
private Q_SLOTS:
    // With standard_conforming_strings off a backslash would end the pattern's literal.
    void backslashInFilter_data()
    {
        // operation is an index into the window's combo box, so these rows depend on the order of
        // its entries.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        for (const char *how : {"database", "role"}) {
            QTest::addRow("%s: quote after a backslash", how) << how << 1 << injected << QStringList{injected};
            QTest::addRow("%s: backslash alone", how) << how << 3 << "\\" << QStringList{injected, "C:\\dossier\\"};
            QTest::addRow("%s: backslash at the end", how) << how << 2 << "dossier\\" << QStringList{"C:\\dossier\\"};
            QTest::addRow("%s: quote", how) << how << 1 << "d'" << QStringList{"d'Artagnan"};
        }
    }
    void backslashInFilter()
    {
        QFETCH(QString, how);
        QFETCH(int, operation);
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        const QString location = locationWith(how, {QStringLiteral("standard_conforming_strings = off")});
        if (location.isEmpty())
            QSKIP("the server does not allow it");
        createCustomerTable(location, sampleCustomers());
        execOnFile(location, QStringLiteral("INSERT INTO customer (\"CustNo\", \"Nom\") VALUES (8, %1), (9, %2)")
                                 .arg(escapeString(injected), escapeString(QStringLiteral("C:\\dossier\\"))));

        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Five sample customers and the two just added. Checking the unfiltered count first shows
        // that both difficult names were stored before the filter is judged.
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 7);
        clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(operation);
        typeText(form.filtre(), filter);
        // Both lists are sorted the same way here, so the comparison is about which names pass the
        // filter and not about the order the server's collation gives them.
        QStringList found = columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        found.sort();
        shown.sort();
        QCOMPARE(found, shown);
        QVERIFY(dialogs.shown().isEmpty());
    }

    // A value ending in a backslash stays a value: the next one cannot add SQL of its own.
    void backslashInRecordForm_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("database") << "database";
        QTest::newRow("role") << "role";
    }
    void backslashInRecordForm()
    {
        QFETCH(QString, how);
        const QString location = locationWith(how, {QStringLiteral("standard_conforming_strings = off")});
        if (location.isEmpty())
            QSKIP("the server does not allow it");
        createCustomerTable(location, sampleCustomers());
        // The five rows as they stand before the form writes. Row 1, which the typed address tries
        // to overwrite, is among them, so a successful overwrite would show in the later
        // comparison.
        const QString before = queryFile(location, QStringLiteral("SELECT * FROM customer ORDER BY custno")).join(QLatin1Char('\n'));

        DialogRecorder dialogs;
        auto browse = std::make_unique<TForm1>(location);
        auto hidden = std::make_unique<TmainFormulaire>();
        mainFormulaire = hidden.get();
        browse->show();
        const QString societe = QStringLiteral("\\");
        // With the setting off, a company written as '\' does not end at its second quote: the
        // literal runs on to the quote that opens the address, and the address is then read as
        // SQL. It would complete row 8, add a row 1 and turn the conflict into an update. Dollar
        // quoting spares it any quote that doubling would spoil.
        const QString adresse = QStringLiteral(",$$a$$),(1,$$x$$,$$y$$) ON CONFLICT (\"CustNo\") DO UPDATE SET societe = $$pirate$$ --");
        QPointer<TmainFormulaire> form = startCustomer(societe, adresse);
        QVERIFY(form);
        QCOMPARE(textOf(form, QStringLiteral("custNo")), QStringLiteral("8"));
        QCOMPARE(apply(form, dialogs), QStringList());

        const QString after = queryFile(location, QStringLiteral("SELECT * FROM customer WHERE custno <> 8 ORDER BY custno")).join(QLatin1Char('\n'));
        QCOMPARE(after, before);
        QCOMPARE(queryFile(location, QStringLiteral("SELECT societe, adresse FROM customer WHERE custno = 8")),
                 QStringList{societe + QLatin1Char('|') + adresse});
        QCOMPARE(browse->DBGrid1()->model()->rowCount(), 6);
        // The record form goes before the browse window. A failed check returns earlier, and the
        // locals, destroyed in reverse order of declaration, then go in the same sequence.
        hidden.reset();
        browse.reset();
    }

    // Settings that would change the text of the values the grid shows.
    void valuesShownAsStored_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        for (const char *how : {"database", "role"}) {
            // The literal is in ISO form, which the server reads alike under any DateStyle; only
            // its output would differ, 21.12.2026 here and 12/21/2026 in the next row.
            QTest::addRow("%s: German dates", how) << how << "DateStyle = German, DMY" << "date" << "2026-12-21" << "2026-12-21";
            QTest::addRow("%s: SQL dates", how) << how << "DateStyle = SQL, MDY" << "date" << "2026-12-21" << "2026-12-21";
            // At 0 the server rounds a real to six significant digits, 1.23457, so the full value
            // shows that the window's session does not keep the setting. The comma is the decimal
            // sign of the grid.
            QTest::addRow("%s: fewer float digits", how) << how << "extra_float_digits = 0" << "real" << "1.2345678" << "1,2345678";
            QTest::addRow("%s: Latin-1 text", how) << how << "client_encoding = LATIN1" << "integer" << "1990" << "1990";
        }
    }
    void valuesShownAsStored()
    {
        QFETCH(QString, how);
        QFETCH(QString, setting);
        QFETCH(QString, type);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const QString location = locationWith(how, {setting});
        if (location.isEmpty())
            QSKIP("the server does not allow it");
        // The accented letters written in ASCII, so that they arrive whatever the encoding.
        execOnFile(location, QStringLiteral("CREATE TABLE customer (\"CustNo\" bigint PRIMARY KEY, \"Année\" %1, "
                                            "\"Ville\" citext, \"Nom\" citext, societe citext, \"Adresse\" citext);"
                                            "INSERT INTO customer VALUES (1, '%2', 'Saint-' || chr(201) || 'tienne', chr(201) || 'milie', '', '');")
                                 .arg(type, stored));
        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Année")), QStringList{shown});
        // In a UTF-8 database chr(201) is É, so the stored text is right whatever client_encoding
        // was when it was inserted. A wrong letter here comes from reading it back.
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Ville")), QStringList{QStringLiteral("Saint-Étienne")});
        QCOMPARE(columnTexts(form.DBGrid1(), QStringLiteral("Nom")), QStringList{QStringLiteral("Émilie")});
        QVERIFY(dialogs.shown().isEmpty());
    }
};

QTEST_MAIN(TestPostgresSettings)
#include "tst_postgres_settings.moc"
