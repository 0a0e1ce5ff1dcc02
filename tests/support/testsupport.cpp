// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "testsupport.h"

#include "customerschema.h"
#include "serverdatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>
#include <sqlite3.h>

namespace testsupport {

namespace {
// Builds the customer databases the suites work on, reads and changes them directly, and plays the
// other program and the person at the dialogs. Creating a database chooses the engine with
// server::enabled(), while execOnFile and queryFile choose it per call from the location string,
// so the same calls serve a file path and a server location. On a file each call opens its own
// SQLite connection and closes it on return, so no transaction outlives the call. SqliteShell
// holds a lock from a separate process until it is released or destroyed, and DialogRecorder
// answers dialogs for as long as it lives.
struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

// A missing file is created. A failure to open ends the whole test program, so callers use the
// handle without checking it. SQLite reads the content later: a damaged file passes here and fails
// at its first statement.
Db openFile(const QString &path)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    // Waits up to 5 seconds for a lock held by the program or a SqliteShell, where SQLite would
    // otherwise report it busy at once.
    sqlite3_busy_timeout(raw, 5000);
    return Db(raw);
}

// Doubles each quote inside and adds the outer ones: d'Artagnan becomes 'd''Artagnan'.
QString sqlString(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
} // namespace

QList<Customer> sampleCustomers()
{
    // The numbers come as 3, 1, 7, 2, 5, so insertion order differs from key order, and 4 and 6
    // are free. Paris occurs twice, and several values carry accents or apostrophes.
    return {
        {3, 1987, QStringLiteral("Lyon"), QStringLiteral("Durand"), QStringLiteral("SARL Durand"), QStringLiteral("3 rue Neuve")},
        {1, 1990, QStringLiteral("Paris"), QStringLiteral("Dupont"), QStringLiteral("Boulangerie Dupont"), QStringLiteral("1 rue de la Paix")},
        {7, 2001, QStringLiteral("Saint-Étienne"), QStringLiteral("Émilie"), QStringLiteral("Atelier Émilie"), QStringLiteral("7 place de l'Église")},
        {2, 1975, QStringLiteral("Marseille"), QStringLiteral("d'Artagnan"), QStringLiteral("Mousquetaires SA"), QStringLiteral("2 quai d'Orsay")},
        {5, 1999, QStringLiteral("Paris"), QStringLiteral("Martin"), QStringLiteral("Martin & fils"), QStringLiteral("5 avenue Foch")},
    };
}

QList<Customer> manyCustomers(int n)
{
    static const QStringList towns = {QStringLiteral("Paris"), QStringLiteral("Lyon"), QStringLiteral("Nîmes"),
                                      QStringLiteral("Brest"), QStringLiteral("Évreux")};
    QList<Customer> rows;
    for (int i = 1; i <= n; ++i) {
        // Everything derives from i, so each run gives the same rows: 1 is 1951 in Lyon, 70 wraps
        // round to 1950 in Paris. An n of 0 gives an empty list.
        rows.append({i, 1950 + i % 70, towns.at(i % towns.size()), QStringLiteral("Client %1").arg(i),
                     QStringLiteral("Société n°%1").arg(i), QStringLiteral("%1 rue de l'Exemple").arg(i)});
    }
    return rows;
}

namespace {
QString customerInserts(const QList<Customer> &rows)
{
    QString sql;
    for (const Customer &c : rows) {
        // The four texts go into one arg() call, which fills their places in a single pass, so a
        // value containing something like %5 stays as it is.
        sql += QStringLiteral("INSERT INTO customer (\"CustNo\", \"Année\", \"Ville\", \"Nom\", \"societe\", "
                              "\"Adresse\") VALUES (%1, %2, %3, %4, %5, %6);")
                   .arg(c.custNo)
                   .arg(c.annee)
                   .arg(sqlString(c.ville), sqlString(c.nom), sqlString(c.societe), sqlString(c.adresse));
    }
    return sql;
}
} // namespace

QString createCustomerDatabase(const QTemporaryDir &dir, const QList<Customer> &rows, const QString &name)
{
    if (!server::enabled())
        return createCustomerFile(dir, rows, name);
    // The server's types and names are the file's, in customerschema.h; the
    // collation folds every letter (as the file's LIKE does) and sorts by
    // code point (as NOCASE does).
    const QString location = server::createDatabase();
    // On the server dir and name play no part: the schema is new, so the table cannot meet an
    // older one.
    createCustomerTable(location, rows);
    return location;
}

void createCustomerTable(const QString &location, const QList<Customer> &rows)
{
    using namespace customerschema;
    const std::string table = serverTable(Columns::RecordForm, server::textCollation(location).toStdString());
    // The table statement must come first, as the inserts need it. A failure marks the test failed
    // but does not stop it: the caller still gets control back.
    const QString error = server::exec(location, QString::fromStdString(table + ";" + serverNextKey) + customerInserts(rows));
    if (!error.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("SQL failed on the server: ") + error), __FILE__, __LINE__);
}

