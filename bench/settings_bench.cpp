// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The measures behind the sample's schema and the connection's settings:
// each runs the C API loop with the choice made ("chosen") and without it
// ("other"); a ratio below 1 favours the choice.

#include "baseline.h"
#include "customerschema.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace bench;

namespace {

// The sample with its text columns in binary collation, or without its
// indexes: what the schema would be without the choices made.
QString variant(long rows, const char *name, const char *tableSql, const char *indexSql)
{
    const QString path = sampleFile(rows).replace(QLatin1String("customer-"), QLatin1String("variant-%1-").arg(QLatin1String(name)));
    if (QFile::exists(path))
        return path;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // The sample is only read: every statement names main, and it is detached
    // before the journal mode changes (a pragma without a schema sets it on
    // every attached file). The variant itself is a file of the bench's.
    QByteArray sample = QFile::encodeName(sampleFile(rows));
    sample.replace('\'', "''");
    const QByteArray sql = QByteArray("PRAGMA main.journal_mode=OFF; ATTACH '") + sample
        + "' AS s; BEGIN; " + tableSql + "; INSERT INTO main.customer SELECT * FROM s.customer; " + indexSql
        + "; COMMIT; DETACH s; ANALYZE main; PRAGMA main.journal_mode=WAL;";
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
        std::fprintf(stderr, "variant %s: %s\n", name, error);
    sqlite3_close(db);
    return path;
}

// The sample's table with its text columns in binary collation, and its indexes.
const std::string binaryTable =
    customerschema::fileTable(customerschema::Columns::Sample, customerschema::TextOrder::Binary, "main.customer");
const std::string sampleIndexes = customerschema::fileIndexes("main.");

struct Choice {
    const char *name;
    long limit;        // rows read: the first screen (30) or all (-1)
    const char *sql;
    const char *chosenPragmas;
    const char *otherPragmas;
    const char *otherFile; // "" for the sample itself
};

const Choice choices[] = {
    {"nommap_WholeRead_NomDesc", -1, "SELECT * FROM customer order by Nom DESC", "PRAGMA mmap_size=0", "PRAGMA mmap_size=1073741824", ""},
    {"nommap_WholeRead_CustNo", -1, "SELECT * FROM customer order by CustNo", "PRAGMA mmap_size=0", "PRAGMA mmap_size=1073741824", ""},
    {"nommap_FirstScreen_VilleContient", 30, "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville", "PRAGMA mmap_size=0", "PRAGMA mmap_size=1073741824", ""},
    {"nocache64M_WholeRead_NomDesc", -1, "SELECT * FROM customer order by Nom DESC", nullptr, "PRAGMA cache_size=-65536", ""},
    {"threads4_FirstScreen_unindexedOrder", 30, "SELECT * FROM customer order by Zip", "PRAGMA threads=4", "PRAGMA threads=0", ""},
    {"nocase_FirstScreen_NomCommencePar", 30, "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom", nullptr, nullptr, "binary"},
    {"nocase_Count_NomCommencePar", -1, "SELECT * FROM customer WHERE Nom LIKE 'Du%' order by Nom", nullptr, nullptr, "binary"},
    {"index_FirstScreen_NomDesc", 30, "SELECT * FROM customer order by Nom DESC", nullptr, nullptr, "noindex"},
    {"index_FirstScreen_VilleContient", 30, "SELECT * FROM customer WHERE Ville LIKE '%ar%' order by Ville", nullptr, nullptr, "noindex"},
};

void setting(benchmark::State &state, long rows, Choice c)
{
    const QString chosenFile = sampleFile(rows);
    QString otherFile = chosenFile;
    if (QByteArray(c.otherFile) == "binary")
        otherFile = variant(rows, "binary", binaryTable.c_str(), sampleIndexes.c_str());
    else if (QByteArray(c.otherFile) == "noindex")
        otherFile = variant(rows, "noindex", binaryTable.c_str(), "SELECT 1");
    sqlite3 *chosen = openRaw(chosenFile, c.chosenPragmas);
    sqlite3 *other = openRaw(otherFile, c.otherPragmas);
    std::vector<double> a, b;
    for (auto _ : state) {
        std::vector<std::string> snapshot;
        auto t = Clock::now();
        readRows(chosen, c.sql, c.limit, snapshot);
        const double ms = msSince(t);
        a.push_back(ms);
        snapshot = {};
        t = Clock::now();
        readRows(other, c.sql, c.limit, snapshot);
        b.push_back(msSince(t));
        state.SetIterationTime(ms / 1000);
    }
    closeRaw(chosen);
    closeRaw(other);
    state.counters["chosen_ms"] = median(a);
    state.counters["other_ms"] = median(b);
    state.counters["ratio"] = median(b) > 0 ? median(a) / median(b) : 0;
}

// One customer added as the program adds it (its own transaction), with or
// without emptying the WAL afterwards; gives the milliseconds per write.
double writes(sqlite3 *db, int count, bool emptyLog)
{
    const auto t = Clock::now();
    for (int i = 0; i < count; ++i) {
        sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO customer (Nom, societe, Adresse) "
                         "VALUES ('Client', 'Société exemple', '1 rue Haute'); COMMIT;", nullptr, nullptr, nullptr);
        if (emptyLog)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    return msSince(t) / count;
}

// The WAL emptied after each write (so that a backup put in the file's
// place never reads the last write's pages): its cost on each write.
void walEmptiedAfterWrite(benchmark::State &state, long rows)
{
    const QString path = scratchCopy(rows);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<double> a, b;
    for (auto _ : state) {
        const double chosen = writes(db, 50, true);
        a.push_back(chosen);
        b.push_back(writes(db, 50, false));
        state.SetIterationTime(chosen / 1000);
    }
    sqlite3_close(db);
    state.counters["chosen_ms"] = median(a);
    state.counters["other_ms"] = median(b);
    state.counters["ratio"] = median(b) > 0 ? median(a) / median(b) : 0;
}

} // namespace

void registerSettingsBenchmarks(const std::vector<long> &sizes)
{
    for (long rows : sizes) {
        for (const Choice &c : choices)
            benchmark::RegisterBenchmark((std::string("Setting/") + c.name + "/" + std::to_string(rows)).c_str(),
                                         setting, rows, c)
                ->UseManualTime()->Iterations(rows >= 1000000 ? 3 : 7)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Setting/walEmptiedAfterWrite/" + std::to_string(rows)).c_str(),
                                     walEmptiedAfterWrite, rows)
            ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    }
}
