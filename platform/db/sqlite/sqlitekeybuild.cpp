// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeybuild.h"

#include "db/collation.h"
#include "db/sqltext.h"
#include "sqlitehandles.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <vector>

namespace db {

namespace {

std::mutex hookMutex;
SortKeyBuild::SliceHook sliceHook;

SortKeyBuild::SliceHook currentHook()
{
    std::lock_guard lock(hookMutex);
    return sliceHook;
}

// One row's value of the column, as read from the file or from the keys.
struct Cell {
    qint64 rowid = 0;
    int type = SQLITE_NULL;
    QByteArray bytes; // the text, a number as text, the blob's bytes
    qint64 integer = 0;
    double real = 0;
};

Cell cellOf(sqlite3_stmt *s)
{
    Cell c;
    c.rowid = sqlite3_column_int64(s, 0);
    c.type = sqlite3_column_type(s, 1);
    switch (c.type) {
    case SQLITE_NULL:
        break;
    case SQLITE_BLOB:
        c.bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
        break;
    default:
        if (c.type == SQLITE_INTEGER)
            c.integer = sqlite3_column_int64(s, 1);
        else if (c.type == SQLITE_FLOAT)
            c.real = sqlite3_column_double(s, 1);
        c.bytes = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1));
    }
    return c;
}

bool same(const Cell &a, const Cell &b)
{
    return a.type == b.type && a.bytes == b.bytes;
}

// The bytes that sort as the French collation does; blobs after every text, as in SQLite.
QByteArray keyOf(const Cell &c)
{
    if (c.type == SQLITE_BLOB)
        return QByteArray(1, '\xFF') + c.bytes;
    return FrenchCollator::instance().sortKey(c.bytes.constData(), int(c.bytes.size()));
}

void bindCell(sqlite3_stmt *s, int i, const Cell &c)
{
    switch (c.type) {
    case SQLITE_NULL:
        sqlite3_bind_null(s, i);
        break;
    case SQLITE_INTEGER:
        sqlite3_bind_int64(s, i, c.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(s, i, c.real);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(s, i, c.bytes.constData(), int(c.bytes.size()), SQLITE_STATIC);
        break;
    default:
        sqlite3_bind_text(s, i, c.bytes.constData(), int(c.bytes.size()), SQLITE_STATIC);
    }
}

// Waits for other programs' locks as a busy time-out does, unless the work was given up.
struct Patience {
    const std::atomic<bool> *stopped;
    int timeoutMs;
    QElapsedTimer clock;
};

int patient(void *data, int count)
{
    auto *p = static_cast<Patience *>(data);
    if (count == 0)
        p->clock.start();
    if (p->stopped->load() || p->clock.elapsed() >= p->timeoutMs)
        return 0;
    sqlite3_sleep(5);
    return 1;
}

// The file's digest of a slice, as SQLite sums it.
struct Sum {
    qint64 rows = -1;
    qint64 digest = 0;
};

// The connections and statements of one build, on its thread.
class Builder
{
public:
    Builder(const SortKeyBuild::Job &job, const std::atomic<bool> &stopped, std::atomic<int> &percent)
        : m_job(job), m_name(job.keys.toUtf8()), m_stopped(stopped), m_percent(percent),
          m_patience{&stopped, job.timeoutMs, {}}
    {
    }

    bool open()
    {
        // Each connection is used by this thread alone: no mutex around its calls.
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_job.file).constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        m_file.reset(raw);
        raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_job.store).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        m_store.reset(raw);
        if (!m_file || !m_store || sqlite3_errcode(m_file.get()) != SQLITE_OK
            || sqlite3_errcode(m_store.get()) != SQLITE_OK)
            return false;
        sqlite3_busy_handler(m_file.get(), patient, &m_patience);
        sqlite3_busy_handler(m_store.get(), patient, &m_patience);
        const QString keys = sqltext::quoteIdentifier(m_job.keys);
        const QString col = sqltext::quoteIdentifier(m_job.column);
        const QString table = sqltext::quoteIdentifier(m_job.table);
        return exec(m_store.get(), "PRAGMA synchronous=NORMAL")
            && exec(m_store.get(), QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tembrel_rid INTEGER PRIMARY KEY, "
                                                  "tembrel_text, tembrel_key BLOB)")
                                       .arg(keys))
            && exec(m_store.get(), QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tembrel_key, tembrel_text)")
                                       .arg(sqltext::quoteIdentifier(m_job.keys + QStringLiteral("/key")), keys))
            && exec(m_store.get(), "CREATE TABLE IF NOT EXISTS seen (name TEXT PRIMARY KEY, print BLOB, digest INTEGER)")
            && m_table.open(m_store.get(), m_name, SortKeyBuild::sliceRows)
            && prepare(m_file.get(), m_slice,
                       QStringLiteral("SELECT rowid, %1 FROM main.%2 WHERE rowid >= ? AND rowid <= ? ORDER BY rowid LIMIT %3")
                           .arg(col, table)
                           .arg(SortKeyBuild::sliceRows))
            // Each on its own: SQLite finds a lone min() or max() at one end of the table, both together by reading it all.
            && prepare(m_file.get(), m_bounds,
                       QStringLiteral("SELECT (SELECT min(rowid) FROM main.%1), (SELECT max(rowid) FROM main.%1)").arg(table))
            && prepare(m_file.get(), m_version, QStringLiteral("PRAGMA main.data_version"))
            && prepare(m_store.get(), m_stored,
                       QStringLiteral("SELECT tembrel_rid, tembrel_text FROM %1 WHERE tembrel_rid >= ? AND tembrel_rid <= ? "
                                      "ORDER BY tembrel_rid")
                           .arg(keys))
            && prepare(m_store.get(), m_drop, QStringLiteral("DELETE FROM %1 WHERE tembrel_rid = ?").arg(keys))
            && prepare(m_store.get(), m_put,
                       QStringLiteral("INSERT OR REPLACE INTO %1 (tembrel_rid, tembrel_text, tembrel_key) VALUES (?, ?, ?)")
                           .arg(keys))