QString createCustomerFile(const QTemporaryDir &dir, const QList<Customer> &rows, const QString &name)
{
    const QString path = dir.filePath(name);
    // One transaction for the table and its rows avoids a disk sync per insert. If a statement
    // fails, COMMIT is not reached and closing the connection rolls everything back.
    execOnFile(path,
               QStringLiteral("BEGIN; ")
                   + QString::fromStdString(customerschema::fileTable(customerschema::Columns::RecordForm))
                   + QStringLiteral(";") + customerInserts(rows) + QStringLiteral("COMMIT;"));
    return path;
}

bool databasesOnServer()
{
    return server::enabled();
}

QString createEmptyDatabase(const QTemporaryDir &dir, const QString &name)
{
    if (server::enabled())
        return server::createDatabase();
    const QString path = dir.filePath(name);
    // user_version lives in the database header, so writing it gives the new file content without
    // adding a table.
    execOnFile(path, QStringLiteral("PRAGMA user_version = 0"));
    return path;
}

QString createLargeCustomerDatabase(const QTemporaryDir &dir, int rows, const QString &name)
{
    const QString path = createCustomerFile(dir, {}, name);
    execOnFile(path, QStringLiteral(
        "PRAGMA journal_mode=WAL;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO customer (CustNo, \"Année\", Ville, Nom, societe, Adresse) "
        "SELECT i, 1950 + (i * 37) % 76, "
        "CASE i % 5 WHEN 0 THEN 'Paris' WHEN 1 THEN 'Marseille' WHEN 2 THEN 'Lyon' WHEN 3 THEN 'Nantes' ELSE 'Lille' END, "
        "CASE (i * 31) % 4 WHEN 0 THEN 'Dupont' WHEN 1 THEN 'durand' WHEN 2 THEN 'Martin' ELSE 'Bernard' END "
        "|| ' ' || ((i * 7919) % 5000), 'Société ' || i, i || ' rue Neuve' FROM n;"
        "CREATE INDEX customer_nom ON customer (Nom); CREATE INDEX customer_ville ON customer (Ville);")
                               .arg(rows));
    return path;
}

void execOnFile(const QString &path, const QString &sql)
{
    if (server::isLocation(path)) {
        const QString error = server::exec(path, sql);
        if (!error.isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("SQL failed on the server: ") + error), __FILE__, __LINE__);
        return;
    }
    Db db = openFile(path);
    char *error = nullptr;
    // sqlite3_exec stops at the first failing statement; those before it stay in effect unless the
    // script opened a transaction.
    if (sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        // SQLite allocated the message, so it is freed here, after the copy above has been taken.
        sqlite3_free(error);
        QTest::qFail(qPrintable(QStringLiteral("SQL failed on file: ") + message), __FILE__, __LINE__);
    }
}

void refuseOnCustomer(const QString &location, const QString &operation, const QString &message)
{
    // INSERT gives refuse_insert, so each operation has its own trigger and several can be refused
    // at once.
    const QString name = QStringLiteral("refuse_") + operation.toLower();
    if (server::isLocation(location)) {
        // The message is passed as the argument of a bare '%' format, so a percent sign in it is
        // not read as a placeholder. The trigger fires per row: an UPDATE or DELETE that matches
        // no row goes through.
        execOnFile(location, QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                            "BEGIN RAISE EXCEPTION '%', %3; END $$;"
                                            "CREATE TRIGGER %1 BEFORE %2 ON customer FOR EACH ROW EXECUTE FUNCTION %1();")
                                 .arg(name, operation, sqlString(message)));
    } else {
        // ABORT undoes the refused statement only and leaves the program's transaction open.
        execOnFile(location, QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON customer BEGIN SELECT RAISE(ABORT, %3); END")
                                 .arg(name, operation, sqlString(message)));
    }
}

void stopRefusingOnCustomer(const QString &location, const QString &operation)
{
    const QString name = QStringLiteral("refuse_") + operation.toLower();
    // On the server the trigger goes first, because the function cannot be dropped while a trigger
    // depends on it. The name is rebuilt as in refuseOnCustomer, so the operation must be the same
    // one.
    execOnFile(location, server::isLocation(location)
                             ? QStringLiteral("DROP TRIGGER %1 ON customer; DROP FUNCTION %1();").arg(name)
                             : QStringLiteral("DROP TRIGGER %1").arg(name));
}

