// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "databasefixture.h"

#include "ADOSqlExecute.h"

#include <QFile>
#include <QTest>

namespace testsupport {

void closeProgramConnections()
{
    FinalizeADOSqlExecute();
    InitializeADOSqlExecute();
}

DatabaseFixture::DatabaseFixture(QList<Customer> rows) : m_rows(std::move(rows)) {}

// m_rows stays empty and init() makes nothing, unless the suite calls createDatabase() itself.
DatabaseFixture::DatabaseFixture(NoDatabase) : m_makesDatabase(false) {}

void DatabaseFixture::createDatabase()
{
    path = createCustomerDatabase(dir, m_rows);
}

void DatabaseFixture::init()
{
    if (m_makesDatabase)
        createDatabase();
}

void DatabaseFixture::cleanup()
{
    // Connections go first: some platforms refuse to delete a file that is still open.
    closeProgramConnections();
    // A server's schema goes at the end of the run.
    if (!path.isEmpty() && !databasesOnServer())
        QFile::remove(path);
    // With path empty, a later test that makes no database has nothing to remove here.
    path.clear();
}

void ServerFixture::initTestCase()
{
    // Skipping in initTestCase() makes QTest skip every test of the suite.
    if (!databasesOnServer())
        QSKIP("needs TEMBREL_TEST_ENGINE=postgresql and TEMBREL_TEST_POSTGRES");
}

void ServerFixture::cleanup()
{
    closeProgramConnections();
}

} // namespace testsupport
