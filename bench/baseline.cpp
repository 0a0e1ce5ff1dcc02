// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "baseline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace bench {

namespace {
// An empty variable counts as unset. The folder is created on each call, which does nothing once
// it exists, so callers can write into it straight away.
QString dataDir()
{
    const QByteArray env = qgetenv("TEMBREL_BENCH_DATA");
    const QString dir = env.isEmpty() ? QDir::current().filePath(QStringLiteral("bench-data")) : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}
} // namespace

QString sampleFile(long rows)
{
    const QString path = dataDir() + QStringLiteral("/customer-%1.db").arg(rows);
    // Existence is the sole test: a file already there is reused without a look at its contents,
    // so a change in what the sample tool writes shows only after the old files are deleted.
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "making %s...\n", qPrintable(path));
        const int rc = QProcess::execute(QStringLiteral(TEMBREL_SAMPLE_TOOL), {path, QString::number(rows)});
        // QProcess::execute gives a negative value when the tool cannot start or crashes, so this
        // test covers those cases as well as a failing exit code.
        if (rc != 0) {
            std::fprintf(stderr, "tembrel-sample failed\n");
            std::exit(1);
        }
    }
    return path;
}

QString scratchCopy(long rows)
{
    const QString path = dataDir() + QStringLiteral("/scratch-%1.db").arg(rows);
    // QFile::copy refuses to overwrite, so the old copy must go first. Its side files go too,
    // since SQLite would otherwise take a leftover -wal for the new copy's own.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile::copy(sampleFile(rows), path);
    return path;
}

sqlite3 *openRaw(const QString &path, const char *pragmas)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    if (pragmas)
        sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr);
    return db;
}

void closeRaw(sqlite3 *db)
{
    sqlite3_close_v2(db);
}

namespace {
// One row's cells as tagged bytes.
void encodeRow(sqlite3_stmt *stmt, int n, std::string &row)
{
    row.clear();
    for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: {
            // Numbers are stored as their 8 raw bytes in the machine's own order, so the encoding
            // suits comparison or storage within one process, not exchange.
            const sqlite3_int64 v = sqlite3_column_int64(stmt, c);
            row.push_back('i');
            row.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, c);
            row.push_back('f');
            row.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char *p = static_cast<const char *>(sqlite3_column_blob(stmt, c));
            const uint32_t bytes = uint32_t(sqlite3_column_bytes(stmt, c));
            // Text and blobs share one tag. The length before the bytes marks where the cell ends
            // whatever it contains: a 6-byte name takes 1 + 4 + 6 = 11 bytes.
            row.push_back('t');
            row.append(reinterpret_cast<const char *>(&bytes), sizeof bytes);
            row.append(p, bytes);
            break;
        }
        default:
            row.push_back('n');
            break;
        }
    }
}

// The sink gets a reference to one buffer that the next row overwrites, so it must copy what it
// wants to keep.
template<typename Sink>
long stepRows(sqlite3 *db, const std::string &sql, long limit, Sink sink)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    const int n = sqlite3_column_count(stmt);
    long count = 0;
    std::string row;
    // The limit is tested before stepping, so a limit of 40 never makes SQLite look for a 41st
    // row, and a limit of 0 steps not at all.
    while ((limit < 0 || count < limit) && sqlite3_step(stmt) == SQLITE_ROW) {
        encodeRow(stmt, n, row);
        sink(row);
        ++count;
    }
    sqlite3_finalize(stmt);
    return count;
}
} // namespace

long readRows(sqlite3 *db, const std::string &sql, long limit, std::vector<std::string> &snapshot)
{
    return stepRows(db, sql, limit, [&snapshot](const std::string &row) { snapshot.push_back(row); });
}

long readRows(sqlite3 *db, const std::string &sql, long limit, CompactSnapshot &snapshot)
{
    return stepRows(db, sql, limit, [&snapshot](const std::string &row) { snapshot.append(row); });
}

void CompactSnapshot::append(const std::string &row)
{
    char *place = nullptr;
    // An oversized row gets an allocation of its own and leaves the current block open for the
    // rows after it.
    if (row.size() > blockSize) {
        m_large.push_back(std::make_unique<char[]>(row.size()));
        place = m_large.back().get();
    } else {
        // m_used starts at blockSize, so the first non-empty row allocates a block before back()
        // is used. With 1,048,000 bytes used, a 600-byte row would pass 1,048,576 and opens a new
        // block, the last 576 bytes staying empty. Growing m_blocks moves only the owning
        // pointers, so places already recorded stay valid.
        if (m_used + row.size() > blockSize) {
            m_blocks.push_back(std::make_unique<char[]>(blockSize));
            m_used = 0;
        }
        place = m_blocks.back().get() + m_used;
        m_used += row.size();
    }
    std::memcpy(place, row.data(), row.size());
    m_places.push_back(place);
}

size_t CompactSnapshot::bytes() const
{
    // Counts what is reserved rather than filled: whole blocks, and the capacity of the place
    // list.
    return m_blocks.size() * blockSize + m_places.capacity() * sizeof(const char *);
}

long long countRows(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr);
    // Stays -1 when the statement yields no row, which tells that case from a count of 0.
    long long n = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// Takes its own copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives (2
// + 3) / 2 = 2.5. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Memory memoryNow()
{
    Memory m;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // simplified() turns the tabs and padding into single spaces, so the name, colon included,
        // is parts[0] and the number parts[1].
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            m.rss = parts[1].toLong();
        else if (parts[0] == "RssAnon:")
            m.anon = parts[1].toLong();
        else if (parts[0] == "VmHWM:")
            m.peak = parts[1].toLong();
    }
    return m;
}

MemorySpan compactSnapshotMemory(const QString &file)
{
    MemorySpan span;
    // Read before the connection opens, so the span includes SQLite's own memory as well as the
    // snapshot's.
    span.start = memoryNow();
    sqlite3 *raw = openRaw(file);
    CompactSnapshot snapshot;
    readRows(raw, "SELECT * FROM customer order by CustNo", -1, snapshot);
    // Must come before closeRaw, while the connection still holds its page cache.
    span.end = memoryNow();
    closeRaw(raw);
    return span;
}

} // namespace bench
