// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "UmainFormulaire.h"
#include "main.h"
#include "recordsession.h"
#include "testsupport.h"
#include "useractions.h"

#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace testsupport;

// What the record form writes when others write too: other forms and other
// programs taking the number it proposed, rows sharing a number, numbers at
// the end of their range, and triggers that write rows they do not count.
namespace {

// The customer table as a table of its own, without a key: what CREATE TABLE
// AS, or another tool, makes.
QString withoutKey()
{
    // CREATE TABLE AS copies columns and rows but no key or unique constraint. Under the old name
    // the table then accepts a second row 42, and the database no longer refuses a duplicate on
    // the form's behalf.
    return QStringLiteral("CREATE TABLE plain AS SELECT * FROM customer; DROP TABLE customer; "
                          "ALTER TABLE plain RENAME TO customer;");
}

// customer as a view whose triggers write into the table underneath; they
// report no row changed, as such triggers do.
QString viewWithTriggers()
{
    // In PostgreSQL an INSTEAD OF trigger that returns NULL tells the server that it changed
    // nothing, so the statement succeeds with a count of 0 although customer_data has the row.
    // Returning NEW would count it and the test would lose its point.
    if (databasesOnServer())
        return QStringLiteral(
            "ALTER TABLE customer RENAME TO customer_data; CREATE VIEW customer AS SELECT * FROM customer_data;"
            "CREATE FUNCTION customer_insert() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
            " INSERT INTO customer_data (\"CustNo\", societe, \"Adresse\") VALUES (NEW.\"CustNo\", NEW.societe, NEW.\"Adresse\");"
            " RETURN NULL; END $$;"
            "CREATE TRIGGER customer_insert INSTEAD OF INSERT ON customer FOR EACH ROW EXECUTE FUNCTION customer_insert();"
            "CREATE FUNCTION customer_update() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
            " UPDATE customer_data SET \"CustNo\" = NEW.\"CustNo\", societe = NEW.societe, \"Adresse\" = NEW.\"Adresse\""
            " WHERE \"CustNo\" = OLD.\"CustNo\"; RETURN NULL; END $$;"
            "CREATE TRIGGER customer_update INSTEAD OF UPDATE ON customer FOR EACH ROW EXECUTE FUNCTION customer_update();");
    // SQLite does not count changes to a view that INSTEAD OF triggers take over, so these need no
    // counterpart to RETURN NULL. The update finds its row by OLD.CustNo, which still works if the
    // number itself changes.
    return QStringLiteral(
        "ALTER TABLE customer RENAME TO customer_data; CREATE VIEW customer AS SELECT * FROM customer_data;"
        "CREATE TRIGGER customer_insert INSTEAD OF INSERT ON customer BEGIN"
        " INSERT INTO customer_data (CustNo, societe, Adresse) VALUES (NEW.CustNo, NEW.societe, NEW.Adresse); END;"
        "CREATE TRIGGER customer_update INSTEAD OF UPDATE ON customer BEGIN"
        " UPDATE customer_data SET CustNo = NEW.CustNo, societe = NEW.societe, Adresse = NEW.Adresse"
        " WHERE CustNo = OLD.CustNo; END;");
}

// A trigger that silently drops every new row.
QString droppingTrigger()
{
    // A BEFORE row trigger that returns NULL makes PostgreSQL skip the row without an error: the
    // INSERT succeeds and reports 0 rows.
    if (databasesOnServer())
        return QStringLiteral("CREATE FUNCTION customer_drop() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;"
                              "CREATE TRIGGER customer_drop BEFORE INSERT ON customer FOR EACH ROW EXECUTE FUNCTION customer_drop();");
    // RAISE(IGNORE) has the same effect in SQLite: the row is abandoned and no error is raised.
    return QStringLiteral("CREATE TRIGGER customer_drop BEFORE INSERT ON customer BEGIN SELECT RAISE(IGNORE); END;");
}

// A trigger that writes each new row a second time, into a table without a key.
QString doublingTrigger()
{
    // The key has to go first, or it would refuse the copy. The copy fires the trigger again, at
    // depth 2, where the condition fails; so one INSERT leaves two rows with the number and does
    // not recurse.
    if (databasesOnServer())
        return withoutKey()
               + QStringLiteral("CREATE FUNCTION customer_double() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                                " IF pg_trigger_depth() = 1 THEN INSERT INTO customer (\"CustNo\", societe) VALUES (NEW.\"CustNo\", 'Copie'); END IF;"
                                " RETURN NULL; END $$;"
                                "CREATE TRIGGER customer_double AFTER INSERT ON customer FOR EACH ROW EXECUTE FUNCTION customer_double();");
    // Here the company stops the recursion: 'Perdu' is copied once as 'Copie', and the WHEN clause
    // leaves that copy alone even where recursive triggers are switched on.
    return withoutKey()
           + QStringLiteral("CREATE TRIGGER customer_double AFTER INSERT ON customer WHEN NEW.societe <> 'Copie' BEGIN"
                            " INSERT INTO customer (CustNo, societe) VALUES (NEW.CustNo, 'Copie'); END;");
}

// taken is the number the form lost and next the one it moves to. Tests compare the whole text, so
// a change of wording in the form has to be made here too.
QString numberTaken(const QString &taken, const QString &next)
{
    return QStringLiteral("Le n° %1 a été attribué entre-temps à un autre client : ce client-ci prend le n° %2 et "
                          "n'est pas encore enregistré ; appuyez de nouveau sur « Appliquer » ou « Enregistrer ».")
        .arg(taken, next);
}

// number goes into the statement unquoted, so it must be plain digits.
int rowsNumbered(const Session &s, const QString &number)
{
    return queryFile(s.path, QStringLiteral("SELECT count(*) FROM customer WHERE CustNo = %1").arg(number)).value(0).toInt();
}

} // namespace

// The same tests run on a file and on a server; databasesOnServer() picks the SQL where the
// dialects differ. Most start from customersUpTo41(), which makes 42 the first number proposed,
// and hand Session the SQL that reshapes the table.
class TestRecordFormWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberTakenMeanwhile_data()
    {
        // With a key the database itself refuses the second 42; without one the INSERT would
        // succeed, and the form has to notice the duplicate on its own. The outcome expected is
        // the same in all four rows.
        QTest::addColumn<bool>("uniqueKey");
        QTest::addColumn<bool>("byOtherForm");
        QTest::newRow("key, other form") << true << true;
        QTest::newRow("no key, other form") << false << true;
        QTest::newRow("key, other program") << true << false;
        QTest::newRow("no key, other program") << false << false;
    }
    // Two forms proposed 42. The one that loses the number keeps what was
    // typed, takes the next number and saves under it; neither form's later
    // UPDATE reaches the other's customer.
    void numberTakenMeanwhile()
    {
        QFETCH(bool, uniqueKey);
        QFETCH(bool, byOtherForm);
        DialogRecorder dialogs;
        Session s(customersUpTo41(), uniqueKey ? QString() : withoutKey());
        // Both forms are opened before either saves, so both propose 42. late is opened first but
        // applies last, which makes it the loser. When another program takes the number, early
        // stays null.
        QPointer<TmainFormulaire> late = s.newRecord();
        QPointer<TmainFormulaire> early = byOtherForm ? s.newRecord() : nullptr;
        QVERIFY(late);
        QCOMPARE(edit(late, "custNo")->text(), QStringLiteral("42"));
        QTest::keyClicks(edit(late, "societe"), QStringLiteral("Tardif"));
        QTest::keyClicks(edit(late, "Adresse"), QStringLiteral("9 rue Lente"));
        if (byOtherForm) {
            QVERIFY(early);
            QCOMPARE(edit(early, "custNo")->text(), QStringLiteral("42"));
            QTest::keyClicks(edit(early, "societe"), QStringLiteral("Premier"));
            QTest::mouseClick(button(early, "bAppliquer"), Qt::LeftButton);
        } else {
            execOnFile(s.path, "INSERT INTO customer (CustNo, societe, Adresse) VALUES (42, 'Premier', '')");
        }
        QCOMPARE(s.row("42"), QStringList{"42|Premier|"});

        dialogs.clear();
        QTest::mouseClick(button(late, "bAppliquer"), Qt::LeftButton);
        // The INSERT with 42 is shown before the loss is known, and the message follows it. The
        // form only proposes 43: the count of 0 below shows that nothing is saved under the new
        // number until the user presses again.
        QCOMPARE(dialogs.texts(), (QStringList{insertText("42", "Tardif", "9 rue Lente"), numberTaken("42", "43")}));
        QCOMPARE(s.row("42"), QStringList{"42|Premier|"});
        QCOMPARE(rowsNumbered(s, "43"), 0);
        QCOMPARE(edit(late, "custNo")->text(), QStringLiteral("43"));
        QCOMPARE(edit(late, "societe")->text(), QStringLiteral("Tardif"));
        QCOMPARE(edit(late, "Adresse")->text(), QStringLiteral("9 rue Lente"));
        QVERIFY(edit(late, "societe")->isModified());
        QVERIFY(button(late, "bAppliquer")->isEnabled());
        // Still in insert mode, the form will send an INSERT at the next press. An UPDATE would
        // find no row 43, or with the old number would reach the other customer's.
        QVERIFY(late->insertMode);

        // Apply once more: in under the new number, and an UPDATE after it stays on that row.
        dialogs.clear();
        QTest::mouseClick(button(late, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList{insertText("43", "Tardif", "9 rue Lente")});
        QTest::keyClicks(edit(late, "Adresse"), QStringLiteral(" bis"));
        QTest::mouseClick(button(late, "bSave"), Qt::LeftButton);
        // A saved form is deleted later through the event loop, not inside the click. Running the
        // pending deletions here lets the QPointer become null, which is how the test sees that
        // the form closed.
        processDeletes();
        QVERIFY(late.isNull());
        QCOMPARE(s.row("43"), QStringList{"43|Tardif|9 rue Lente bis"});
        QCOMPARE(s.row("42"), QStringList{"42|Premier|"});

        // Now the winner updates in its turn, after late has moved to 43 and saved. Its change
        // must land on 42 and leave 43 as it was.
        if (byOtherForm) {
            dialogs.clear();
            QTest::keyClicks(edit(early, "Adresse"), QStringLiteral("1 place Haute"));
            QTest::mouseClick(button(early, "bAppliquer"), Qt::LeftButton);
            QCOMPARE(errorTexts(dialogs), QStringList());
            QCOMPARE(s.row("42"), QStringList{"42|Premier|1 place Haute"});
            QCOMPARE(s.row("43"), QStringList{"43|Tardif|9 rue Lente bis"});
        }
        // Six customers to begin with, plus 42 and 43. Equal counts mean that no number stands on
        // two rows.
        QCOMPARE(queryFile(s.path, "SELECT count(*), count(DISTINCT CustNo) FROM customer"), QStringList{"8|8"});
    }

    void updateOfAnotherCustomer_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rowsAfter");
        // Two rows carry 42, so an UPDATE by number would change both. This needs the table
        // without a key that the test sets up.
        QTest::newRow("second row with the number")
            << "INSERT INTO customer (CustNo, societe, Adresse) VALUES (42, 'Autre', '')"
            << "Plusieurs clients portent le n° 42 dans la base : rien n'a été enregistré, pour ne modifier aucun des autres."
            << QStringList{"42|Acme|", "42|Autre|"};
        // Exactly one row has the number here, so counting rows is not enough: the refusal depends
        // on the row no longer holding what the form last wrote.
        QTest::newRow("deleted, number given again")
            << "DELETE FROM customer WHERE CustNo = 42; INSERT INTO customer (CustNo, societe, Adresse) VALUES (42, 'Autre', '')"
            << "Le client n° 42 a été modifié ou remplacé par ailleurs depuis votre dernier enregistrement : rien n'a été enregistré."
            << QStringList{"42|Autre|"};
        QTest::newRow("changed by another user")
            << "UPDATE customer SET Adresse = 'Corrigée' WHERE CustNo = 42"
            << "Le client n° 42 a été modifié ou remplacé par ailleurs depuis votre dernier enregistrement : rien n'a été enregistré."
            << QStringList{"42|Acme|Corrigée"};
    }
    // After its INSERT the form updates by number: never a row it did not write.
    void updateOfAnotherCustomer()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, message);
        QFETCH(QStringList, rowsAfter);
        DialogRecorder dialogs;
        Session s(customersUpTo41(), withoutKey());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Acme"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(s.row("42"), QStringList{"42|Acme|"});
        execOnFile(s.path, meanwhile);

        dialogs.clear();
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("Par-dessus"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        // The UPDATE is shown although it is then refused, so its text in the dialogs does not
        // mean that it took effect. The rows read below decide that.
        QCOMPARE(dialogs.texts(),
                 (QStringList{"UPDATE CUSTOMER SET custNo = 42, societe = 'Acme', Adresse = 'Par-dessus' WHERE custNo = 42", message}));
        QStringList rows = s.row("42");
        // Two rows can share the number and nothing then fixes their order, so they are sorted to
        // match rowsAfter, which is listed in sorted order.
        rows.sort();
        QCOMPARE(rows, rowsAfter);
        // A refusal must not cost the user what was typed: the address stays, still marked as
        // modified, and Apply stays available.
        QCOMPARE(edit(form, "Adresse")->text(), QStringLiteral("Par-dessus"));
        QVERIFY(edit(form, "Adresse")->isModified());
        QVERIFY(button(form, "bAppliquer")->isEnabled());
    }

    void twoPrograms_data()
    {
        QTest::addColumn<bool>("uniqueKey");
        QTest::newRow("key") << true;
        QTest::newRow("no key") << false;
    }
    // Two programs add customers at once. Every customer either reported is
    // there once, under its own number, with the company typed for it.
    void twoPrograms()
    {
        QFETCH(bool, uniqueKey);
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        if (!uniqueKey)
            execOnFile(path, withoutKey());
        const int each = 25;
        QProcess a, b;
        // Both processes are started before either is waited for, so that their writes overlap.
        // CUSTOMER_WRITER is a string literal set by the build, the path of the helper program.
        for (auto [who, process] : {std::pair{"A", &a}, std::pair{"B", &b}})
            process->start(QStringLiteral(CUSTOMER_WRITER), {path, QString::fromLatin1(who), QString::number(each), "form"});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);

        QMap<qint64, QString> added; // number -> company its program typed
        int moves = 0;
        for (auto [who, process] : {std::pair{QStringLiteral("A"), &a}, std::pair{QStringLiteral("B"), &b}}) {
            const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
            QVERIFY(lines.contains("end"));
            // A company is typed once, with the first number proposed, and keeps that text however
            // often the number moves. If A prints "moved 8 9" and then "form 9", typedFor is 8 and
            // the row expected is "9|A 8". Later moves of the same customer do not replace the
            // first number.
            QString typedFor; // the number the company was typed with
            for (const QByteArray &line : lines) {
                // The output ends in a newline, so the last line is empty. Splitting it still
                // gives one empty part, which makes first() valid, and it matches none of the
                // words.
                const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
                QVERIFY2(parts.first() != QLatin1String("refused"), line.constData());
                if (parts.first() == QLatin1String("moved")) {
                    if (typedFor.isEmpty())
                        typedFor = parts.at(1);
                    ++moves;
                } else if (parts.first() == QLatin1String("form")) {
                    const qint64 n = parts.at(1).toLongLong();
                    QVERIFY2(!added.contains(n), qPrintable(QStringLiteral("both added %1").arg(n)));
                    added.insert(n, who + QLatin1Char(' ') + (typedFor.isEmpty() ? parts.at(1) : typedFor));
                    // Cleared for the next customer, which otherwise would be expected under a
                    // company typed for this one.
                    typedFor.clear();
                }
            }
        }
        // The numbers are the keys of the map, so 50 entries mean 50 different numbers, 25 from
        // each program.
        QCOMPARE(added.size(), 2 * each);
        QStringList expected;
        for (const Customer &c : sampleCustomers())
            expected << QStringLiteral("%1|%2").arg(c.custNo).arg(c.societe);
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            expected << QStringLiteral("%1|%2").arg(it.key()).arg(it.value());
        // Both lists are sorted as text, "10|" before "8|", which is harmless as long as both use
        // the same order. The whole table is compared, so a lost, doubled or altered row shows,
        // sample customers included.
        std::sort(expected.begin(), expected.end());
        QStringList rows = queryFile(path, QStringLiteral("SELECT CustNo, societe FROM customer"));
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, expected);
        // How many numbers were taken meanwhile depends on timing, so the count is reported and
        // not checked.
        qInfo("two programs added %d customers each; %d numbers taken meanwhile, saved under the next", each, moves);
    }

    void numbersAtTheLimit_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QStringList>("proposed"); // one per "Nouvel enregistrement", saved in turn
        QTest::addColumn<QString>("refusal");      // the last one's error, when there is one
        const QString largest = QStringLiteral("INSERT INTO customer (CustNo, societe) VALUES (%1, 'Grand');");
        // The first number proposed, 2147483647, is the last that fits a signed 32-bit integer;
        // the next two would wrap to negative numbers if any step on the way still used 32 bits.
        QTest::newRow("past 32 bits") << largest.arg("2147483646") << QStringList{"2147483647", "2147483648", "2147483649"}
                                      << QString();
        QTest::newRow("already 64-bit") << largest.arg("5000000000") << QStringList{"5000000001", "5000000002"} << QString();
        // 9223372036854775807 is the largest signed 64-bit value. It can still be given out, but
        // adding one to it would overflow, so the following form must refuse.
        QTest::newRow("last 64-bit number")
            << largest.arg("9223372036854775806") << QStringList{"9223372036854775807"}
            << "Le plus grand numéro de client est déjà 9223372036854775807, le dernier possible : aucun nouveau numéro "
               "ne peut être attribué.";
        // SQLite sorts text after every number, so a plain max(CustNo) would give 'A12'. The text
        // has to be passed over for 42 to be proposed, after the largest real number, 41.
        if (!databasesOnServer()) // a server's number column holds numbers only
            QTest::newRow("a text among the numbers") << withoutKey() + largest.arg("'A12'") << QStringList{"42", "43"}
                                                      << QString();
    }
    // 64-bit numbers throughout; past the last one, a clear refusal.
    void numbersAtTheLimit()
    {
        QFETCH(QString, prepare);
        QFETCH(QStringList, proposed);
        QFETCH(QString, refusal);
        DialogRecorder dialogs;
        Session s(customersUpTo41(), prepare);
        // Each form is saved and gone before the next opens, because a proposal builds on the
        // largest number stored: saving 5000000001 is what makes 5000000002 the next one.
        for (const QString &number : proposed) {
            dialogs.clear();
            QPointer<TmainFormulaire> form = s.newRecord();
            QVERIFY(form);
            QCOMPARE(errorTexts(dialogs), QStringList());
            QCOMPARE(edit(form, "custNo")->text(), number);
            QTest::keyClicks(edit(form, "societe"), QStringLiteral("Client ") + number);
            QTest::mouseClick(button(form, "bSave"), Qt::LeftButton);
            processDeletes();
            QVERIFY(form.isNull());
            QCOMPARE(errorTexts(dialogs), QStringList());
            QCOMPARE(s.row(number), QStringList{number + QStringLiteral("|Client ") + number + QLatin1Char('|')});
        }
        dialogs.clear();
        // One form more than the list has, to see what follows the last saved number. Adding one
        // to that number is left to the branch without a refusal, since at the 64-bit limit the
        // sum would overflow.
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        if (refusal.isEmpty()) {
            QCOMPARE(errorTexts(dialogs), QStringList());
            QCOMPARE(edit(form, "custNo")->text(), QString::number(proposed.last().toLongLong() + 1));
            QVERIFY(form->insertMode);
        } else {
            QCOMPARE(errorTexts(dialogs), QStringList{refusal});
            // The form still opens after the refusal, but without a number, outside insert mode
            // and with Apply disabled, so nothing can be written from it.
            QVERIFY(edit(form, "custNo")->text().isEmpty());
            QVERIFY(!form->insertMode);
            QVERIFY(!button(form, "bAppliquer")->isEnabled());
        }
    }

    // Triggers on a view write the row and count none: the row is read back,
    // so the form reports no failure, and the next Apply updates it.
    void viewWithInsteadOfTriggers()
    {
        DialogRecorder dialogs;
        Session s(customersUpTo41(), viewWithTriggers());
        TmainFormulaire *form = s.newRecord();
        QVERIFY(form);
        QCOMPARE(edit(form, "custNo")->text(), QStringLiteral("42"));
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Vue"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        // The INSERT is the only text shown, although the database counted no row. A form that
        // trusted the count would report a failure here, and would stay in insert mode and try to
        // add 42 again.
        QCOMPARE(dialogs.texts(), QStringList{insertText("42", "Vue", "")});
        QCOMPARE(s.row("42"), QStringList{"42|Vue|"});
        QVERIFY(!form->insertMode);
        QVERIFY(!edit(form, "societe")->isModified());
        QVERIFY(s.gridNumbers().contains(QStringLiteral("42")));

        dialogs.clear();
        QTest::keyClicks(edit(form, "Adresse"), QStringLiteral("2 rue Vue"));
        QTest::mouseClick(button(form, "bAppliquer"), Qt::LeftButton);
        QCOMPARE(dialogs.texts(),
                 QStringList{"UPDATE CUSTOMER SET custNo = 42, societe = 'Vue', Adresse = '2 rue Vue' WHERE custNo = 42"});
        QCOMPARE(s.row("42"), QStringList{"42|Vue|2 rue Vue"});
        QVERIFY(!button(form, "bAppliquer")->isEnabled());
    }

    // A role that may read and insert but not update: the lock that keeps
    // every writer out is not its to take; other Tembrels still wait.
    void insertOnlyRole()
    {
        if (!databasesOnServer())
            QSKIP("a file has no roles");
        DialogRecorder dialogs;
        Session s(customersUpTo41());
        const QString schema = QRegularExpression(QStringLiteral("search_path=([^,;]+)")).match(s.path).captured(1);
        QVERIFY(!schema.isEmpty());
        // Roles belong to the whole PostgreSQL server and not to one database or schema, so the
        // process number keeps test programs running side by side from creating the same role.
        const QString role = QStringLiteral("inserter_%1").arg(QCoreApplication::applicationPid());
        execOnFile(s.path, QStringLiteral("CREATE ROLE %1 NOLOGIN; GRANT USAGE ON SCHEMA %2 TO %1; "
                                          "GRANT SELECT, INSERT ON customer TO %1;")
                               .arg(role, schema));
        // The owner's window is closed before the one with fewer rights opens. s.path itself stays
        // unchanged, so the checks and the cleaning up still run with the owner's rights.
        s.browse.reset();
        s.browse = std::make_unique<TForm1>(s.path + QStringLiteral(" -crole=") + role);
        s.browse->show();
        // Confirms that the option took hold. Otherwise the form would work with the owner's
        // rights and the test would pass without trying anything.
        QCOMPARE(queryFile(s.path + QStringLiteral(" -crole=") + role, "SELECT current_user"), QStringList{role});

        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Restreint"));
        QTest::mouseClick(button(form, "bSave"), Qt::LeftButton);
        processDeletes();
        QCOMPARE(errorTexts(dialogs), QStringList());
        QVERIFY(form.isNull());
        QCOMPARE(s.row("42"), QStringList{"42|Restreint|"});
        // The window's session ends before its role is removed. The grants are taken back first
        // because PostgreSQL refuses to drop a role that still holds privileges.
        s.browse.reset();
        execOnFile(s.path, QStringLiteral("REVOKE ALL ON customer FROM %1; REVOKE USAGE ON SCHEMA %2 FROM %1; DROP ROLE %1;")
                               .arg(role, schema));
    }

    void rowNotKept_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::newRow("trigger that drops the row") << droppingTrigger();
        QTest::newRow("trigger that writes it twice") << doublingTrigger();
    }
    // The statement ran, yet the number is not on exactly one row: nothing
    // stays written and the form keeps its values.
    void rowNotKept()
    {
        QFETCH(QString, prepare);
        DialogRecorder dialogs;
        Session s(customersUpTo41(), prepare);
        const QStringList before = queryFile(s.path, "SELECT CustNo, societe, Adresse FROM customer ORDER BY CustNo");
        QPointer<TmainFormulaire> form = s.newRecord();
        QVERIFY(form);
        QTest::keyClicks(edit(form, "societe"), QStringLiteral("Perdu"));
        QTest::mouseClick(button(form, "bSave"), Qt::LeftButton);
        processDeletes();
        // Saving normally closes the form. The pending deletions have just run, so a pointer that
        // is still set shows that the failed save kept the window open.
        QVERIFY(form);
        QCOMPARE(dialogs.texts(),
                 (QStringList{insertText("42", "Perdu", ""),
                              "Le client n° 42 n'a pas été enregistré : après l'instruction, la base n'avait pas une et "
                              "une seule ligne portant ce numéro."}));
        // With the doubling trigger two rows were written, the form's own and 'Copie', and both
        // must be gone again. With the dropping one there was nothing to undo.
        QCOMPARE(queryFile(s.path, "SELECT CustNo, societe, Adresse FROM customer ORDER BY CustNo"), before);
        QVERIFY(form->insertMode);
        QCOMPARE(edit(form, "societe")->text(), QStringLiteral("Perdu"));
        QVERIFY(edit(form, "societe")->isModified());
        QVERIFY(button(form, "bAppliquer")->isEnabled());
    }
};

QTEST_MAIN(TestRecordFormWrites)
#include "tst_recordform_writes.moc"