QStringList queryFile(const QString &path, const QString &sql)
{
    if (server::isLocation(path)) {
        QString error;
        const QStringList rows = server::query(path, sql, &error);
        if (!error.isEmpty())
            QTest::qFail(qPrintable(QStringLiteral("SQL failed on the server: ") + error), __FILE__, __LINE__);
        return rows;
    }
    Db db = openFile(path);
    sqlite3_stmt *stmt = nullptr;
    QStringList rows;
    // Only the first statement of sql is compiled and run, unlike in execOnFile.
    if (sqlite3_prepare_v2(db.get(), sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        QTest::qFail(sqlite3_errmsg(db.get()), __FILE__, __LINE__);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // The type is asked first because the text of a NULL is a null pointer, which would
            // come out like an empty cell.
            cells << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                          ? QStringLiteral("NULL")
                          : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    // Must come before db closes on return: sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(stmt);
    return rows;
}

void overwriteFile(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    // ReadWrite keeps the bytes around the patch; WriteOnly alone would empty the file first.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

// An unreadable file gives an empty array, which differs from every real digest: even an empty
// file hashes to 64 hex digits.
QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

QString SqliteShell::run(const QString &path, const QString &script)
{
    QProcess shell;
    // With -bail the shell ends at the first error, so later statements do not run on a half-done
    // script.
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
    if (!shell.waitForStarted())
        return QStringLiteral("sqlite3 did not start");
    shell.write(QStringLiteral(".timeout 10000\n").toUtf8() + script.toUtf8() + "\n.quit\n");
    shell.closeWriteChannel();
    // On this return the QProcess destructor kills the shell, so a stuck one does not live on.
    if (!shell.waitForFinished(60000))
        return QStringLiteral("sqlite3 did not finish");
    QString error = QString::fromUtf8(shell.readAllStandardError());
    // The exit code serves only when the shell failed without writing a message.
    if (error.isEmpty() && shell.exitCode() != 0)
        error = QStringLiteral("sqlite3 exit code %1").arg(shell.exitCode());
    return error;
}

SqliteShell::SqliteShell(const QString &path, const QString &begin) : m_process(std::make_unique<QProcess>())
{
    m_process->start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
    // m_holding stays false here, so a test has to ask holdsLock() before relying on the lock.
    if (!m_process->waitForStarted())
        return;
    // The word comes back only once the lock is held.
    m_process->write(".timeout 10000\n" + begin.toUtf8() + ";\nSELECT 'held';\n");
    QByteArray out;
    // The word may arrive in pieces, so output is collected. The shell waits 10 seconds at most
    // for the lock, less than the 20 here; a refused begin then ends it through -bail, and the
    // loop stops without the word.
    while (!out.contains("held") && m_process->waitForReadyRead(20000))
        out += m_process->readAllStandardOutput();
    m_holding = out.contains("held");
}

SqliteShell::~SqliteShell()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits until the process is gone, and its lock with it. The transaction was not
        // committed, so its changes are lost.
        m_process->waitForFinished();
    }
}

void SqliteShell::release(const QString &script)
{
    // The script must close its last statement with a semicolon, or COMMIT would be read as part
    // of it. If a statement fails, -bail ends the shell before COMMIT and the changes are rolled
    // back.
    m_process->write(script.toUtf8() + "\nCOMMIT;\n.quit\n");
    m_process->closeWriteChannel();
    m_process->waitForFinished(20000);
    m_holding = false;
}

DialogRecorder::DialogRecorder()
{
    ui::setDialogResponder([this](const ui::DialogRequest &r) {
        m_shown << r;
        // The hook runs after the box is recorded and before an answer is taken, so it can still
        // queue the answer to this very box.
        if (m_hook)
            m_hook(r);
        if (m_answers.isEmpty())
            return r.defaultButton;
        const QString a = m_answers.takeFirst();
        if (a.isEmpty())
            return r.escapeButton;
        // Answers go back as an index into the box's buttons. A caption that matches none exactly
        // ends the test program rather than letting a wrong button be pressed.
        const int i = int(r.buttons.indexOf(a));
        if (i < 0)
            qFatal("dialog has no button %s", qPrintable(a));
        return i;
    });
}

DialogRecorder::~DialogRecorder()
{
    // The responder holds a pointer to this object, so it must not outlive it.
    ui::setDialogResponder({});
}

void DialogRecorder::answer(const QString &buttonCaption)
{
    m_answers << buttonCaption;
}

QStringList DialogRecorder::texts() const
{
    QStringList t;
    for (const auto &r : m_shown)
        t << r.text;
    return t;
}

} // namespace testsupport
