// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeyedresult.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "db/lockwait.h"
#include "sqlitecells.h"
#include "sqlitefile.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace db {

namespace {

// A result of at most this many rows is read whole by the worker, in the
// read transaction that lists its keys.
constexpr size_t smallResult = 10000;
// A large result's last rows, listed in the same read as its first ones
// when its order can be turned round: Ctrl+End need not wait for the rest.
constexpr int tailRows = 128;

std::mutex hookMutex;
KeyListingHook listingHook;

KeyListingHook currentListingHook()
{
    std::lock_guard lock(hookMutex);
    return listingHook;
}

QString errorText(sqlite3 *db)
{
    return sqliteMessage(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

QString reordered()
{
    return QStringLiteral("Les lignes ne sont plus dans l'ordre où elles ont été montrées : ouvrez la requête à nouveau");
}

class SqliteKeyedResult : public KeyedResult
{
public:
    explicit SqliteKeyedResult(SqliteKeyedParts parts)
        : m_keysDb(std::move(parts.keys)), m_keyStmt(std::move(parts.keyStmt)),
          m_withoutKeysSql(std::move(parts.withoutKeys)), m_whole(std::move(parts.whole)),
          m_lookupDb(std::move(parts.lookup)), m_lookup(std::move(parts.lookupStmt)),
          m_tailStmt(std::move(parts.tailStmt)), m_placesStmt(std::move(parts.placesStmt)),
          m_countFirst(parts.countFirst), m_columns(std::move(parts.columns)), m_giveBack(std::move(parts.giveBack)),
          m_released(std::move(parts.released)), m_countSql(std::move(parts.countSql)), m_state(std::move(parts.state)),
          m_snapshot(parts.snapshot), m_timeoutMs(parts.timeoutMs), m_lookupLocks(parts.timeoutMs),
          m_held(parts.snapshot == KeyedSnapshot::Held)
    {
        // Another program's lock: the worker says it waits, the caller's
        // thread shows it and lets the user give up; a row read waits the
        // way every statement of the window's thread does.
        sqlite3_busy_handler(m_keysDb.get(), &SqliteKeyedResult::keysBusy, this);
        if (m_lookupDb)
            m_lookupLocks.install(m_lookupDb.get());
        m_worker = std::thread([this] { listKeys(); });
    }

    ~SqliteKeyedResult() override
    {
        if (m_window.owns_lock())
            m_window.unlock();
        stopWorker();
        m_worker.join();
        m_keyStmt.reset();
        m_withoutKeys.reset();
        m_whole.reset();
        m_lookup.reset();
        m_tailStmt.reset();
        m_placesStmt.reset();
        const bool held = m_held;
        sqlite3_busy_timeout(m_keysDb.get(), m_timeoutMs); // as the pool lends them
        m_giveBack(std::move(m_keysDb));
        if (m_lookupDb) {
            sqlite3_busy_timeout(m_lookupDb.get(), m_timeoutMs);
            m_giveBack(std::move(m_lookupDb));
        }
        if (held && m_released)
            m_released();
    }

    int columnCount() const override { return int(m_columns.size()); }
    ColumnInfo column(int i) const override { return m_columns[size_t(i)]; }

    qint64 waitKeys(qint64 wanted, int waitMs) override
    {
        std::unique_lock lock(m_mutex);
        // Every place counted is as good as every key listed: the last ones are known.
        auto ready = [&] { return m_done || m_places >= 0 || known() >= wanted; };
        if (waitMs >= 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        } else {
            std::optional<LockWaitScope> waiting;
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(10), ready)) {
                if (!m_lockedSince.isValid())
                    continue;
                LockWait *hook = lockWait();
                if (!hook)
                    continue;
                if (!waiting)
                    waiting.emplace();
                const int elapsed = int(m_lockedSince.elapsed());
                lock.unlock();
                const bool goOn = hook->pause(elapsed, m_timeoutMs);
                lock.lock();
                if (!goOn) {
                    lock.unlock();
                    stopWorker();
                    abandonWait();
                }
            }
            if (waiting) {
                if (m_done && !m_error.isEmpty() && known() < wanted)
                    waiting->failed();
                // The hook may hand the time to the windows: not under the lock.
                lock.unlock();
                waiting.reset();
                lock.lock();
            }
        }
        // Keys listed before a failure are still good: it counts only once
        // a wait needs keys past it.
        if (m_done && !m_error.isEmpty() && known() < wanted)
            throw EOleException(m_error);
        m_complete = (m_done && m_error.isEmpty()) || m_places >= 0;
        return known();
    }

    bool complete() const override { return m_complete; }
    bool keepsSmallResult() const override { return true; }

    bool holdsSnapshot() const override
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    void letGo() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_held || !m_listed)
                return; // the worker lets a small result's snapshot go itself
            m_held = false;
        }
        std::lock_guard reading(m_lookupMutex);
        sqlite3_exec(m_keysDb.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (m_released)
            m_released();
    }

    // While the snapshot is held, count(*) answers from the same rows the
    // keys are listed from, long before the last of them is.
    qint64 countRows() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_done && m_error.isEmpty())
                return qint64(m_keys.size());
            if (m_places >= 0)
                return m_places;
            if (!m_held || m_countSql.isEmpty())
                return -1;
        }
        ++m_rowsWanted;
        std::lock_guard reading(m_lookupMutex);
        --m_rowsWanted;
        const QByteArray sql = m_countSql.toUtf8();
        sqlite3_stmt *raw = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(m_keysDb.get(), sql.constData(), int(sql.size()), &raw, nullptr) == SQLITE_OK
            && sqlite3_step(raw) == SQLITE_ROW)
            n = sqlite3_column_int64(raw, 0);
        sqlite3_finalize(raw);
        return n;
    }

    Read readRow(qint64 index, RowBuilder &row, bool wait) override
    {
        sqlite3_int64 key;
        bool held;
        {
            std::unique_lock lock(m_mutex);
            if (index >= qint64(m_keys.size()) && m_places >= 0 && index >= m_places - qint64(m_tail.size())) {
                key = m_tail[size_t(m_places - 1 - index)];
            } else {
                // A place counted before its key is listed: the listing is on its way there.
                if (index >= qint64(m_keys.size()) && !wait)
                    return Read::Busy;
                if (index >= qint64(m_keys.size()) && m_window.owns_lock())
                    m_window.unlock(); // the worker may need the connection to get there
                m_changed.wait(lock, [&] { return m_done || index < qint64(m_keys.size()); });
                if (index >= qint64(m_keys.size())) {
                    if (!m_error.isEmpty())
                        throw EOleException(m_error);
                    return Read::Gone;
                }
                key = m_keys[size_t(index)];
            }
            if (size_t(index) + 1 < m_wholeEnds.size() && m_wholeEnds[size_t(index) + 1] > m_wholeEnds[size_t(index)]) {
                const size_t from = m_wholeEnds[size_t(index)];
                row.addEncoded(std::string_view(m_wholeRows).substr(from, m_wholeEnds[size_t(index) + 1] - from));
                return Read::Found;
            }
            held = m_held;
        }
        if (held && !wait && m_counting && !m_window.owns_lock())
            return Read::Busy;
        // The keys' connection, while it holds the snapshot, is shared with
        // the worker, which steps aside for a window of rows at a time (one
        // hand-over per row made the first screen twice as slow); its
        // transaction ends only between two windows.
        std::unique_lock<std::mutex> perRow(m_lookupMutex, std::defer_lock);
        // Once a window has it, the rest of the window keeps it, even if the
        // snapshot ended meanwhile (a small result, read whole).
        std::unique_lock<std::mutex> &reading = held || m_window.owns_lock() ? m_window : perRow;
        if (!reading.owns_lock()) {
            ++m_rowsWanted;
            reading.lock();
            --m_rowsWanted;
        }
        sqlite3 *db = lookupDb();
        // The rows of one window share a read transaction: one lock taken
        // and one look at the file's header instead of one per row.
        if (!held && !m_reading)
            m_reading = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *s = m_lookup.get();
        sqlite3_bind_int64(s, 1, key);
        const bool ownWait = m_lookupDb != nullptr;
        if (!wait && ownWait)
            sqlite3_busy_handler(db, nullptr, nullptr);
        const int rc = sqlite3_step(s);
        if (!wait && ownWait) {
            m_lookupLocks.install(db);
            if ((rc & 0xff) == SQLITE_BUSY) {
                sqlite3_reset(s);
                return Read::Busy;
            }
        }
        try {
            if (ownWait)
                m_lookupLocks.settle(db);
        } catch (...) {
            sqlite3_reset(s);
            throw;
        }
        if (rc == SQLITE_ROW)
            sqliteReadCells(s, row);
        const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
        if (failed)
            m_state->note(db, sqlite3_extended_errcode(db));
        const QString failure = failed ? errorText(db) : QString();
        sqlite3_reset(s);
        if (!failure.isEmpty())
            throw EOleException(failure);
        return rc == SQLITE_ROW ? Read::Found : Read::Gone;
    }

    // Nothing stays held between windows: a writer waits for one window at most.
    void readsDone() override
    {
        if (m_reading) { // the caller's thread alone sets it
            std::unique_lock<std::mutex> reading(m_lookupMutex, std::defer_lock);
            if (!m_window.owns_lock())
                reading.lock();
            if (!sqlite3_get_autocommit(lookupDb()))
                sqlite3_exec(lookupDb(), "COMMIT", nullptr, nullptr, nullptr);
            m_reading = false;
        }
        if (m_window.owns_lock())
            m_window.unlock(); // a held snapshot's own transaction goes on
    }