;
    }

    // What the file's connection knows of other connections' commits.
    bool dataVersion(qint64 *version)
    {
        const bool ok = sqlite3_step(m_version.get()) == SQLITE_ROW;
        *version = sqlite3_column_int64(m_version.get(), 0);
        sqlite3_reset(m_version.get());
        return ok;
    }

    // One pass over the column's rows, slice by slice: each slice's digest
    // asked of the file, its rows read and its keys made to agree only when
    // it differs from the store's. digest sums the file's rows.
    bool pass(RowDigest &digest)
    {
        if (sqlite3_step(m_bounds.get()) != SQLITE_ROW) {
            sqlite3_reset(m_bounds.get());
            return false;
        }
        // Doubles: rowids may span the whole 64-bit range.
        m_first = double(sqlite3_column_int64(m_bounds.get(), 0));
        m_span = qMax(1.0, double(sqlite3_column_int64(m_bounds.get(), 1)) - m_first + 1);
        sqlite3_reset(m_bounds.get());
        std::vector<Slice> slices;
        std::vector<Sum> sums;
        if (!m_table.load(slices) || !sumAll(slices, sums))
            return false;
        bool forgotten = false;
        for (size_t i = 0; i < slices.size(); ++i) {
            const Slice &s = slices[i];
            if (m_stopped)
                return false;
            if (s.known && sums[i].digest == s.digest && sums[i].rows == s.rows) {
                digest.add(s.digest);
                continue;
            }
            // The keys will change: until a whole pass is done the file is not known.
            if (!forgotten && !forget())
                return false;
            forgotten = true;
            m_changed = true;
            progress(s.first);
            if (!remake(s, digest))
                return false;
        }
        return !m_stopped;
    }

    // Neighbouring slices that rows removed left small made one, after a
    // pass that made keys again.
    bool tidy() { return m_changed && m_table.join(); }

    // After a failure: SQLite's check of the store's pages.
    bool storeDamaged()
    {
        if (!m_store)
            return false;
        if (damagedStore(sqlite3_errcode(m_store.get())))
            return true;
        StatementHandle check;
        if (!prepare(m_store.get(), check, QStringLiteral("PRAGMA quick_check(1)")))
            return damagedStore(sqlite3_errcode(m_store.get()));
        const int rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            return damagedStore(rc);
        return qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)), "ok") != 0;
    }

    // The keys agree with the file as print shows it.
    bool remember(const QByteArray &print)
    {
        StatementHandle s;
        if (!prepare(m_store.get(), s, QStringLiteral("INSERT OR REPLACE INTO seen VALUES (?, ?, NULL)")))
            return false;
        sqlite3_bind_text(s.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s.get(), 2, print.constData(), int(print.size()), SQLITE_STATIC);
        return sqlite3_step(s.get()) == SQLITE_DONE;
    }

