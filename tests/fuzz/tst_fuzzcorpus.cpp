// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Replays the fuzz target's seed corpus (and any inputs kept from fuzz runs)
// as an ordinary suite, so that every build checks them.

#include "composecheck.h"
#include "db/adoconnection.h"
#include "serverdatabase.h"
#include "servercheck.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Gives one row per corpus file, named after it, so that a failure tells which input caused it.
void corpusFiles()
{
    QTest::addColumn<QString>("file");
    const QDir dir(QStringLiteral(TEMBREL_FUZZ_CORPUS));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    // A wrong or nearly empty folder fails here, instead of leaving the suite with next to nothing
    // to replay.
    QVERIFY2(names.size() >= 10, qPrintable(dir.path()));
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

// An unreadable file and an empty one both give an empty array; the callers fail on either.
QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Replays the corpus through composecheck and, where a server is configured, through servercheck
// as well. Qt Test runs the slots in the order they are declared, and everyKindSeeded depends on
// that: it reads counts that corpus() has built up in the same process.
class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void corpus_data() { corpusFiles(); }
    void corpus()
    {
        QFETCH(QString, file);
        const QByteArray bytes = contents(file);
        QVERIFY(!bytes.isEmpty());
        const QString error = composecheck::check(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The same inputs through the server engine, on a database that reads
    // backslashes in literals as escapes (standard_conforming_strings off).
    void corpusOnServer_data()
    {
        if (!testsupport::server::enabled())
            QSKIP("needs TEMBREL_TEST_ENGINE=postgresql and TEMBREL_TEST_POSTGRES");
        corpusFiles();
    }
    void corpusOnServer()
    {
        QFETCH(QString, file);
        // The first row creates the database and later rows share it, as servercheck resets the
        // rows it uses. If creation fails, m_server stays empty and the next row tries again.
        if (!m_server) {
            QString error;
            const QString location = testsupport::server::createDatabaseWith({QStringLiteral("standard_conforming_strings = off")}, &error);
            QVERIFY2(!location.isEmpty(), qPrintable(error));
            testsupport::createCustomerTable(location, {});
            m_server = std::make_unique<TADOConnection>();
            m_server->setConnectionString(location);
        }
        const QByteArray bytes = contents(file);
        QVERIFY(!bytes.isEmpty());
        const QString error = servercheck::check(*m_server, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanupTestCase() { m_server.reset(); }
    // Without this a corpus that had lost, say, its LIKE inputs would still pass. It fails when
    // run alone, because the counts are then zero.
    void everyKindSeeded()
    {
        const composecheck::Counts &c = composecheck::counts();
        QVERIFY(c.values > 0);
        QVERIFY(c.inserts > 0);
        QVERIFY(c.updates > 0);
        QVERIFY(c.selects > 0);
        QVERIFY(c.likes > 0);
    }

private:
    std::unique_ptr<TADOConnection> m_server;
};

QTEST_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
