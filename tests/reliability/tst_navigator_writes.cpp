// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Which row the navigator's and the grid's writes reach: exactly the one the
// user sees, or none, on tables as users have them (no key, rows alike, a
// view in the table's place, WITHOUT ROWID), in both journal modes.

#include "ADOSqlExecute.h"
#include "browsedriver.h"
#include "db/datasource.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"

#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace testsupport;
using namespace browsedriver;

namespace {

void press(TDBNavigator *nav, TNavigateBtn which)
{
    QTest::mouseClick(nav->button(which), Qt::LeftButton);
}

QString sqlText(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString insertOf(const Customer &c, const QString &table = QStringLiteral("customer"))
{
    return QStringLiteral("INSERT INTO %1 (CustNo, \"Année\", Ville, Nom, societe, Adresse) VALUES (%2, %3, %4, %5, %6, %7);")
        .arg(table)
        .arg(c.custNo)
        .arg(c.annee)
        .arg(sqlText(c.ville), sqlText(c.nom), sqlText(c.societe), sqlText(c.adresse));
}

// A row as queryFile gives it from "SELECT *".
QString dumpOf(const Customer &c)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|NULL|NULL").arg(c.custNo).arg(c.annee).arg(c.ville, c.nom, c.societe, c.adresse);
}

QStringList sorted(QStringList rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every row of a table, in an order of their own.
QStringList rowsOf(const QString &location, const QString &table)
{
    return sorted(queryFile(location, QStringLiteral("SELECT * FROM %1").arg(table)));
}

const Customer dupuis{4, 1980, QStringLiteral("Nice"), QStringLiteral("Dupuis"), QStringLiteral("Dupuis SA"),
                      QStringLiteral("4 rue Basse")};
const Customer dupuisCapitals{4, 1980, QStringLiteral("Nice"), QStringLiteral("DUPUIS"), QStringLiteral("Dupuis SA"),
                              QStringLiteral("4 rue Basse")};

// The customer table of the sample turned into the fixture (on the server,
// each batch names only tables there before it); gives the table
// that holds the rows (a view's base table for "view").
QString makeFixture(const QString &location, const QString &fixture, const QString &journal)
{
    const bool server = databasesOnServer();
    if (journal == QLatin1String("wal"))
        execOnFile(location, QStringLiteral("PRAGMA journal_mode=WAL"));
    if (fixture == QLatin1String("no key, rows alike")) {
        // As users make a copy of a table: no key, no constraint.
        execOnFile(location, QStringLiteral("CREATE TABLE kept AS SELECT * FROM customer; DROP TABLE customer; "
                                            "ALTER TABLE kept RENAME TO customer;"));
        execOnFile(location, insertOf(dupuis) + insertOf(dupuis) + insertOf(dupuis));
    } else if (fixture == QLatin1String("no key, case apart")) {
        // Two rows that the columns' case-blind comparison takes for one.
        execOnFile(location,
                   (server ? QStringLiteral("CREATE TABLE kept (LIKE customer);")
                           : QStringLiteral("CREATE TABLE kept (CustNo INTEGER, \"Année\" INTEGER, Ville TEXT COLLATE "
                                            "NOCASE, Nom TEXT COLLATE NOCASE, societe TEXT COLLATE NOCASE, Adresse TEXT "
                                            "COLLATE NOCASE, Addr2 TEXT, Zip TEXT);"))
                       + QStringLiteral("INSERT INTO kept SELECT * FROM customer; DROP TABLE customer; "
                                        "ALTER TABLE kept RENAME TO customer;"));
        execOnFile(location, insertOf(dupuis) + insertOf(dupuisCapitals));
    } else if (fixture == QLatin1String("view")) {
        execOnFile(location, QStringLiteral("ALTER TABLE customer RENAME TO people; "
                                            "CREATE VIEW customer AS SELECT * FROM people;"));
        execOnFile(location, insertOf(dupuis, QStringLiteral("people")));
        return QStringLiteral("people");
    } else if (fixture == QLatin1String("key with nulls")) {
        // SQLite lets a rowid table's key hold NULL, here in every row.
        execOnFile(location, QStringLiteral("CREATE TABLE kept (CustNo INTEGER, \"Année\" INTEGER, Ville TEXT, Nom TEXT, "
                                            "societe TEXT, Adresse TEXT, Addr2 TEXT, Zip TEXT PRIMARY KEY); "
                                            "INSERT INTO kept SELECT * FROM customer; DROP TABLE customer; "
                                            "ALTER TABLE kept RENAME TO customer;")
                                 + insertOf(dupuis) + insertOf(dupuis));
    } else if (fixture == QLatin1String("without rowid")) {
        execOnFile(location, QStringLiteral("CREATE TABLE kept (CustNo INTEGER PRIMARY KEY, \"Année\" INTEGER, Ville TEXT, "
                                            "Nom TEXT, societe TEXT, Adresse TEXT, Addr2 TEXT, Zip TEXT) WITHOUT ROWID; "
                                            "INSERT INTO kept SELECT * FROM customer; DROP TABLE customer; "
                                            "ALTER TABLE kept RENAME TO customer;"));
        execOnFile(location, insertOf(dupuis));
    } else {
        execOnFile(location, insertOf(dupuis));
    }
    return QStringLiteral("customer");
}

// The grid's row showing the occurrence-th (0-based) customer so named, or -1.
int gridRowOf(TDBGrid *grid, const QString &nom, int occurrence)
{
    const QStringList names = columnTexts(grid, QStringLiteral("Nom"));
    for (int r = 0; r < names.size(); ++r) {
        if (names.at(r) == nom && occurrence-- == 0)
            return r;
    }
    return -1;
}

// The texts of one grid row: CustNo, Année, Ville and Nom, joined by '|'.
QString gridRowText(TDBGrid *grid, int row)
{
    QStringList cells;
    for (const char *title : {"CustNo", "Année", "Ville", "Nom"})
        cells << columnTexts(grid, QString::fromUtf8(title)).value(row);
    return cells.join(QLatin1Char('|'));
}

} // namespace

class TestNavigatorWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { location = createCustomerDatabase(dir, sampleCustomers()); }
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
        QFile::remove(location);
    }

    // A delete takes away the one row the user chose, or nothing.
    void deleteReachesOneRow_data() { cases(true); }
    void deleteReachesOneRow()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, journal);
        QFETCH(QString, gesture);
        QFETCH(int, occurrence);
        QFETCH(QString, refusal);
        const Customer target = fixture == QLatin1String("no key, case apart") ? dupuisCapitals : dupuis;
        const QString table = makeFixture(location, fixture, journal);
        const QStringList before = rowsOf(location, table);

        DialogRecorder dialogs; // OK to the question, then whatever box follows
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        const QStringList shown = columnTexts(grid, QStringLiteral("Nom"));
        const int row = gridRowOf(grid, target.nom, occurrence);
        QVERIFY(row >= 0);
        clickRow(grid, row);
        if (gesture == QLatin1String("keys"))
            QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        else
            press(form.DBNavigator1(), nbDelete);

        QCOMPARE(dialogs.texts().value(0), QStringLiteral("Supprimer l'enregistrement ?"));
        const QStringList after = rowsOf(location, table);
        if (refusal.isEmpty()) {
            QCOMPARE(dialogs.shown().size(), 1);
            QStringList expected = before;
            QVERIFY(expected.removeOne(dumpOf(target)));
            QCOMPARE(after, expected);
            QStringList expectedShown = shown;
            expectedShown.removeAt(row);
            QCOMPARE(columnTexts(grid, QStringLiteral("Nom")), expectedShown);
        } else {
            QCOMPARE(dialogs.shown().size(), 2);
            QVERIFY2(dialogs.texts().at(1).contains(refusal), qPrintable(dialogs.texts().at(1)));
            QVERIFY2(dialogs.texts().at(1).contains(QStringLiteral("Rien n'a été modifié")), qPrintable(dialogs.texts().at(1)));
            QCOMPARE(after, before);
            QCOMPARE(columnTexts(grid, QStringLiteral("Nom")), shown);
        }
    }

    // An edit posted changes the one row the user chose, or nothing, and keeps the typed value when refused.
    void editReachesOneRow_data() { cases(false); }
    void editReachesOneRow()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, journal);
        QFETCH(int, occurrence);
        QFETCH(QString, refusal);
        const Customer target = fixture == QLatin1String("no key, case apart") ? dupuisCapitals : dupuis;
        const QString table = makeFixture(location, fixture, journal);
        const QStringList before = rowsOf(location, table);

        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        const int row = gridRowOf(grid, target.nom, occurrence);
        QVERIFY(row >= 0);
        clickRow(grid, row);
        TDataSet *d = form.DataSource1->DataSet();
        press(form.DBNavigator1(), nbEdit);
        // A data-aware edit would set the field; the grid has none, so the test does.
        d->FieldByName(QStringLiteral("Ville"))->setValue(Variant("Brest"));
        press(form.DBNavigator1(), nbPost);

        const QStringList after = rowsOf(location, table);
        if (refusal.isEmpty()) {
            QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
            Customer changed = target;
            changed.ville = QStringLiteral("Brest");
            QStringList expected = before;
            QVERIFY(expected.removeOne(dumpOf(target)));
            expected << dumpOf(changed);
            QCOMPARE(after, sorted(expected));
            QCOMPARE(d->State(), dsBrowse);
        } else {
            QCOMPARE(dialogs.shown().size(), 1);
            QVERIFY2(dialogs.texts().at(0).contains(refusal), qPrintable(dialogs.texts().at(0)));
            QVERIFY2(dialogs.texts().at(0).contains(QStringLiteral("Rien n'a été modifié")), qPrintable(dialogs.texts().at(0)));
            QCOMPARE(after, before);
            QCOMPARE(d->State(), dsEdit);
        }
        QCOMPARE(columnTexts(grid, QStringLiteral("Ville")).at(row), QStringLiteral("Brest"));
    }

    // "+" then "✓": the grid shows the row as the database stored it, and that row can be deleted again.
    void insertShowsTheStoredRow_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("refusal");     // of the insert
        QTest::addColumn<QString>("deleteRefusal"); // of deleting the new row
        for (const QString &journal : journals()) {
            const QString j = QLatin1String(", ") + journal;
            QTest::newRow(qPrintable("key" + j)) << "key" << journal << "" << "";
            QTest::newRow(qPrintable("key filled by a trigger" + j)) << "trigger" << journal << "" << "";
            QTest::newRow(qPrintable("no key" + j))
                << "no key, rows alike" << journal << "" << (databasesOnServer() ? "clé primaire" : "");
            // The server writes through a plain view as through its table; SQLite refuses.
            if (databasesOnServer())
                QTest::newRow(qPrintable("view" + j)) << "view" << journal << "" << "clé primaire";
            else
                QTest::newRow(qPrintable("view" + j)) << "view" << journal << "une vue" << "";
        }
    }
    void insertShowsTheStoredRow()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, journal);
        QFETCH(QString, refusal);
        QFETCH(QString, deleteRefusal);
        const QString table = makeFixture(location, fixture == QLatin1String("trigger") ? QStringLiteral("key") : fixture,
                                          journal);
        if (fixture == QLatin1String("trigger")) {
            // The table's own rule gives a new customer a town after the row went in.
            execOnFile(location, databasesOnServer()
                                     ? QStringLiteral("CREATE FUNCTION give_town() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                                      "BEGIN UPDATE customer SET \"Ville\" = 'Inconnue' WHERE \"CustNo\" = "
                                                      "NEW.\"CustNo\" AND \"Ville\" IS NULL; RETURN NULL; END $$; "
                                                      "CREATE TRIGGER give_town AFTER INSERT ON customer FOR EACH ROW "
                                                      "EXECUTE FUNCTION give_town();")
                                     : QStringLiteral("CREATE TRIGGER give_town AFTER INSERT ON customer BEGIN "
                                                      "UPDATE customer SET Ville = 'Inconnue' WHERE CustNo = new.CustNo "
                                                      "AND Ville IS NULL; END"));
        }
        const QStringList before = rowsOf(location, table);

        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        TDataSet *d = form.DataSource1->DataSet();
        press(form.DBNavigator1(), nbInsert);
        d->FieldByName(QStringLiteral("Nom"))->setValue(Variant("Zola"));
        press(form.DBNavigator1(), nbPost);
        if (!refusal.isEmpty()) {
            QCOMPARE(dialogs.shown().size(), 1);
            QVERIFY2(dialogs.texts().at(0).contains(refusal), qPrintable(dialogs.texts().at(0)));
            QCOMPARE(d->State(), dsInsert);
            QCOMPARE(d->FieldByName(QStringLiteral("Nom"))->AsString(), QStringLiteral("Zola"));
            QCOMPARE(rowsOf(location, table), before);
            return;
        }
        QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
        QCOMPARE(d->State(), dsBrowse);
        const QStringList stored = queryFile(
            location, QStringLiteral("SELECT CustNo, \"Année\", Ville, Nom FROM %1 WHERE Nom = 'Zola'").arg(table));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(gridRowText(grid, d->currentRow()), QString(stored.first()).replace(QLatin1String("NULL"), QString()));
        if (fixture == QLatin1String("key") || fixture == QLatin1String("trigger"))
            QCOMPARE(stored.first().section(QLatin1Char('|'), 0, 0), QStringLiteral("8"));
        if (fixture == QLatin1String("trigger"))
            QCOMPARE(stored.first().section(QLatin1Char('|'), 2, 2), QStringLiteral("Inconnue"));

        // The new row is a row like the others.
        dialogs.clear();
        press(form.DBNavigator1(), nbDelete);
        const QStringList after = rowsOf(location, table);
        if (deleteRefusal.isEmpty()) {
            QCOMPARE(dialogs.shown().size(), 1);
            QCOMPARE(after, before);
        } else {
            QCOMPARE(dialogs.shown().size(), 2);
            QVERIFY2(dialogs.texts().at(1).contains(deleteRefusal), qPrintable(dialogs.texts().at(1)));
            QCOMPARE(after.size(), before.size() + 1);
        }
    }

    // A refresh that cannot read the table again shows why, and keeps the rows the grid showed.
    void failedRefreshKeepsTheRows_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<int>("rows");
        for (const QString &journal : journals()) {
            QTest::newRow(qPrintable(journal + ", a few rows")) << journal << 0;
            QTest::newRow(qPrintable(journal + ", more rows than one reading")) << journal << 1000;
        }
    }
    void failedRefreshKeepsTheRows()
    {
        QFETCH(QString, journal);
        QFETCH(int, rows);
        if (rows > 0) {
            QFile::remove(location);
            location = createCustomerDatabase(dir, manyCustomers(rows));
        }
        if (journal == QLatin1String("wal"))
            execOnFile(location, QStringLiteral("PRAGMA journal_mode=WAL"));

        const QStringList all = queryFile(location, QStringLiteral("SELECT CustNo FROM customer ORDER BY CustNo"));

        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TDBGrid *grid = form.DBGrid1();
        TDataSet *d = form.DataSource1->DataSet();
        press(form.DBNavigator1(), nbNext);
        press(form.DBNavigator1(), nbNext);
        QVERIFY(grid->model()->rowCount() > 0);

        // Rows not read yet too: the grid may have shown only its first screens.
        execOnFile(location, QStringLiteral("ALTER TABLE customer RENAME TO elsewhere"));
        press(form.DBNavigator1(), nbRefresh);
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY2(dialogs.texts().first().contains(QStringLiteral("customer")), qPrintable(dialogs.texts().first()));
        QCOMPARE(d->State(), dsBrowse);
        QCOMPARE(d->RecNo(), 3);
        QCOMPARE(d->RecordCount(), all.size());
        QCOMPARE(columnTexts(grid, QStringLiteral("CustNo")), all);

        // Once the table is back, the same button reads it again.
        execOnFile(location, QStringLiteral("ALTER TABLE elsewhere RENAME TO customer"));
        execOnFile(location, QStringLiteral("DELETE FROM customer WHERE CustNo = 1"));
        press(form.DBNavigator1(), nbRefresh);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(columnTexts(grid, QStringLiteral("CustNo")), all.mid(1));
    }

