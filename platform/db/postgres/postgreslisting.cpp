// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgreslisting.h"

#include "db/exceptions.h"
#include "db/lockwait.h"
#include "postgresanswer.h"
#include "postgresends.h"
#include "postgresengine.h"
#include "postgresreaders.h"

#include <optional>

namespace db {

namespace {

// Keys that come no faster than this are a wait worth handing to the hook.
constexpr int quietMs = 50;

// Guards both hooks, which are set on one thread and called from others.
std::mutex hookMutex;
std::function<void(const char *, size_t)> listingHook;
std::function<void(const char *, qint64)> placesHook;

// A copy called outside the lock: the hook may wait.
template<typename Hook, typename Value>
void callHook(const Hook &set, const QByteArray &keysSql, Value value)
{
    // The parameter refers to the shared hook itself, so it is read only once the lock is held;
    // with no hook set the copy stays empty and the call is skipped.
    Hook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = set;
    }
    if (hook)
        hook(keysSql.constData(), value);
}

} // namespace

void setPostgresPlacesHook(std::function<void(const char *keysSql, qint64 known)> hook)
{
    std::lock_guard lock(hookMutex);
    placesHook = std::move(hook);
}

void callPostgresListingHook(const QByteArray &keysSql, size_t listed)
{
    callHook(listingHook, keysSql, listed);
}

void setPostgresListingHook(std::function<void(const char *keysSql, size_t listed)> hook)
{
    std::lock_guard lock(hookMutex);
    listingHook = std::move(hook);
}

// Writes the keys as one array literal for ANY ($1): the keys a"b and c give {"a\"b","c"}, and no
// keys give {}. Quoting each element keeps a comma, a brace, an empty key or the word NULL as
// plain text.
QByteArray postgresKeyArray(const std::vector<std::string> &keys)
{
    QByteArray array("{");
    for (const std::string &key : keys) {
        if (array.size() > 1)
            array.push_back(',');
        array.push_back('"');
        for (const char c : key) {
            if (c == '"' || c == '\\')
                array.push_back('\\');
            array.push_back(c);
        }
        array.push_back('"');
    }
    array.push_back('}');
    return array;
}

PostgresListing::PostgresListing(PostgresReaders *readers, const PostgresKeyedPlan &plan, int timeoutMs)
    : m_readers(readers), m_headSql(plan.headSql), m_tailSql(plan.tailSql), m_countSql(plan.countSql),
      m_keysSql(plan.keysSql), m_rowsSql(plan.rowsSql), m_lockSql(plan.lockSql), m_probe(plan.probe), m_tailProbe(plan.tailProbe), m_keyColumn(plan.keyColumn), m_scanTail(plan.filtered),
      m_timeoutMs(timeoutMs)
{
    m_ends.reserve(4096);
    // Started last, because the thread uses the members set above.
    m_worker = std::thread([this] { listKeys(); });
}

PostgresListing::~PostgresListing()
{
    if (m_worker.joinable()) {
        // Stopping comes before the join, which would otherwise last as long as the listing.
        stop();
        m_worker.join();
    }
}

// Returns the places known so far, which may be fewer than wanted when the time runs out or the
// list ends. A negative waitMs waits without limit, through the user's wait hook.
qint64 PostgresListing::waitPositions(qint64 wanted, int waitMs, bool &complete)
{
    qint64 known = 0;
    {
        std::unique_lock lock(m_mutex);
        auto ready = [&] { return m_done || m_count >= 0 || positions() >= wanted; };
        if (waitMs >= 0)
            m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        else
            waitWithHook(lock, ready);
        // Keys listed before a failure are still good.
        if (m_done && !m_error.isEmpty() && positions() < wanted)
            throw EOleException(m_error);
        known = positions();
        // A known count is enough, even while keys are still arriving; a listing that ended in an
        // error does not count as complete.
        complete = m_count >= 0 || (m_done && m_error.isEmpty());
    }
    callHook(placesHook, m_keysSql, known);
    return known;
}

