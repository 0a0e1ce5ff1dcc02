// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Shared helpers for the suites: databases in a temporary folder, direct
// reads of the file, and a stand-in for the person answering dialogs.
class QProcess;

namespace testsupport {

// A customer table with the given rows: each row is CustNo, Année, Ville, Nom, societe, Adresse.
struct Customer {
    qint64 custNo;
    int annee;
    QString ville, nom, societe, adresse;
};
QList<Customer> sampleCustomers();
// n made-up customers numbered 1..n, enough to fill many pages of the file.
QList<Customer> manyCustomers(int n);

// Creates dir/name holding the customer table with these rows (the sample's schema, the record
// form's columns: customerschema.h).
// Gives the location to open: the file's path, or with TEMBREL_TEST_ENGINE=postgresql a
// connection string to a fresh schema on the test server (see serverdatabase.h).
QString createCustomerDatabase(const QTemporaryDir &dir, const QList<Customer> &rows,
                               const QString &name = QStringLiteral("customer.db"));
// The same table and rows in a server location made otherwise (serverdatabase.h).
void createCustomerTable(const QString &serverLocation, const QList<Customer> &rows);
// Always a file, whatever the engine of the run (to compare the engines).
QString createCustomerFile(const QTemporaryDir &dir, const QList<Customer> &rows,
                           const QString &name = QStringLiteral("customer.db"));
// Whether this run's databases are on a PostgreSQL server (TEMBREL_TEST_ENGINE=postgresql).
bool databasesOnServer();
// A database without tables, on the same engine as createCustomerDatabase.
QString createEmptyDatabase(const QTemporaryDir &dir, const QString &name = QStringLiteral("empty.db"));
// Creates the file dir/name, in WAL mode, with rows made-up customers,
// CustNo 1 to rows: names, towns and years repeat, in an order unlike the numbers'.
QString createLargeCustomerDatabase(const QTemporaryDir &dir, int rows,
                                    const QString &name = QStringLiteral("large.db"));
// Runs SQL on a database directly (a file path or a server location); fails the test on error.
void execOnFile(const QString &path, const QString &sql);
// A rule of the database that refuses every INSERT, UPDATE or DELETE (operation)
// on customer with this message, and its removal. On the file and the server alike.
void refuseOnCustomer(const QString &location, const QString &operation, const QString &message);
void stopRefusingOnCustomer(const QString &location, const QString &operation);
// The rows of a query on the database, each row's cells joined by '|', NULL as "NULL".
QStringList queryFile(const QString &path, const QString &sql);

// Writes bytes over the file's at offset, as a failing disk or a stray program does.
void overwriteFile(const QString &path, qint64 offset, const QByteArray &bytes);

// The file's bytes as a hash, to show that a failure left the file as it was.
QByteArray fileDigest(const QString &path);

// Another program on the same file: the sqlite3 shell, in a child process.
class SqliteShell
{
public:
    // Runs a script to its end; gives what the shell wrote on stderr (empty on success).
    static QString run(const QString &path, const QString &script);

    // A shell kept running with a transaction open ("BEGIN IMMEDIATE" or
    // "BEGIN EXCLUSIVE"), so it holds the file's lock until release().
    SqliteShell(const QString &path, const QString &begin);
    ~SqliteShell();
    bool holdsLock() const { return m_holding; }
    // Runs script inside the open transaction, then commits.
    void release(const QString &script = QString());

private:
    std::unique_ptr<QProcess> m_process;
    bool m_holding = false;
};

// Records every dialog the program shows and answers it: with the queued
// answers first, then with each box's default button.
class DialogRecorder
{
public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder &) = delete;
    DialogRecorder &operator=(const DialogRecorder &) = delete;

    // Queues an answer by button caption; "" stands for the close box (escape button).
    void answer(const QString &buttonCaption);
    // Runs while the box is "up", before it is answered (for checks of the window behind it).
    void onShow(std::function<void(const ui::DialogRequest &)> hook) { m_hook = std::move(hook); }

    const QList<ui::DialogRequest> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    QList<ui::DialogRequest> m_shown;
    QStringList m_answers;
    std::function<void(const ui::DialogRequest &)> m_hook;
};

} // namespace testsupport
