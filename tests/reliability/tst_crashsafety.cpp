// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace testsupport;

// The program killed (SIGKILL) at random moments while it adds customers
// through the record form and the navigator: the file stays sound and
// every insert it reported as done is there.
namespace {

struct Report {
    QList<qint64> formRows; // "form N"
    int navRows = 0;        // "nav"
    QStringList refusals;
    bool ready = false;
};

Report parse(const QByteArray &out)
{
    Report r;
    for (const QByteArray &line : out.split('\n')) {
        if (line == "ready")
            r.ready = true;
        else if (line.startsWith("form "))
            r.formRows << line.mid(5).toLongLong();
        else if (line == "nav")
            ++r.navRows;
        else if (line.startsWith("refused"))
            r.refusals << QString::fromUtf8(line);
    }
    return r;
}

QSet<qint64> formRowsIn(const QString &path)
{
    QSet<qint64> rows;
    for (const QString &n : queryFile(path, QStringLiteral("SELECT CustNo FROM customer WHERE societe LIKE 'K %'")))
        rows << n.toLongLong();
    return rows;
}

int blankRowsIn(const QString &path)
{
    return queryFile(path, QStringLiteral("SELECT count(*) FROM customer WHERE societe IS NULL AND Nom IS NULL")).value(0).toInt();
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWhileAdding()
    {
        const int kills = 300;
        // A bound on the time too, so a slow machine ends the loop early rather than the suite timing out.
        QDeadlineTimer deadline(std::chrono::seconds(200));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("kill moments from seed %u", seed);

        QTemporaryDir dir;
        const QString path = createCustomerDatabase(dir, sampleCustomers());
        QSet<qint64> formRows; // in the file after the last kill
        int blankRows = 0, reportedForm = 0, reportedNav = 0, done = 0, journalsLeft = 0, midStream = 0, cutShort = 0;
        for (; done < kills && !deadline.hasExpired(); ++done) {
            QProcess child;
            child.start(QStringLiteral(CUSTOMER_WRITER), {path, QStringLiteral("K"), QStringLiteral("0"), QStringLiteral("both")});
            QVERIFY(child.waitForStarted());
            // Every other kill once the window is up, so that a loaded machine,
            // slow to start the child, still kills some in the middle of its inserts.
            QByteArray early;
            if (done % 2 == 1) {
                while (!early.contains("ready\n") && child.waitForReadyRead(10000))
                    early += child.readAllStandardOutput();
            }
            QThread::msleep(random.bounded(150));
            child.kill();
            QVERIFY(child.waitForFinished());
            const Report r = parse(early + child.readAllStandardOutput());
            QVERIFY2(r.refusals.isEmpty(), qPrintable(r.refusals.join(QLatin1Char('\n'))));
            if (r.ready && (!r.formRows.isEmpty() || r.navRows > 0))
                ++midStream;
            if (QFile::exists(path + QStringLiteral("-journal")))
                ++journalsLeft; // a write cut short: the next opening rolls it back

            QCOMPARE(queryFile(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
            const QSet<qint64> now = formRowsIn(path);
            const int blank = blankRowsIn(path);
            const QSet<qint64> reported(r.formRows.begin(), r.formRows.end());
            QVERIFY2(now.contains(formRows), qPrintable(QStringLiteral("kill %1: a row went missing").arg(done)));
            QVERIFY2(now.contains(reported), qPrintable(QStringLiteral("kill %1: a reported row is not there").arg(done)));
            QVERIFY2(blank >= blankRows + r.navRows, qPrintable(QStringLiteral("kill %1: a reported blank row is not there").arg(done)));
            // Besides the reported ones, at most the one insert under way when the kill came.
            const qsizetype unreported = (now - formRows - reported).size() + (blank - blankRows - r.navRows);
            QVERIFY2(unreported <= 1, qPrintable(QStringLiteral("kill %1: %2 rows nobody added").arg(done).arg(unreported)));
            cutShort += int(unreported);
            formRows = now;
            blankRows = blank;
            reportedForm += int(reported.size());
            reportedNav += r.navRows;
        }
        qInfo("%d kills (%d in the middle of a stream of inserts); %d record-form and %d navigator inserts reported "
              "done, all there; %d more were in before the program could report them; %d journals of "
              "cut-short writes rolled back",
              done, midStream, reportedForm, reportedNav, cutShort, journalsLeft);
        QVERIFY(done >= 20);
        QVERIFY(midStream > 0);
    }
};

QTEST_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
