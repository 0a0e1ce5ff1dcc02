// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// What the user reads when the database engine refuses: for each common
// case, on the file and on the server, a French sentence saying what
// happened and what to do, then the engine's own words in brackets.

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "expectedmessages.h"
#include "faultvfs.h"
#include "main.h"
#include "testsupport.h"
#include "useractions.h"

#include <QFile>
#include <QTest>
#include <memory>

using namespace testsupport;

namespace {

// Drives the real forms into database errors and compares the first box shown with the expected
// French text. Each data row pairs one of these situations with an engine, a lead, a reason and
// the engine's own words; a row for the engine not in use is skipped. For the others, shownFor()
// prepares a database, opens the main form and, if no box has appeared by then, applies a new
// customer record. It leaves the database used in the member location, which the test function
// reads afterwards to fill the lead, so the two must run in that order.
enum class Situation {
    MissingFile, NotADatabase, NoTable, Locked, TakenCompany, NameRequired, DiskFull, ReadOnly,
    ServerRefuses, WrongPassword, NoPassword,
};

// The test server's coordinates in the program's form.
QString serverLocation(const QString &extra = QString())
{
    // simplified() reduces each run of white space to one blank, so that each blank becomes
    // exactly one semicolon: "host=localhost  port=5433" gives
    // "Provider=PostgreSQL;host=localhost;port=5433". A value containing a blank would be cut in
    // two. The extra text is appended as it stands and has to bring its own leading semicolon.
    QString pairs = qEnvironmentVariable("TEMBREL_TEST_POSTGRES").simplified();
    pairs.replace(QLatin1Char(' '), QLatin1Char(';'));
    return QStringLiteral("Provider=PostgreSQL;") + pairs + extra;
}

// Sets an environment variable for the life of the object.
class EnvironmentValue
{
public:
    EnvironmentValue(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // A null array removes the variable, while an empty but non-null one goes to qputenv.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
    // Tells a variable that was absent from one that was set but empty, so that the destructor
    // puts back the right one of the two.
    bool m_had;
    QByteArray m_old;
};

// Cuts the command timeout to one second so that the locked case fails quickly. The timeout is set
// while the connection is closed, and both datasets are opened again after it because they depend
// on that connection.
void shortWait(TForm1 &form)
{
    form.ADOConnection1->Close();
    form.ADOConnection1->setCommandTimeout(1);
    form.ADOConnection1->Open();
    form.ADOQuery1->Open();
    form.DataSource1->DataSet()->Open();
}

} // namespace

// Lets the enum travel through QTest::addColumn and QFETCH. The macro specializes a Qt template,
// so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Situation)

class TestMessages : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    // Qt Test calls this after each data row, so no row inherits the state that the previous one
    // left in the SQL module.
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void engineErrorsInFrench_data()
    {
        using namespace expected;
        QTest::addColumn<bool>("server");
        QTest::addColumn<Situation>("situation");
        QTest::addColumn<QString>("before");  // the program's words before the reason; %1: the file
        QTest::addColumn<QString>("french");  // the reason
        QTest::addColumn<QString>("words");   // the engine's own, in brackets after it

        const QString open = QStringLiteral("Impossible d'ouvrir la base de données « %1 » : ");
        const QString refused = QStringLiteral("La base de données a refusé l'instruction : ");
        const QString connect = QStringLiteral("Impossible de se connecter au serveur PostgreSQL : ");
        // The expected SQLite sentences already end with the engine's bracket; this keeps what
        // precedes it, since the test adds the bracket itself. "X (SQLite : database is locked)"
        // gives "X".
        auto french = [](const QString &withWords) { return withWords.section(QStringLiteral(" (SQLite : "), 0, 0); };

        QTest::newRow("file: missing") << false << Situation::MissingFile << open << french(sqliteCannotOpen())
                                       << "unable to open database file";
        QTest::newRow("file: not a database") << false << Situation::NotADatabase << open
                                              << french(sqliteNotADatabase()) << "file is not a database";
        // The lead is empty here and in the matching server row: the message for a missing table
        // starts directly with its reason.
        QTest::newRow("file: no customer table") << false << Situation::NoTable << QString()
                                                 << frenchNoTable("customer") << "no such table: customer";
        QTest::newRow("file: locked by another program") << false << Situation::Locked << refused
                                                         << french(sqliteLocked()) << "database is locked";
        QTest::newRow("file: company taken meanwhile") << false << Situation::TakenCompany << refused
                                                       << frenchUnique("societe")
                                                       << "UNIQUE constraint failed: customer.societe";
        QTest::newRow("file: a name is required") << false << Situation::NameRequired << refused
                                                  << frenchNotNull("Nom") << "NOT NULL constraint failed: customer.Nom";
        QTest::newRow("file: disk full") << false << Situation::DiskFull << refused << french(sqliteFull())
                                         << "database or disk is full";
        QTest::newRow("file: read-only") << false << Situation::ReadOnly << refused << french(sqliteReadOnly())
                                         << "attempt to write a readonly database";

        // For the server rows the last column may be just a fragment of the engine's message,
        // because the test looks for it inside the bracket instead of comparing the whole text.
        QTest::newRow("server: no customer table") << true << Situation::NoTable << QString()
                                                   << frenchNoTable("customer") << "relation \"customer\" does not exist";
        QTest::newRow("server: company taken meanwhile") << true << Situation::TakenCompany << refused
                                                         << frenchUnique("societe")
                                                         << "duplicate key value violates unique constraint";
        QTest::newRow("server: a name is required") << true << Situation::NameRequired << refused
                                                    << frenchNotNull("Nom") << "violates not-null constraint";
        QTest::newRow("server: nobody there") << true << Situation::ServerRefuses << connect
                                              << frenchConnectionRefused() << "Connection refused";
        QTest::newRow("server: wrong password") << true << Situation::WrongPassword << connect << frenchWrongPassword()
                                                << "password authentication failed";
        QTest::newRow("server: no password") << true << Situation::NoPassword << connect << frenchNoPassword()
                                             << "fe_sendauth: no password supplied";
    }
    void engineErrorsInFrench()
    {
        QFETCH(bool, server);
        QFETCH(Situation, situation);
        QFETCH(QString, before);
        QFETCH(QString, french);
        QFETCH(QString, words);
        if (server != databasesOnServer())
            QSKIP(server ? "a case of the server" : "a case of the file");

        const QString text = shownFor(situation);
        // qFail() in shownFor() records a failure but does not leave this function; without this
        // return the checks below would run on a useless text.
        if (QTest::currentTestFailed())
            return;
        const QString engine = server ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
        // arg() is called only where there is a %1, since Qt warns about a string without a place
        // marker.
        const QString lead = before.contains(QLatin1String("%1")) ? before.arg(location) : before;
        // arg() binds to the last literal alone, so a percent sign in the path or in the reason is
        // left untouched.
        const QString start = lead + french + QStringLiteral(" (%1 : ").arg(engine);
        QVERIFY2(text.startsWith(start), qPrintable(text));
        QVERIFY2(text.mid(start.size()).contains(words), qPrintable(text));
        // It ends with the bracket: the error box adds no period after it.
        QVERIFY2(text.endsWith(QLatin1Char(')')), qPrintable(text));
        // SQLite's words are known in full, so here the whole text must match, with nothing extra
        // inside the bracket.
        if (!server)
            QCOMPARE(text, lead + french + QStringLiteral(" (SQLite : %1)").arg(words));
    }

private:
    QString location;

