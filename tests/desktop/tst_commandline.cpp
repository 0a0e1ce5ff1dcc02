// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The two programs started from a shell: --help and --version, the sample
// generator's rows and the paths it takes for files.

#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace testsupport;

namespace {
struct Run {
    int exitCode = -1;
    bool finished = false;
    QString out, err;
};

Run run(const QString &program, const QStringList &args, const QString &workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    Run r;
    // A program that took the option for a file would wait on its error boxes.
    r.finished = p.waitForFinished(60000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every customer as the file holds it, one line each, in the order of the numbers.
QByteArray rowsDigest(const QString &file)
{
    const QStringList rows = queryFile(file, QStringLiteral("SELECT * FROM customer ORDER BY CustNo"));
    return QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        const QString tembrel = QStringLiteral(TEMBREL_PROGRAM);
        const QString sample = QStringLiteral(TEMBREL_SAMPLE_TOOL);
        const QString version = QStringLiteral(TEMBREL_VERSION);
        QTest::newRow("Tembrel --help") << tembrel << "--help" << "Utilisation :";
        QTest::newRow("Tembrel -h") << tembrel << "-h" << "[base]";
        QTest::newRow("Tembrel --version") << tembrel << "--version" << "Tembrel " + version + "\n";
        QTest::newRow("Tembrel -v") << tembrel << "-v" << "Tembrel " + version + "\n";
        QTest::newRow("tembrel-sample --help") << sample << "--help" << "FILE|CONNECTION-STRING [ROWS]";
        QTest::newRow("tembrel-sample -h") << sample << "-h" << "FILE|CONNECTION-STRING [ROWS]";
        QTest::newRow("tembrel-sample --version") << sample << "--version" << "tembrel-sample " + version + "\n";
    }
    // Answered on standard output with exit code 0; nothing is opened or written.
    void helpAndVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const Run r = run(program, {option}, dir.path());
        QVERIFY2(r.finished, "still running: the option was taken for a database");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
        if (expected.endsWith(QLatin1Char('\n')))
            QCOMPARE(r.out, expected);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // The same seed gives the same customers whichever compiler built the generator.
    void sampleRowsAreFixed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sample.db"));
        const Run r = run(QStringLiteral(TEMBREL_SAMPLE_TOOL), {file, QStringLiteral("1000")}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(queryFile(file, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"1000"});
        QCOMPARE(queryFile(file, QStringLiteral("SELECT * FROM customer WHERE CustNo = 1")),
                 QStringList{"1|1959|Le Havre|Laurent|SA Transports Laurent|22 rue Jean-Jaurès|NULL|15337|France|"
                             "05 27 44 94 68|Jérôme Laurent"});
        QCOMPARE(rowsDigest(file), QByteArray("10046e0351d30da3ee75c8367f12afc97417aacd682fbc31c339859df4cd1544"));
    }

    // The file's table and indexes as the first samples had them, text and all
    // (files made before and after are alike), in WAL mode.
    void sampleSchemaIsFixed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sample.db"));
        QCOMPARE(run(QStringLiteral(TEMBREL_SAMPLE_TOOL), {file, QStringLiteral("3")}, dir.path()).exitCode, 0);
        QCOMPARE(queryFile(file, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name LIKE 'customer%' "
                                                "ORDER BY type DESC, name")),
                 (QStringList{"table|customer|CREATE TABLE customer (\n"
                              "    CustNo    INTEGER PRIMARY KEY,\n"
                              "    \"Année\"   INTEGER,\n"
                              "    Ville     TEXT COLLATE NOCASE,\n"
                              "    Nom       TEXT COLLATE NOCASE,\n"
                              "    societe   TEXT COLLATE NOCASE,\n"
                              "    Adresse   TEXT COLLATE NOCASE,\n"
                              "    Addr2     TEXT COLLATE NOCASE,\n"
                              "    Zip       TEXT,\n"
                              "    Pays      TEXT COLLATE NOCASE,\n"
                              "    Telephone TEXT,\n"
                              "    Contact   TEXT COLLATE NOCASE\n"
                              ")",
                              "index|customer_annee|CREATE INDEX customer_annee ON customer (\"Année\")",
                              "index|customer_nom|CREATE INDEX customer_nom ON customer (Nom)",
                              "index|customer_ville|CREATE INDEX customer_ville ON customer (Ville)"}));
        QCOMPARE(queryFile(file, QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    }

    // A folder named "Provider=..." is a folder: the file is written there.
    void sampleFileUnderProviderFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("Provider=SQLite") << "Provider=SQLite";
        QTest::newRow("Provider=PostgreSQL;host=x") << "Provider=PostgreSQL;host=x";
        QTest::newRow("lower case") << "provider=";
    }
    void sampleFileUnderProviderFolder()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(folder));
        const QString file = dir.filePath(folder + QStringLiteral("/customer.db"));
        const Run r = run(QStringLiteral(TEMBREL_SAMPLE_TOOL), {file, QStringLiteral("12")}, dir.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(queryFile(file, QStringLiteral("SELECT count(*) FROM customer")), QStringList{"12"});
    }

    // Only PostgreSQL is a server: another provider is refused, and nothing is written.
    void sampleRefusesOtherProviders()
    {
        QTemporaryDir dir;
        const Run r = run(QStringLiteral(TEMBREL_SAMPLE_TOOL),
                          {QStringLiteral("Provider=SQLite;Data Source=x.db"), QStringLiteral("5")}, dir.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QLatin1String("only Provider=PostgreSQL names a server")), qPrintable(r.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
