// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "sqlitekeystore.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace db {

// Brings one column's sort keys, kept in the program's own key store, up
// to date with the user's file, on a thread of its own with connections of
// its own: the file read-only, one slice of rows by rowid in each short
// read, so that another program's write waits for one slice at most; the
// keys are made and written outside any read of the file.
//
// The store keeps, for each slice of rowids, the digest of the keys it holds
// there. A pass asks SQLite for the digest of the file's rows in each slice
// (tembrel_rowsum, in the slice's short read) and reads the rows only of the
// slices whose digests differ, or that the store has none for; those are
// compared with the keys already stored for their rowids and only what
// differs is written, with the slice's new digest, in a transaction of
// their own. Work given up keeps the slices done, and the next build goes
// on from them (the file is marked as known again only once a whole pass
// saw no commit of another program).
class SortKeyBuild
{
public:
    struct Job {
        QString file;        // the user's file
        QString store;       // the key store
        QString table;
        QString column;
        QString keys;        // the keys' table in the store
        int timeoutMs = 0;   // for other programs' locks
    };

    explicit SortKeyBuild(Job job);
    ~SortKeyBuild(); // stops the work and waits for its thread
    SortKeyBuild(const SortKeyBuild &) = delete;
    SortKeyBuild &operator=(const SortKeyBuild &) = delete;

    // Waits at most ms for the work to end; true once it has.
    bool wait(int ms);
    // The keys agree with the file (or nearly: another program kept writing).
    bool succeeded() const { return m_ok; }
    // The work failed on a damaged key store.
    bool storeDamaged() const { return m_damaged; }
    // How far the pass is, 0 to 100.
    int percent() const { return m_percent; }
    // Ends the work at the next slice.
    void stop() { m_stopped = true; }

    static constexpr int sliceRows = 20000;

    // Called on the work's thread after each slice is read (its digest, or
    // its rows before their keys are made and written); stopped tells it the
    // work was given up. Tests slow or hold the work with it.
    using SliceHook = std::function<void(const std::atomic<bool> &stopped)>;
    static void setSliceHook(SliceHook hook);

private:
    void run();

    Job m_job;
    std::atomic<bool> m_stopped = false;
    std::atomic<bool> m_ok = false;
    std::atomic<bool> m_damaged = false;
    std::atomic<int> m_percent = 0;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace db
