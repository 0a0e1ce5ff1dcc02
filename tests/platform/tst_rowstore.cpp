// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// Encoded rows give back exactly the values put in, of every kind and size.

#include "db/rowstore.h"

#include <QTest>
#include <limits>

// Checks RowStore from two sides: single values pass through a small store, then large batches
// fill, clear and refill one store. Both tests append a Row, keep the Ref it returns, and read
// back with row(), which is given the number of columns, or with value() for a single column.
// Registering Variant as a metatype lets the data table carry it as a column.
Q_DECLARE_METATYPE(Variant)

class TestRowStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::newRow("empty") << Variant();
        QTest::newRow("null") << Variant::null();
        QTest::newRow("short int") << Variant::shortInt(-1);
        QTest::newRow("integer") << Variant(1990);
        QTest::newRow("negative integer") << Variant(-42);
        QTest::newRow("int64 max") << Variant(std::numeric_limits<int64_t>::max());
        QTest::newRow("int64 min") << Variant(std::numeric_limits<int64_t>::min());
        QTest::newRow("zero") << Variant(int64_t(0));
        QTest::newRow("double") << Variant(-1234.5);
        QTest::newRow("tiny double") << Variant(std::numeric_limits<double>::denorm_min());
        QTest::newRow("empty text") << Variant(QString());
        QTest::newRow("accents") << Variant(QStringLiteral("Saint-Étienne, L'Haÿ-les-Roses"));
        QTest::newRow("outside the BMP") << Variant(QStringLiteral("🦊 d'Artagnan"));
        // The explicit length keeps the embedded NUL and the b after it; without it the text would
        // stop at a.
        QTest::newRow("text with NUL") << Variant(QString::fromUtf8("a\0b", 3));
        QTest::newRow("blob") << Variant::blob(QByteArray("\x00\xff\x80 ", 4));
        QTest::newRow("long text") << Variant(QString(70000, QChar(u'é')));
    }
    void roundTrip()
    {
        QFETCH(Variant, value);
        RowStore store;
        // The tested value sits between other data: a wrong length would spoil the text after it,
        // and the earlier row, read last, shows that its Ref survives a later append.
        const RowStore::Ref before = store.append(Row{Variant(1), Variant::null()});
        const RowStore::Ref ref = store.append(Row{Variant(7), value, Variant(QStringLiteral("après"))});
        const Row back = store.row(ref, 3);
        QCOMPARE(back.size(), size_t(3));
        QCOMPARE(back[1].type(), value.type());
        QVERIFY(back[1] == value);
        QCOMPARE(back[1].toString(), value.toString());
        QCOMPARE(store.value(ref, 2).toString(), QStringLiteral("après"));
        QCOMPARE(store.value(before, 0).toInt(), 1);
        QVERIFY(store.value(before, 1).isNull());
    }

    // Rows fill many chunks, one row larger than a chunk among them; a
    // cleared store's memory serves the next rows.
    void manyRows()
    {
        RowStore store;
        for (int round = 0; round < 2; ++round) {
            std::vector<RowStore::Ref> refs;
            for (int i = 0; i < 50000; ++i) {
                const QString text = i == 777 ? QString(3 * 1024 * 1024, QChar(u'x')) : QStringLiteral("Nom %1").arg(i);
                // The widening cast comes first because the product outgrows 32 bits: 49999 *
                // 1000003 is 49999149997.
                refs.push_back(store.append(Row{Variant(int64_t(i) * 1000003), Variant(text), Variant(i * 0.5)}));
            }
            for (int i = 0; i < 50000; i += 97) {
                const Row r = store.row(refs[size_t(i)], 3);
                QCOMPARE(r[0].toInt64(), int64_t(i) * 1000003);
                QCOMPARE(r[2].toDouble(), i * 0.5);
            }
            // The stride of 97 misses both rows checked here: it samples 776 but not 777, and ends
            // at 49955, short of 49999.
            QCOMPARE(store.value(refs[777], 1).toString().size(), 3 * 1024 * 1024);
            QCOMPARE(store.value(refs[49999], 1).toString(), QStringLiteral("Nom 49999"));
            const size_t held = store.capacity();
            QVERIFY(held > 3 * 1024 * 1024);
            store.clear();
            QVERIFY(store.capacity() > 0);
            QVERIFY(store.capacity() <= held);
        }
        // A cleared store still holds memory; releaseSpare is called until it returns false, after
        // which the capacity must be zero.
        while (store.releaseSpare(8)) {
        }
        QCOMPARE(store.capacity(), size_t(0));
    }
};

QTEST_MAIN(TestRowStore)
#include "tst_rowstore.moc"