private:
    static bool exec(sqlite3 *db, const QString &sql)
    {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    static bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    static bool prepare(sqlite3 *db, StatementHandle &stmt, const QString &sql)
    {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &raw, nullptr);
        stmt.reset(raw);
        return rc == SQLITE_OK;
    }

    // A read-only connection to the file that sums slices.
    struct Summer {
        Patience patience;
        DatabaseHandle db;
        StatementHandle sum; // declared after db: finalized before it closes
    };
    bool openSummer(Summer &s)
    {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_job.file).constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        s.db.reset(raw);
        if (!s.db || sqlite3_errcode(s.db.get()) != SQLITE_OK)
            return false;
        sqlite3_busy_handler(s.db.get(), patient, &s.patience);
        installRowDigest(s.db.get());
        return prepare(s.db.get(), s.sum,
                       QStringLiteral("SELECT tembrel_rowsum(rowid, %1), count(*) FROM main.%2 WHERE rowid >= ? AND rowid <= ?")
                           .arg(sqltext::quoteIdentifier(m_job.column), sqltext::quoteIdentifier(m_job.table)));
    }

    // The file's digest of every known slice, each in a short read of its
    // own. SQLite's time goes to stepping through the rows, so a few
    // connections sum slices side by side.
    bool sumAll(const std::vector<Slice> &slices, std::vector<Sum> &sums)
    {
        sums.assign(slices.size(), {});
        const auto known = size_t(std::count_if(slices.begin(), slices.end(), [](const Slice &s) { return s.known; }));
        std::atomic<size_t> next = 0, done = 0;
        std::atomic<bool> failed = false;
        auto work = [&](Summer &summer) {
            for (size_t i; !failed && !m_stopped && (i = next++) < slices.size();) {
                if (!slices[i].known)
                    continue;
                sqlite3_stmt *sum = summer.sum.get();
                sqlite3_bind_int64(sum, 1, slices[i].first);
                sqlite3_bind_int64(sum, 2, slices[i].last);
                if (sqlite3_step(sum) == SQLITE_ROW)
                    sums[i] = {sqlite3_column_int64(sum, 1), sqlite3_column_int64(sum, 0)};
                else
                    failed = true;
                sqlite3_reset(sum);
                if (const SortKeyBuild::SliceHook hook = currentHook())
                    hook(m_stopped);
                m_percent = int(++done * 100 / known);
            }
        };
        const size_t helpers =
            std::min<size_t>({known > 0 ? known - 1 : 0, std::max(1u, std::thread::hardware_concurrency()) - 1, 3});
        std::vector<Summer> summers(helpers + 1);
        for (Summer &summer : summers)
            summer.patience = {&m_stopped, m_job.timeoutMs, {}};
        if (!openSummer(summers[0]))
            return false;
        std::vector<std::thread> threads;
        for (size_t h = 1; h < summers.size(); ++h) {
            if (openSummer(summers[h]))
                threads.emplace_back(work, std::ref(summers[h]));
        }
        work(summers[0]);
        for (std::thread &t : threads)
            t.join();
        return !failed && !m_stopped;
    }

    void progress(qint64 at) { m_percent = int(qBound(0.0, (double(at) - m_first) * 100 / m_span, 100.0)); }

    // The file is not known until a pass is done.
    bool forget()
    {
        StatementHandle s;
        if (!prepare(m_store.get(), s, QStringLiteral("DELETE FROM seen WHERE name = ?")))
            return false;
        sqlite3_bind_text(s.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        return sqlite3_step(s.get()) == SQLITE_DONE;
    }

    // The keys of slice's rowids made again, a slice of at most sliceRows
    // rows at a time, each in its own short read of the file.
    bool remake(const Slice &slice, RowDigest &digest)
    {
        std::vector<Cell> rows;
        rows.reserve(SortKeyBuild::sliceRows);
        for (qint64 from = slice.first;;) {
            // A short read: the file's lock is held for this slice only.
            rows.clear();
            sqlite3_bind_int64(m_slice.get(), 1, from);
            sqlite3_bind_int64(m_slice.get(), 2, slice.last);
            int rc;
            while ((rc = sqlite3_step(m_slice.get())) == SQLITE_ROW)
                rows.push_back(cellOf(m_slice.get()));
            sqlite3_reset(m_slice.get());
            if (rc != SQLITE_DONE)
                return false;
            const bool end = rows.size() < size_t(SortKeyBuild::sliceRows) || rows.back().rowid == slice.last;
            Slice made{from, end ? slice.last : rows.back().rowid, qint64(rows.size()), 0, true};
            RowDigest sum;
            for (const Cell &c : rows)
                sum.add(c.rowid, c.type, c.bytes.constData(), int(c.bytes.size()));
            made.digest = sum.value();
            if (const SortKeyBuild::SliceHook hook = currentHook())
                hook(m_stopped);
            if (m_stopped || !agree(rows, made))
                return false;
            digest.add(made.digest);
            if (end)
                return true;
            from = made.last + 1;
            progress(from);
        }
    }

    // Makes the stored keys of slice's rowids those of rows, and the
    // store's digest of the slice theirs.
    bool agree(const std::vector<Cell> &rows, const Slice &slice)
    {
        std::vector<Cell> stored;
        sqlite3_bind_int64(m_stored.get(), 1, slice.first);
        sqlite3_bind_int64(m_stored.get(), 2, slice.last);
        int rc;
        while ((rc = sqlite3_step(m_stored.get())) == SQLITE_ROW)
            stored.push_back(cellOf(m_stored.get()));
        sqlite3_reset(m_stored.get());
        if (rc != SQLITE_DONE)
            return false;
        std::vector<qint64> gone;
        std::vector<const Cell *> changed;
        auto k = stored.cbegin();
        for (const Cell &row : rows) {
            while (k != stored.cend() && k->rowid < row.rowid)
                gone.push_back((k++)->rowid);
            if (k != stored.cend() && k->rowid == row.rowid) {
                if (!same(*k, row))
                    changed.push_back(&row);
                ++k;
            } else {
                changed.push_back(&row);
            }
        }
        for (; k != stored.cend(); ++k)
            gone.push_back(k->rowid);
        // The keys first, outside the store's transaction.
        std::vector<QByteArray> keys;
        keys.reserve(changed.size());
        for (const Cell *c : changed)
            keys.push_back(c->type == SQLITE_NULL ? QByteArray() : keyOf(*c));
        if (!exec(m_store.get(), "BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        for (qint64 rowid : gone) {
            sqlite3_bind_int64(m_drop.get(), 1, rowid);
            ok = ok && sqlite3_step(m_drop.get()) == SQLITE_DONE;
            sqlite3_reset(m_drop.get());
        }
        for (size_t i = 0; ok && i < changed.size(); ++i) {
            sqlite3_bind_int64(m_put.get(), 1, changed[i]->rowid);
            bindCell(m_put.get(), 2, *changed[i]);
            if (changed[i]->type == SQLITE_NULL)
                sqlite3_bind_null(m_put.get(), 3);
            else
                sqlite3_bind_blob(m_put.get(), 3, keys[i].constData(), int(keys[i].size()), SQLITE_STATIC);
            ok = sqlite3_step(m_put.get()) == SQLITE_DONE;
            sqlite3_reset(m_put.get());
            sqlite3_clear_bindings(m_put.get());
        }
        // The slice's digest with its keys, in the same transaction.
        ok = ok && m_table.replace(slice);
        if (ok && exec(m_store.get(), "COMMIT"))
            return true;
        exec(m_store.get(), "ROLLBACK");
        return false;
    }

    const SortKeyBuild::Job &m_job;
    const QByteArray m_name; // of the keys' table, in the seen and slices tables
    const std::atomic<bool> &m_stopped;
    std::atomic<int> &m_percent;
    Patience m_patience;
    double m_first = 0, m_span = 1;
    bool m_changed = false; // keys made again in this build
    DatabaseHandle m_file;
    DatabaseHandle m_store;
    // Declared after the connections: finalized before they close.
    StatementHandle m_slice, m_bounds, m_version, m_stored, m_drop, m_put;
    SliceTable m_table;
};

} // namespace

