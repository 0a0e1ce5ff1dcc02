// Replays the fuzz target's seed corpus (and any inputs kept from fuzz runs)
// as an ordinary suite, so that every build checks them.

#include "composecheck.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void corpus_data()
    {
        QTest::addColumn<QString>("file");
        const QDir dir(QStringLiteral(TEMBREL_FUZZ_CORPUS));
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(names.size() >= 10, qPrintable(dir.path()));
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
    void corpus()
    {
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString error = composecheck::check(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void everyKindSeeded()
    {
        const composecheck::Counts &c = composecheck::counts();
        QVERIFY(c.values > 0);
        QVERIFY(c.inserts > 0);
        QVERIFY(c.updates > 0);
        QVERIFY(c.selects > 0);
        QVERIFY(c.likes > 0);
    }
};

QTEST_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
