// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"
#include "postgreskeyedplan.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace db {

class PostgresEnds;
class PostgresReaders;

// An array literal of the keys, each quoted so that any text goes through.
QByteArray postgresKeyArray(const std::vector<std::string> &keys);

// The keys of a keyed result in its order, listed on threads of their own
// in one read-only snapshot: the first rows, then every other key by COPY
// on one connection; meanwhile the count and the last rows on others
// sharing the snapshot (PostgresEnds). Every row's place is known once counted,
// before its key. Shared by the result and the threads, so that a result
// given up goes at once while its threads stop on their own.
class PostgresListing
{
public:
    // Starts the threads; the readers must outlive them (PostgresReaders::retire).
    PostgresListing(PostgresReaders *readers, const PostgresKeyedPlan &plan, int timeoutMs);
    ~PostgresListing();
    PostgresListing(const PostgresListing &) = delete;
    PostgresListing &operator=(const PostgresListing &) = delete;

    // What the result's thread asks; each takes the lock.
    // Rows whose place is known: every row once counted, else those listed.
    // Waits for wanted of them as KeyedResult::waitKeys does; complete tells
    // whether they are every row, known under the same lock: the listing
    // may end right after.
    qint64 waitPositions(qint64 wanted, int waitMs, bool &complete);
    // Whether the key of the row at index is listed, waiting for it when
    // wait is true; raises when the listing failed before it.
    bool waitListed(qint64 index, bool wait);
    // The listed keys of rows [index, index + count), stopping at the first
    // not listed and at the last rows.
    std::vector<std::string> keys(qint64 index, qint64 count);
    // The first rows and, once counted, the last ones (last first) and the
    // place of the first of them (-1 while unknown or without them).
    const PGresult *head();
    const PGresult *tail(qint64 &first);
    // A small result's rows, read whole in the snapshot once listed: the
    // result holding the row at index, which is row (-1: none), or null
    // when it was not read so.
    const PGresult *wholeRow(qint64 index, int &row);

    // Cancels what the server is doing for it; the threads then end soon.
    void stop();
    // The thread to join once stopped.
    std::thread takeThread() { return std::move(m_worker); }
    bool done();

private:
    template<typename Ready>
    void waitWithHook(std::unique_lock<std::mutex> &lock, Ready ready);
    qint64 positions() const { return m_count >= 0 ? m_count : qint64(m_ends.size()); }
    void listKeys();
    QString readList(PGconn *conn);
    QString readKeys(PGconn *conn, bool &whole, int settings);
    QString probeHead(PGconn *conn, QByteArray &headSql, int &settings, bool &whole);
    QString copyRest(PGconn *conn);
    void listEnds(const QByteArray &snapshot);
    void publishHead(pg::ResultHandle head);
    void publishEnds(pg::ResultHandle tail, qint64 count);
    // Gives how many keys are listed then.
    size_t publish(const std::string &bytes, const std::vector<size_t> &ends);
    QString readWhole(PGconn *conn);

    PostgresReaders *m_readers;
    const QByteArray m_headSql, m_tailSql, m_countSql, m_keysSql, m_rowsSql, m_lockSql;
    const std::optional<PostgresProbe> m_probe, m_tailProbe;
    const int m_keyColumn;
    const bool m_scanTail; // the last rows asked by a scan as well
    const int m_timeoutMs;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    pg::ResultHandle m_head; // the first rows, set once
    pg::ResultHandle m_tail; // the last rows, last first, set once
    std::unordered_set<std::string> m_headKeys; // worker only
    std::unordered_set<std::string> m_tailKeys; // set with m_tail
    std::string m_keyBytes;     // the listed keys one after the other, in the result's order
    std::vector<size_t> m_ends; // where each ends in m_keyBytes
    qint64 m_count = -1;        // every row, once counted
    qint64 m_tailFirst = -1;    // the place of the first of the last rows, once read
    pg::ResultHandle m_whole;   // a small result's other rows, set once
    std::vector<int> m_wholeRows; // the row of m_whole for each place from the first rows' end, -1: none
    bool m_done = false;
    bool m_stop = false;
    std::atomic<bool> m_stopping = false; // m_stop, for the worker's loop
    QString m_error;
    PGcancel *m_cancel = nullptr;     // while the listing's statement runs
    PostgresEnds *m_endsRead = nullptr; // while the count and last rows are read
    bool m_endsUnneeded = false;        // the first rows were the whole result, or the listing failed
    QElapsedTimer m_sinceKeys;        // since keys last came, while listing
    std::thread m_worker;             // last: starts once everything else is in place
};

// What setPostgresListingHook gives, called on the listing's thread.
void callPostgresListingHook(const QByteArray &keysSql, size_t listed);

} // namespace db
