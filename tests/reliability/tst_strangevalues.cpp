// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "browsedriver.h"
#include "main.h"
#include "testsupport.h"
#include "ui/dbgrid.h"
#include "useractions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace testsupport;

// Long and strange values typed or pasted into the record form and the
// filter box: saved as they were, read back unchanged, and never able to
// change what the statement does.
namespace {

QString quotedLiteral(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

void strangeValues()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("paste");    // what no key gives is pasted
    QTest::addColumn<bool>("storable"); // U+0000 cannot stand in an SQL literal
    QTest::newRow("quote") << "O'Neil" << false << true;
    QTest::newRow("quotes only") << "''" << false << true;
    QTest::newRow("double quotes") << "dit \"le Grand\"" << false << true;
    QTest::newRow("statement") << "x'); DELETE FROM customer; --" << false << true;
    QTest::newRow("percent") << "100% bio" << false << true;
    QTest::newRow("underscore") << "a_b" << false << true;
    QTest::newRow("backslashes") << "C:\\dossier\\n\\'" << false << true;
    QTest::newRow("accents") << "Éloïse Çà où ñ œ ß" << false << true;
    QTest::newRow("emoji") << "Café ☕ 😀👍🏽" << false << true;
    QTest::newRow("emoji sequence") << "famille 👩‍👩‍👧 🏳️‍🌈" << true << true;
    QTest::newRow("right-to-left") << "שלום עולם" << false << true;
    QTest::newRow("arabic and digits") << "مرحبا 123 بكم" << false << true;
    QTest::newRow("bidi controls") << "\u202Eevil\u202C end" << true << true;
    QTest::newRow("control characters") << "tab\there\x01\x1f\x7f" << true << true;
    QTest::newRow("line break") << "ligne 1\nligne 2\r\n3" << true << true;
    QTest::newRow("nul") << QStringLiteral("avant") + QChar(0) + QStringLiteral("après") << true << false;
    QTest::newRow("30,000 characters") << QStringLiteral("é'%_\\ Ünïcödé ").repeated(30000 / 15) << true << true;
    QTest::newRow("100,000 characters") << QStringLiteral("é'%_\\ Ünïcödé ").repeated(100000 / 15) << true << true;
}

void enter(QWidget *window, const QString &edit, const QString &value, bool paste)
{
    if (paste)
        pasteInto(window, edit, value);
    else
        typeInto(window, edit, value);
}

} // namespace

class TestStrangeValues : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void recordForm_data() { strangeValues(); }
    void recordForm()
    {
        QFETCH(QString, value);
        QFETCH(bool, paste);
        QFETCH(bool, storable);
        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        DialogRecorder dialogs;
        TForm1 form(path);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        TmainFormulaire *record = openNewRecord();
        QVERIFY(record);
        enter(record, QStringLiteral("societe"), value, paste);
        enter(record, QStringLiteral("Adresse"), QStringLiteral("rue ") + value, paste);
        QCOMPARE(textOf(record, QStringLiteral("societe")), value);

        if (!storable) {
            // Refused with the database's reason; the values stay for the user to correct.
            const QStringList errors = apply(record, dialogs);
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QStringLiteral("La base de données a refusé l'instruction : ")),
                     qPrintable(errors.first()));
            QCOMPARE(textOf(record, QStringLiteral("societe")), value);
            QVERIFY(buttonEnabled(record, QStringLiteral("bAppliquer")));
            QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"5"});
            return;
        }
        QCOMPARE(apply(record, dialogs), QStringList());
        // The statement shown holds the value as one literal.
        QCOMPARE(dialogs.texts().value(0), QStringLiteral("INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (8,%1,%2)")
                                                 .arg(quotedLiteral(value), quotedLiteral(QStringLiteral("rue ") + value)));
        QCOMPARE(queryFile(path, QStringLiteral("SELECT societe FROM customer WHERE CustNo = 8")), QStringList{value});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT Adresse FROM customer WHERE CustNo = 8")),
                 QStringList{QStringLiteral("rue ") + value});
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"6"});
    }

    // The filter box: the pattern reaches the query as typed, and the
    // customer so named is found and shown unchanged.
    void filterBox_data() { strangeValues(); }
    void filterBox()
    {
        QFETCH(QString, value);
        QFETCH(bool, paste);
        QFETCH(bool, storable);
        QTemporaryDir dir;
        QList<Customer> rows = sampleCustomers();
        if (storable)
            rows << Customer{8, 2000, QStringLiteral("Lille"), value, QStringLiteral("S"), QStringLiteral("A")};
        const QString path = createCustomerDatabase(dir, rows);
        DialogRecorder dialogs;
        TForm1 form(path);
        form.show();
        browsedriver::clickTitle(form.DBGrid1(), QStringLiteral("Nom"));
        form.operation()->setCurrentIndex(3); // "Contient"
        enter(&form, QStringLiteral("filtre"), value, paste);

        QCOMPARE(form.filtre()->text(), value);
        if (!storable) {
            // The query cannot run: the grid is empty, silently, until the filter is corrected.
            QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
            QCOMPARE(dialogs.texts(), QStringList());
            typeInto(&form, QStringLiteral("filtre"), QStringLiteral("Du"));
            QCOMPARE(browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom")), (QStringList{"Dupont", "Durand"}));
            return;
        }
        if ((QLatin1Char('%') + value + QLatin1Char('%')).toUtf8().size() > 50000) {
            // SQLite takes LIKE patterns of up to 50,000 bytes: a longer one fails, and
            // a refresh that fails is silent. The box keeps the text.
            QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
            QCOMPARE(form.Memo1()->toPlainText(), QStringLiteral("SELECT * FROM customer order by Nom\n"));
            QCOMPARE(dialogs.texts(), QStringList());
            return;
        }
        // The memo shows line breaks its own way.
        QString memo = QStringLiteral("SELECT * FROM customer WHERE Nom LIKE %1 order by Nom\n")
                           .arg(quotedLiteral(QLatin1Char('%') + value + QLatin1Char('%')));
        memo.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QCOMPARE(form.Memo1()->toPlainText(), memo);
        const QStringList shown = browsedriver::columnTexts(form.DBGrid1(), QStringLiteral("Nom"));
        QVERIFY2(shown.contains(value), qPrintable(QStringLiteral("%1 rows shown").arg(shown.size())));
        // Without wildcards in it, the value finds only what holds it.
        if (!value.contains(QLatin1Char('%')) && !value.contains(QLatin1Char('_')))
            QCOMPARE(shown, QStringList{value});
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(queryFile(path, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"6"});
    }
};

QTEST_MAIN(TestStrangeValues)
#include "tst_strangevalues.moc"