// False means only that the caller would not wait. True does not promise a key: when the list
// ended before index, keys() comes back empty and the row reads as gone.
bool PostgresListing::waitListed(qint64 index, bool wait)
{
    std::unique_lock lock(m_mutex);
    auto ready = [&] { return m_done || qint64(m_ends.size()) > index; };
    if (!ready()) {
        if (!wait)
            return false;
        waitWithHook(lock, ready);
    }
    if (qint64(m_ends.size()) <= index && !m_error.isEmpty())
        throw EOleException(m_error);
    return true;
}

// Each entry of m_ends is where a key stops in m_keyBytes, and the one before it is where that key
// starts: with ends 1 and 3, key 1 is the two bytes from offset 1. An index past the end gives no
// keys.
std::vector<std::string> PostgresListing::keys(qint64 index, qint64 count)
{
    std::lock_guard lock(m_mutex);
    qint64 end = std::min(qint64(m_ends.size()), index + count);
    // Rows from m_tailFirst on are read from the tail: asked for 64 keys from 900 with the tail at
    // 940, this gives 40.
    if (m_tailFirst >= 0)
        end = std::min(end, m_tailFirst);
    std::vector<std::string> keys;
    for (qint64 i = index; i < end; ++i) {
        const size_t begin = i == 0 ? 0 : m_ends[size_t(i - 1)];
        keys.push_back(m_keyBytes.substr(begin, m_ends[size_t(i)] - begin));
    }
    return keys;
}

// The result stays the listing's, and callers read it after the lock is released, so it must not
// be replaced or cleared once handed out.
const PGresult *PostgresListing::head()
{
    std::lock_guard lock(m_mutex);
    return m_head.get();
}

// Null means the rows were not read whole. Otherwise row is -1 for a place without a row; places
// count from the end of the head, so with 128 head rows index 130 looks up entry 2.
const PGresult *PostgresListing::wholeRow(qint64 index, int &row)
{
    std::lock_guard lock(m_mutex);
    if (!m_whole)
        return nullptr;
    const qint64 at = index - (m_head ? PQntuples(m_head.get()) : 0);
    row = at >= 0 && at < qint64(m_wholeRows.size()) ? m_wholeRows[size_t(at)] : -1;
    return m_whole.get();
}

const PGresult *PostgresListing::tail(qint64 &first)
{
    std::lock_guard lock(m_mutex);
    first = m_tailFirst;
    return m_tail.get();
}

// Asks the listing to end without waiting for it. It takes m_mutex, so a caller must not hold that
// lock.
void PostgresListing::stop()
{
    m_stopping = true;
    std::lock_guard lock(m_mutex);
    m_stop = true;
    pg::sendCancel(m_cancel);
    if (m_endsRead)
        m_endsRead->stop();
}

bool PostgresListing::done()
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

// A sort or another session's lock: the windows keep painting and the
// user may give up, as for any statement.
template<typename Ready>
void PostgresListing::waitWithHook(std::unique_lock<std::mutex> &lock, Ready ready)
{
    std::optional<LockWaitScope> waiting;
    QElapsedTimer clock;
    clock.start();
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(10), ready)) {
        LockWait *hook = lockWait();
        // The hook is left alone while keys keep coming, and the wait goes on in steps of 10 ms.
        if (!hook || !m_sinceKeys.isValid() || m_sinceKeys.elapsed() < quietMs)
            continue;
        if (!waiting)
            waiting.emplace();
        // Released during the pause so that the listing can publish meanwhile.
        lock.unlock();
        const bool goOn = hook->pause(int(clock.elapsed()), m_timeoutMs);
        lock.lock();
        if (!goOn) {
            lock.unlock();
            stop();
            abandonWait();
        }
    }
    if (waiting) {
        if (m_done && !m_error.isEmpty())
            waiting->failed();
        // The hook may hand the time to the windows: not under the lock.
        lock.unlock();
        waiting.reset();
        // Callers go on to read the shared members, so they get the lock back held.
        lock.lock();
    }
}

} // namespace db
