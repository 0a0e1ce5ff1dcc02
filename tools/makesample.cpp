// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// tembrel-sample: writes a customer database of N plausible French
// customers, the same rows for the same N on every machine.
//
//   tembrel-sample FILE [ROWS]                 (ROWS defaults to 1000)
//   tembrel-sample "Provider=PostgreSQL;host=...;dbname=..." [ROWS]
//   tembrel-sample --help | --version
//
// It never overwrites: an existing FILE, or a customer table already on the
// server, is an error. The file is built under a temporary name and renamed
// into place, so a half-written one never shows; on a server, one transaction.

#include "customerschema.h"
#include "sampleserver.h"

#include "db/adoconnection.h"
#include "db/exceptions.h"
#include "db/sqlite/sqlitehandles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Runs one or more statements and reports the first failure on standard error. SQLite allocates
// the message, so it has to be released with sqlite3_free.
bool run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "tembrel-sample: %s\n", error ? error : "unknown error");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// Creates the table, its rows and its indexes in a new, empty database. With the journal off a
// failed fill can't be rolled back, so on false the caller must throw the file away.
bool fill(sqlite3 *db, long rows)
{
    using namespace customerschema;
    // The eleven placeholders match the sample's eleven columns, and the bind numbers below follow
    // columnList's order. A column added to the schema needs a placeholder and a bind here.
    const std::string insertSql = "INSERT INTO customer (" + columnList(Columns::Sample) + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)";
    if (!run(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") || !run(db, fileTable(Columns::Sample).c_str())
        || !run(db, "BEGIN"))
        return false;
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db, insertSql.c_str(), -1, &raw, nullptr);
    db::StatementHandle insert(raw);
    SampleRows sample;
    for (long i = 1; i <= rows; ++i) {
        const SampleRow r = sample.row(i);
        sqlite3_bind_int64(insert.get(), 1, r.custNo);
        sqlite3_bind_int(insert.get(), 2, r.annee);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds
        // because r lives until the end of this turn of the loop, after the step and the reset.
        sqlite3_bind_text(insert.get(), 3, r.ville.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 4, r.nom.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 5, r.societe.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 6, r.adresse.c_str(), -1, SQLITE_STATIC);
        // sqlite3_reset keeps the bindings, so the null has to be bound explicitly. Otherwise the
        // previous row's building would still be bound, through a pointer to a string that is
        // gone.
        if (r.addr2.empty())
            sqlite3_bind_null(insert.get(), 7);
        else
            sqlite3_bind_text(insert.get(), 7, r.addr2.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 8, r.zip.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 9, samplePays, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 10, r.telephone.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 11, r.contact.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            std::fprintf(stderr, "tembrel-sample: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(insert.get());
    }
    insert.reset();
    // Building the indexes after the rows saves updating them at each insert. WAL has to wait for
    // the COMMIT, as the mode can't be entered inside a transaction; it is recorded in the file,
    // so later connections find it on.
    return run(db, fileIndexes().c_str()) && run(db, "COMMIT") && run(db, "ANALYZE; PRAGMA journal_mode=WAL;");
}

} // namespace

// Picks a server or a file from the first argument. A file is built beside its final name, then
// renamed. Exit codes here are 2 for wrong arguments and 1 for a file that exists or can't be
// written; a server's is whatever writeServerSample returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TEMBREL_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a customer database of ROWS plausible French customers (1000 by default), the same rows for "
        "the same ROWS on every machine, to a new FILE or to a PostgreSQL server. It never overwrites."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("target"),
                                 QStringLiteral("A new database file, or \"Provider=PostgreSQL;host=...;dbname=...\"."),
                                 QStringLiteral("FILE|CONNECTION-STRING"));
    parser.addPositionalArgument(QStringLiteral("rows"), QStringLiteral("How many customers, 0 or more."),
                                 QStringLiteral("[ROWS]"));
    parser.process(app); // --help and --version answer on standard output and end here
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tembrel-sample FILE|CONNECTION-STRING [ROWS]\n");
        return 2;
    }
    const QString location = args.at(0);
    const std::filesystem::path target = QFile::encodeName(location).toStdString();
    bool ok = true;
    // ok stays true when ROWS is left out. Text such as "12x" sets it to false, while 0 is
    // accepted and gives an empty table with its indexes.
    const long rows = args.size() == 2 ? args.at(1).toLong(&ok) : 1000;
    if (!ok || rows < 0) {
        std::fprintf(stderr, "tembrel-sample: ROWS must be a whole number, 0 or more\n");
        return 2;
    }
    // A path is a file's, even with a folder named "Provider=..." on it.
    if (!QFileInfo::exists(location) && isConnectionString(location)) {
        // One that does not parse is reported by the server's side, secrets masked.
        QString provider = QStringLiteral("PostgreSQL");
        // The provider starts as PostgreSQL so that a string that fails to parse, or names no
        // provider, still goes to writeServerSample.
        try {
            for (const auto &[key, value] : parseConnectionString(location)) {
                if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0)
                    provider = value;
            }
        } catch (const Exception &) {
        }
        if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "tembrel-sample: only Provider=PostgreSQL names a server, not \"%s\"; give a "
                                 "file's path for a database file\n",
                         qPrintable(provider));
            return 2;
        }
        return writeServerSample(location, rows);
    }
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        std::fprintf(stderr, "tembrel-sample: %s exists already; it is left as it is\n", target.c_str());
        return 1;
    }
    // A bare file name such as "clients.db" has no parent and needs no folder. A folder that could
    // not be created shows up below, when SQLite fails to open the file.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::path partial = target;
    // "clients.db" is built as "clients.db.partial" in the same folder, so the rename stays within
    // one file system. A file left by an interrupted run is removed first, since CREATE TABLE
    // would fail on its existing table.
    partial += ".partial";
    std::filesystem::remove(partial, ec);
    {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open(partial.c_str(), &raw);
        // SQLite usually gives a handle even when opening fails, and it must be closed all the
        // same. It is also where the error message is read from, so the handle is released after
        // the printing and before the file is removed.
        db::DatabaseHandle db(raw);
        if (rc != SQLITE_OK || !fill(db.get(), rows)) {
            if (rc != SQLITE_OK)
                std::fprintf(stderr, "tembrel-sample: %s: %s\n", partial.c_str(), sqlite3_errmsg(db.get()));
            db.reset();
            std::filesystem::remove(partial, ec);
            return 1;
        }
    }
    // The database's scope has ended by now, so the rename acts on a file this program no longer
    // uses. rename sets ec afresh, so an error left by the calls above doesn't count here.
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::fprintf(stderr, "tembrel-sample: %s: %s\n", target.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("%s: %ld customers\n", target.c_str(), rows);
    return 0;
}