    // Brings the situation about as it happens to a user; gives the first box shown.
    QString shownFor(Situation situation)
    {
        // Declared before the form so that it also catches boxes raised while the form opens.
        // Locals are destroyed in reverse order, so the fault layer and the environment values
        // below likewise outlive the form.
        DialogRecorder dialogs;
        std::unique_ptr<FaultVfs> vfs;
        std::unique_ptr<EnvironmentValue> passfile, password;
        // The enum's number keeps file names apart, as all rows share one temporary directory.
        // This file is never created: MissingFile needs a path with nothing behind it.
        const QString unusedPath = dir.filePath(QStringLiteral("missing-%1.db").arg(int(situation)));
        location = QString();
        switch (situation) {
        case Situation::MissingFile:
            location = unusedPath;
            break;
        case Situation::NotADatabase: {
            location = dir.filePath(QStringLiteral("letter.db"));
            QFile f(location);
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(location));
            // The text must not be empty, because SQLite accepts a file of zero bytes as a new
            // database. 200 lines of 34 bytes make 6800, well past SQLite's 100-byte header. The
            // file is closed at the end of this block, before the form opens it.
            f.write(QByteArray("Cher client, voici votre facture.\n").repeated(200));
            break;
        }
        case Situation::NoTable:
            location = createEmptyDatabase(dir, QStringLiteral("empty-%1.db").arg(int(situation)));
            break;
        case Situation::ServerRefuses:
            // Port 1 of the local machine is expected to have no listener, so the connection is
            // refused at once.
            location = QStringLiteral("Provider=PostgreSQL;host=127.0.0.1;port=1;dbname=tembrel;user=tembrel");
            break;
        case Situation::WrongPassword:
        case Situation::NoPassword: {
            location = serverLocation();
            const QString file = dir.filePath(QStringLiteral("pgpass-%1").arg(int(situation)));
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(file));
            // The four stars match every host, port, database and user, so libpq picks up this
            // password. For NoPassword the file stays empty and libpq finds none.
            if (situation == Situation::WrongPassword)
                f.write("*:*:*:*:pas-le-bon\n");
            f.close();
            // On Unix libpq ignores a password file that group or others can read, which would
            // turn the wrong password into a missing one.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            passfile = std::make_unique<EnvironmentValue>("PGPASSFILE", QFile::encodeName(file));
            // The null value unsets PGPASSWORD, which libpq would otherwise prefer to the password
            // file.
            password = std::make_unique<EnvironmentValue>("PGPASSWORD", QByteArray());
            break;
        }
        default:
            location = createCustomerDatabase(dir, sampleCustomers(), QStringLiteral("customers-%1.db").arg(int(situation)));
            break;
        }
        // SQLite's ALTER TABLE has no SET NOT NULL as PostgreSQL does, so the table is rebuilt
        // under another name and renamed. SELECT * copies by position: the columns listed must
        // keep the order of the table that createCustomerDatabase() makes.
        if (situation == Situation::NameRequired) {
            if (databasesOnServer())
                execOnFile(location, QStringLiteral("ALTER TABLE customer ALTER COLUMN \"Nom\" SET NOT NULL"));
            else
                execOnFile(location, QStringLiteral(
                    "CREATE TABLE named (CustNo INTEGER PRIMARY KEY, \"Année\" INTEGER, Ville TEXT, "
                    "Nom TEXT NOT NULL, societe TEXT, Adresse TEXT, Addr2 TEXT, Zip TEXT);"
                    "INSERT INTO named SELECT * FROM customer; DROP TABLE customer; ALTER TABLE named RENAME TO customer"));
        }
        // Created before the form opens, so the sample customers must not already share a company,
        // or the index itself would be refused.
        if (situation == Situation::TakenCompany)
            execOnFile(location, QStringLiteral("CREATE UNIQUE INDEX customer_societe ON customer (societe)"));
        if (situation == Situation::DiskFull || situation == Situation::ReadOnly) {
            // In place before the form opens the file. For DiskFull, space runs out only later, so
            // that opening succeeds.
            vfs = std::make_unique<FaultVfs>(location);
            vfs->makeReadOnly(situation == Situation::ReadOnly);
        }

        TForm1 form(location);
        TmainFormulaire hidden;
        mainFormulaire = &hidden;
        form.show();
        // Situations that already fail on opening end here; those that need a write go on to the
        // record form.
        if (!dialogs.shown().isEmpty())
            return dialogs.texts().first();
        if (situation == Situation::Locked)
            shortWait(form);
        TmainFormulaire *record = startCustomer(QStringLiteral("Société Nouvelle"));
        if (!record) {
            QTest::qFail("no record form", __FILE__, __LINE__);
            return QString();
        }
        std::unique_ptr<SqliteShell> holder;
        // These troubles start only once the record is filled in, as if another program had
        // stepped in between typing and applying.
        switch (situation) {
        case Situation::Locked:
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // write, so the form's insert finds the database locked.
            holder = std::make_unique<SqliteShell>(location, QStringLiteral("BEGIN IMMEDIATE"));
            if (!holder->holdsLock())
                QTest::qFail("the shell holds no lock", __FILE__, __LINE__);
            break;
        case Situation::TakenCompany:
            // Number 100 must differ from the sample customers' and from the new record's, so that
            // the collision is on societe and not on the key.
            execOnFile(location, QStringLiteral("INSERT INTO customer (\"CustNo\", societe) VALUES (100, 'Société Nouvelle')"));
            break;
        case Situation::DiskFull:
            vfs->setFreeSpace(0);
            break;
        default:
            break;
        }
        const QStringList errors = apply(record, dialogs);
        if (holder)
            holder->release();
        // No error means the situation was not brought about, so the row must fail instead of
        // comparing an empty text.
        if (errors.isEmpty()) {
            QTest::qFail("the statement went in", __FILE__, __LINE__);
            return QString();
        }
        // The values typed stay, for another try.
        if (textOf(record, QStringLiteral("societe")) != QStringLiteral("Société Nouvelle"))
            QTest::qFail("the typed company was lost", __FILE__, __LINE__);
        return errors.first();
    }
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
