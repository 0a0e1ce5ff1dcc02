// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

typedef struct pg_conn PGconn;

// The PostgreSQL side of the test helpers. A run goes to the server when
// TEMBREL_TEST_ENGINE is "postgresql"; TEMBREL_TEST_POSTGRES then names the
// server in libpq's form ("host=127.0.0.1 port=5433 dbname=tembrel user=me"),
// the password coming from PGPASSFILE, ~/.pgpass or PGPASSWORD.
namespace testsupport::server {

bool enabled();
// A fresh, empty schema of its own; gives the program's connection string for it.
QString createDatabase();
// A database of its own whose sessions start with these settings ("name = value",
// set with ALTER DATABASE), or a login role of its own that starts them so (ALTER
// ROLE) in a fresh schema it owns. Both go at the end of the run. Empty, with the
// server's reason in error, when the server does not allow it.
QString createDatabaseWith(const QStringList &settings, QString *error);
QString createRoleWith(const QStringList &settings, QString *error);
// The server's collation that folds every letter and sorts by code point
// ("C.utf8" where the system has it), else "C".
QString textCollation(const QString &location);
// Whether a location is a connection string to the server rather than a file.
bool isLocation(const QString &location);
// Runs SQL (several statements allowed); gives the server's message, empty on success.
// Unquoted names are matched to the tables and columns there without regard to
// case, as the program's engine does (and as the file does).
QString exec(const QString &location, const QString &sql);
// The rows of a query, each row's cells joined by '|', NULL as "NULL"; error set on failure.
QStringList query(const QString &location, const QString &sql, QString *error);

// Another session on a location, kept open: its transactions hold their
// locks while the program works.
class Session
{
public:
    explicit Session(const QString &location);
    // Runs SQL; gives the server's message, empty on success.
    QString exec(const QString &sql);

private:
    struct Closer {
        void operator()(PGconn *conn) const;
    };
    std::unique_ptr<PGconn, Closer> m_conn;
    QString m_error;
};

} // namespace testsupport::server