private:
    sqlite3 *lookupDb() const { return m_lookupDb ? m_lookupDb.get() : m_keysDb.get(); }

    void stopWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        sqlite3_interrupt(m_keysDb.get());
    }

    // On the worker thread, while another program holds the file.
    static int keysBusy(void *self, int count)
    {
        auto *r = static_cast<SqliteKeyedResult *>(self);
        std::unique_lock lock(r->m_mutex);
        if (count == 0)
            r->m_lockedSince.start();
        if (r->m_stop || r->m_lockedSince.elapsed() >= r->m_timeoutMs) {
            r->m_lockedSince.invalidate();
            return 0;
        }
        lock.unlock();
        sqlite3_sleep(10);
        return 1;
    }

    // On the worker thread: every key in one read transaction, so the list
    // is the result as it was at its start. Published in batches.
    void listKeys()
    {
        sqlite3 *db = m_keysDb.get();
        const KeyListingHook hook = currentListingHook();
        std::vector<sqlite3_int64> batch;
        batch.reserve(1024);
        QString error;
        auto publish = [&] {
            std::lock_guard lock(m_mutex);
            m_lockedSince.invalidate();
            m_keys.insert(m_keys.end(), batch.begin(), batch.end());
            batch.clear();
            m_changed.notify_all();
            return !m_stop;
        };
        if (m_snapshot == KeyedSnapshot::None && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            m_state->note(db, sqlite3_extended_errcode(db));
            error = errorText(db);
        } else {
            sqlite3_stmt *stmt = m_keyStmt.get();
            size_t again = 0; // keys published before the listing started again
            // On a connection the rows share, the worker holds it a batch
            // at a time and lets a window of rows go first: two threads
            // stepping on one connection each wait for the other at every call.
            // Between two windows it lists a few hundred keys, so that a
            // window read after another keeps the listing going.
            std::unique_lock<std::mutex> stepping(m_lookupMutex, std::defer_lock);
            const bool shared = !m_lookupDb;
            int steps = 0; // since the connection was last taken
            for (;;) {
                if (shared && !stepping.owns_lock()) {
                    stepping.lock();
                    steps = 0;
                } else if (shared && steps >= 256 && m_rowsWanted.load(std::memory_order_relaxed) > 0) {
                    stepping.unlock();
                    while (m_rowsWanted.load() > 0)
                        std::this_thread::yield(); // until the window has the connection
                    stepping.lock();
                    steps = 0;
                }
                ++steps;
                const int rc = sqlite3_step(stmt);
                if (rc != SQLITE_ROW && stepping.owns_lock())
                    stepping.unlock();
                if (rc == SQLITE_ROW && again > 0) {
                    // In the same order: the keys already shown must come again first.
                    std::lock_guard lock(m_mutex);
                    if (m_keys[m_keys.size() - again--] != sqlite3_column_int64(stmt, 0)) {
                        error = reordered();
                        break;
                    }
                    continue;
                }
                if (rc == SQLITE_ROW) {
                    batch.push_back(sqlite3_column_int64(stmt, 0));
                    // Small batches first, so the first screen need not wait.
                    if (batch.size() >= (m_published < 4096 ? 128u : 1024u)) {
                        if (stepping.owns_lock())
                            stepping.unlock();
                        m_published += batch.size();
                        if (!publish())
                            break;
                        if (m_placesStmt && m_places < 0 && (m_published > smallResult || m_countFirst))
                            listTail(hook);
                        if (hook)
                            hook(sqlite3_sql(m_keyStmt.get()), m_published);
                    }
                    continue;
                }
                if (rc != SQLITE_DONE) {
                    // The key store's damage, not the file's: the same rows
                    // listed again in the same snapshot, sorted without it.
                    // Compiled only then: a healthy store costs nothing.
                    if (m_state->note(db, sqlite3_extended_errcode(db)) == sqlitefile::Damage::KeyStore
                        && !m_withoutKeysSql.isEmpty() && !m_withoutKeys
                        && (m_withoutKeys = compileSqlite(db, m_withoutKeysSql))) {
                        sqlite3_reset(stmt);
                        stmt = m_withoutKeys.get();
                        batch.clear();
                        again = m_published;
                        continue;
                    }
                    error = errorText(db);
                } else if (again > 0) {
                    error = reordered();
                }
                break;
            }
            if (stepping.owns_lock())
                stepping.unlock();
            sqlite3_reset(stmt);
            const bool small = error.isEmpty() && m_published + batch.size() <= smallResult;
            if (small) {
                publishDone(batch, error);
                readWhole();
            }
            // A held snapshot stays for the rows of a large result, until let go.
            bool keep = false;
            {
                std::lock_guard lock(m_mutex);
                keep = m_held && !small && error.isEmpty() && !m_stop;
                m_held = keep;
                m_listed = true;
            }
            if (!keep) {
                std::lock_guard reading(m_lookupMutex);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
        }
        if (!m_done)
            publishDone(batch, error);
    }

    // On the worker thread, in the keys' read transaction: the last keys by
    // the order turned round, and how many there are. Without them the rest
    // is listed as before.
    void listTail(const KeyListingHook &hook)
    {
        // Only a connection the rows share is the window's to wait for.
        std::unique_lock reading(m_lookupMutex, std::defer_lock);
        if (!m_lookupDb)
            reading.lock();
        const StatementHandle turned = std::move(m_tailStmt); // tried once
        const StatementHandle count = std::move(m_placesStmt);
        // Under a filter the count is a scan of the whole table (about
        // 100 ms for 1,000,000 rows): rows painted meanwhile wait for it no
        // more than for a key still to come.
        m_counting = reading.owns_lock();
        const auto counted = qScopeGuard([this] { m_counting = false; });
        if (hook)
            hook(sqlite3_sql(count.get()), m_published);
        std::vector<sqlite3_int64> tail;
        tail.reserve(tailRows);
        int rc = SQLITE_DONE;
        while (turned && int(tail.size()) < tailRows && (rc = sqlite3_step(turned.get())) == SQLITE_ROW)
            tail.push_back(sqlite3_column_int64(turned.get(), 0));
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return;
        const qint64 places = sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : -1;
        m_counting = false; // before the places are known: a row painted once they are is read
        std::lock_guard lock(m_mutex);
        if (places < qint64(m_keys.size()) + qint64(tail.size()))
            return; // the two ends meet: nothing is gained
        m_tail = std::move(tail);
        m_places = places;
        m_changed.notify_all();
    }

    // The places counted, or the keys listed so far; under m_mutex.
    qint64 known() const { return m_places >= 0 ? m_places : qint64(m_keys.size()); }

    void publishDone(std::vector<sqlite3_int64> &batch, const QString &error)
    {
        std::lock_guard lock(m_mutex);
        m_lockedSince.invalidate();
        m_keys.insert(m_keys.end(), batch.begin(), batch.end());
        batch.clear();
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }

    // On the worker thread, still in the keys' read transaction: the rows
    // of a small result as they are now, whatever later happens to the file
    // (another program's lock, a table renamed). A row that cannot be read
    // is left to be read by key.
    void readWhole()
    {
        std::vector<sqlite3_int64> keys;
        {
            std::lock_guard lock(m_mutex);
            keys = m_keys;
        }
        std::string rows;
        std::vector<size_t> ends{0};
        RowBuilder row;
        sqlite3_stmt *s = m_whole.get();
        for (const sqlite3_int64 key : keys) {
            sqlite3_bind_int64(s, 1, key);
            if (sqlite3_step(s) == SQLITE_ROW) {
                row.clear();
                sqliteReadCells(s, row);
                rows.append(row.bytes());
            }
            sqlite3_reset(s);
            ends.push_back(rows.size());
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        std::lock_guard lock(m_mutex);
        m_wholeRows = std::move(rows);
        m_wholeEnds = std::move(ends);
    }

    DatabaseHandle m_keysDb;
    StatementHandle m_keyStmt;
    QString m_withoutKeysSql; // lists the same keys in the same order without the key store
    StatementHandle m_withoutKeys; // compiled once the store is found damaged
    StatementHandle m_whole; // on the keys' connection: a small result's rows
    DatabaseHandle m_lookupDb; // null: rows are read on the keys' connection
    StatementHandle m_lookup;
    StatementHandle m_tailStmt;   // the keys in the order turned round; null when it cannot be
    StatementHandle m_placesStmt; // counts the keys' rows; null when it cannot be
    bool m_countFirst; // counted as soon as the first screen's keys are out
    std::vector<ColumnInfo> m_columns;
    GiveBack m_giveBack;
    std::function<void()> m_released;
    QString m_countSql; // counts the result, in the held snapshot
    std::shared_ptr<sqlitefile::FileState> m_state; // told from either thread
    KeyedSnapshot m_snapshot;
    int m_timeoutMs;
    sqlitefile::LockWaiter m_lookupLocks;
    bool m_reading = false; // a window's read transaction is open on lookup
    std::mutex m_lookupMutex; // a row's read against the end of the snapshot
    std::unique_lock<std::mutex> m_window{m_lookupMutex, std::defer_lock}; // caller's thread: a window's rows being read
    std::atomic<int> m_rowsWanted{0}; // row reads waiting for the shared connection
    std::atomic<bool> m_counting{false}; // the worker counts on the shared connection

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<sqlite3_int64> m_keys; // row ids, in the result's order
    std::vector<sqlite3_int64> m_tail; // the last row ids, the last first
    qint64 m_places = -1;              // the rows counted, once the tail is listed
    size_t m_published = 0;           // worker only
    bool m_done = false;
    bool m_stop = false;
    bool m_held;           // rows are read in the keys' snapshot
    bool m_listed = false; // the worker is done with the keys' transaction
    QString m_error;
    std::string m_wholeRows;         // a small result's rows, encoded one after the other
    std::vector<size_t> m_wholeEnds; // where each starts, and where the last ends
    QElapsedTimer m_lockedSince; // valid while the worker waits for a lock
    bool m_complete = false; // caller's thread only
    std::thread m_worker;    // last: starts once everything else is in place
};

} // namespace

std::unique_ptr<KeyedResult> makeSqliteKeyedResult(SqliteKeyedParts parts)
{
    return std::make_unique<SqliteKeyedResult>(std::move(parts));
}

StatementHandle compileSqlite(sqlite3 *db, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return StatementHandle(raw);
}

void setKeyListingHook(KeyListingHook hook)
{
    std::lock_guard lock(hookMutex);
    listingHook = std::move(hook);
}

} // namespace db
