// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeybuild.h"

#include "db/collation.h"
#include "db/sqltext.h"
#include "sqlitehandles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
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

quint64 mixed(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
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

// A stretch of rowids, first to last, and the digest of the keys the store
// holds there; a stretch the store has no digest for is not known.
struct Slice {
    qint64 first = 0;
    qint64 last = 0;
    qint64 rows = 0;
    qint64 digest = 0;
    bool known = false;
};

// The file's digest of a slice, as SQLite sums it.
struct Sum {
    qint64 rows = -1;
    qint64 digest = 0;
};

constexpr qint64 lowest = std::numeric_limits<qint64>::min();
constexpr qint64 highest = std::numeric_limits<qint64>::max();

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
            && exec(m_store.get(), QStringLiteral("CREATE TABLE IF NOT EXISTS slices %1").arg(QLatin1String(sliceColumns)))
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
            && prepare(m_store.get(), m_slices,
                       QStringLiteral("SELECT first, last, rows, digest FROM slices WHERE name = ? ORDER BY first"))
            && prepare(m_store.get(), m_dropSlices,
                       QStringLiteral("DELETE FROM slices WHERE name = ? AND first >= ? AND first <= ?"))
            && prepare(m_store.get(), m_putSlice, QStringLiteral("INSERT OR REPLACE INTO slices VALUES (?, ?, ?, ?, ?)"));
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
        if (!stored(slices) || !sumAll(slices, sums))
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
    bool tidy()
    {
        std::vector<Slice> slices, joined;
        if (!m_changed || !stored(slices))
            return false;
        for (const Slice &s : slices) {
            if (!s.known)
                return true; // a pass left it so: the next one makes it
            if (!joined.empty() && joined.back().rows + s.rows <= SortKeyBuild::sliceRows) {
                joined.back().last = s.last;
                joined.back().rows += s.rows;
                joined.back().digest = qint64(quint64(joined.back().digest) + quint64(s.digest));
            } else {
                joined.push_back(s);
            }
        }
        if (joined.size() == slices.size())
            return true;
        if (!exec(m_store.get(), "BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        for (const Slice &s : joined)
            ok = ok && dropSlices(s.first, s.last) && putSlice(s);
        if (ok && exec(m_store.get(), "COMMIT"))
            return true;
        exec(m_store.get(), "ROLLBACK");
        return false;
    }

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

    // The store's slices in order, with the stretches between them (none
    // at first) as slices not known, from the lowest rowid to the highest.
    bool stored(std::vector<Slice> &slices)
    {
        slices.clear();
        sqlite3_bind_text(m_slices.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        qint64 next = lowest; // the first rowid no slice holds yet
        bool more = true;     // rowids after next
        int rc;
        while ((rc = sqlite3_step(m_slices.get())) == SQLITE_ROW) {
            Slice s;
            s.first = sqlite3_column_int64(m_slices.get(), 0);
            s.last = sqlite3_column_int64(m_slices.get(), 1);
            s.rows = sqlite3_column_int64(m_slices.get(), 2);
            s.digest = sqlite3_column_int64(m_slices.get(), 3);
            s.known = true;
            if (!more || s.first < next || s.last < s.first) {
                // Not as this program writes them: every row compared again.
                slices.clear();
                next = lowest;
                more = true;
                break;
            }
            if (s.first > next)
                slices.push_back({next, s.first - 1, 0, 0, false});
            slices.push_back(s);
            more = s.last < highest;
            next = more ? s.last + 1 : highest;
        }
        sqlite3_reset(m_slices.get());
        if (more)
            slices.push_back({next, highest, 0, 0, false});
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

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

    bool dropSlices(qint64 first, qint64 last)
    {
        sqlite3_bind_text(m_dropSlices.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_dropSlices.get(), 2, first);
        sqlite3_bind_int64(m_dropSlices.get(), 3, last);
        const bool ok = sqlite3_step(m_dropSlices.get()) == SQLITE_DONE;
        sqlite3_reset(m_dropSlices.get());
        return ok;
    }

    bool putSlice(const Slice &s)
    {
        sqlite3_bind_text(m_putSlice.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_putSlice.get(), 2, s.first);
        sqlite3_bind_int64(m_putSlice.get(), 3, s.last);
        sqlite3_bind_int64(m_putSlice.get(), 4, s.rows);
        sqlite3_bind_int64(m_putSlice.get(), 5, s.digest);
        const bool ok = sqlite3_step(m_putSlice.get()) == SQLITE_DONE;
        sqlite3_reset(m_putSlice.get());
        return ok;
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
        ok = ok && dropSlices(slice.first, slice.last) && putSlice(slice);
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
    StatementHandle m_slice, m_bounds, m_version, m_stored, m_drop, m_put, m_slices, m_dropSlices, m_putSlice;
};

} // namespace

QByteArray fileFingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = f.read(100);
    if (header.size() < 100 || header.at(18) != 1 || header.at(19) != 1)
        return {};
    // The times tell a file copied over this one, whatever its header says.
    const QFileInfo info(path);
    return QByteArray::number(f.size()) + ':' + header.mid(24, 8).toHex() + ':' + header.mid(40, 4).toHex() + ':'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ':'
        + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch());
}

void RowDigest::add(qint64 rowid, int type, const char *bytes, int size)
{
    quint64 h = 0xcbf29ce484222325ULL; // FNV-1a over the value's type and bytes
    h = (h ^ quint64(type)) * 0x100000001b3ULL;
    for (int i = 0; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
    m_sum += mixed(h ^ mixed(quint64(rowid)));
}

void RowDigest::add(qint64 digest)
{
    m_sum += quint64(digest);
}

namespace {

void rowSumStep(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *sum = static_cast<RowDigest *>(sqlite3_aggregate_context(context, sizeof(RowDigest)));
    if (!sum)
        return;
    const int type = sqlite3_value_type(argv[1]);
    const auto *bytes = static_cast<const char *>(
        type == SQLITE_BLOB ? sqlite3_value_blob(argv[1]) : static_cast<const void *>(sqlite3_value_text(argv[1])));
    sum->add(sqlite3_value_int64(argv[0]), type, bytes, type == SQLITE_NULL ? 0 : sqlite3_value_bytes(argv[1]));
}

void rowSumFinal(sqlite3_context *context)
{
    auto *sum = static_cast<RowDigest *>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? sum->value() : 0);
}

} // namespace

bool damagedStore(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

bool resetKeyStore(sqlite3 *db, const char *schema)
{
    const QByteArray name = sqltext::quoteIdentifier(QString::fromUtf8(schema)).toUtf8();
    int on = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, &on);
    const QByteArray vacuum = "VACUUM " + name;
    const bool emptied = sqlite3_exec(db, vacuum.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, &on);
    const QByteArray wal = "PRAGMA " + name + ".journal_mode=WAL";
    return emptied && sqlite3_exec(db, wal.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void installRowDigest(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "tembrel_rowsum", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, rowSumStep, rowSumFinal, nullptr);
}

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
