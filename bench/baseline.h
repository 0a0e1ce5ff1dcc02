// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

// What the measures are compared with: the SQLite C API alone, and the
// sample files they run on.

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace bench {

// The sample database with this many customers, made once by tembrel-sample
// in $TEMBREL_BENCH_DATA (default: bench-data in the working folder).
QString sampleFile(long rows);
// A copy of the sample file that tests may change; made again on each call.
QString scratchCopy(long rows);

// A raw connection, opened read-only, with optional PRAGMA text run first.
sqlite3 *openRaw(const QString &path, const char *pragmas = nullptr);
void closeRaw(sqlite3 *db);

// The C API loop: prepare, step up to limit rows (all when negative), copy
// every cell into a compact snapshot (one string of tagged cell bytes per
// row), finalize. Gives the rows read.
long readRows(sqlite3 *db, const std::string &sql, long limit, std::vector<std::string> &snapshot);

// The same encoded rows kept as compactly as a snapshot can be: one after
// the other in blocks of 1 MiB (a row never split, none grown by copying),
// with each row's place.
class CompactSnapshot
{
public:
    void append(const std::string &row);
    size_t rows() const { return m_places.size(); }
    size_t bytes() const;

private:
    static constexpr size_t blockSize = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_large; // rows longer than a block
    size_t m_used = blockSize;
    std::vector<const char *> m_places;
};
long readRows(sqlite3 *db, const std::string &sql, long limit, CompactSnapshot &snapshot);
long long countRows(sqlite3 *db, const std::string &sql);

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double median(std::vector<double> values);

// Resident memory of this process from /proc/self/status, in kB.
struct Memory {
    long rss = 0;     // VmRSS
    long anon = 0;    // RssAnon: heap and other private memory
    long peak = 0;    // VmHWM
};
Memory memoryNow();

// The memory of this process before and after stepping the whole table of
// the file into a compact snapshot (the snapshot still held at the end).
struct MemorySpan {
    Memory start, end;
};
MemorySpan compactSnapshotMemory(const QString &file);

} // namespace bench
