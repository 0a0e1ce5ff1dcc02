// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "testsupport.h"

#include <QObject>
#include <QTemporaryDir>

namespace testsupport {

// Closes every connection and query the program holds and starts its
// registry afresh, as a new run of the program would have it.
void closeProgramConnections();

// The base of the suites whose every test opens the customer table: before
// each test a fresh database with the fixture's rows (a file, or a schema of
// its own on the server with TEMBREL_TEST_ENGINE=postgresql), after it the
// program's connections closed and the file removed, so that no test sees
// what another left. A suite with an init() of its own calls
// createDatabase() from it; a suite whose tests make their own databases
// passes noDatabase and gets only the closing.
class DatabaseFixture : public QObject
{
    Q_OBJECT
protected:
    struct NoDatabase {};
    static constexpr NoDatabase noDatabase{};

    explicit DatabaseFixture(QList<Customer> rows = sampleCustomers());
    explicit DatabaseFixture(NoDatabase);

    void createDatabase();

    QTemporaryDir dir;
    // The database of the running test: a file's path or a server location.
    QString path;

protected Q_SLOTS:
    void init();
    void cleanup();

private:
    QList<Customer> m_rows;
    bool m_makesDatabase = true;
};

// The base of the suites that run only with their databases on a server:
// skipped whole without one, the program's connections closed after each
// test. Their tests make the databases they need.
class ServerFixture : public QObject
{
    Q_OBJECT
protected Q_SLOTS:
    void initTestCase();
    void cleanup();
};

} // namespace testsupport