private:
    static QStringList journals()
    {
        if (databasesOnServer())
            return {QStringLiteral("server")};
        return {QStringLiteral("rollback journal"), QStringLiteral("wal")};
    }

    // The fixtures, each in every journal mode and (for a delete) by button and by keys.
    static void cases(bool gestures)
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("occurrence"); // which of the customers alike is chosen
        QTest::addColumn<QString>("refusal"); // part of the message; empty when the write goes in
        const bool server = databasesOnServer();
        const QString noKey = server ? QStringLiteral("clé primaire") : QString();
        struct Case {
            const char *fixture;
            int occurrence;
            QString refusal;
        };
        QList<Case> list{
            {"key", 0, QString()},
            {"no key, rows alike", 1, noKey},
            {"no key, case apart", 0, noKey},
            {"view", 0, server ? QStringLiteral("clé primaire") : QStringLiteral("une vue")},
        };
        if (!server)
            list.append({{"without rowid", 0, QString()}, {"key with nulls", 1, QString()}});
        const QStringList how = gestures ? QStringList{"button", "keys"} : QStringList{"button"};
        for (const QString &journal : journals()) {
            for (const Case &c : list) {
                for (const QString &gesture : how) {
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(c.fixture, journal, gesture)))
                        << QString::fromUtf8(c.fixture) << journal << gesture << c.occurrence << c.refusal;
                }
            }
        }
    }

    QTemporaryDir dir;
    QString location;
};

QTEST_MAIN(TestNavigatorWrites)
#include "tst_navigator_writes.moc"