SortKeyBuild::SortKeyBuild(Job job) : m_job(std::move(job))
{
    m_thread = std::thread([this] {
        run();
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_ended.notify_all();
    });
}

SortKeyBuild::~SortKeyBuild()
{
    stop();
    m_thread.join();
}

bool SortKeyBuild::wait(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

void SortKeyBuild::setSliceHook(SliceHook hook)
{
    std::lock_guard lock(hookMutex);
    sliceHook = std::move(hook);
}

void SortKeyBuild::run()
{
    Builder b(m_job, m_stopped, m_percent);
    auto failed = [&] { m_damaged = !m_stopped && b.storeDamaged(); };
    if (!b.open())
        return failed();
    // Until a pass saw no commit of another program from its start to its end.
    for (int passes = 0; passes < 4 && !m_stopped; ++passes) {
        const QByteArray print = fileFingerprint(m_job.file);
        qint64 before = 0, after = 0;
        RowDigest digest;
        if (!b.dataVersion(&before) || !b.pass(digest) || !b.dataVersion(&after))
            return failed();
        if (before == after) {
            b.tidy(); // small slices joined, or left for another time
            m_ok = b.remember(print);
            if (!m_ok)
                failed();
            return;
        }
    }
    // Another program kept writing: the keys are nearly right, and compared again next time.
    m_ok = !m_stopped;
}

} // namespace db
