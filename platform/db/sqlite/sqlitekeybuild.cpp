// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeybuild.h"

#include "db/collation.h"
#include "db/sqltext.h"
#include "sqlitehandles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// The connections and statements of one build, on its thread.
class Builder
{
public:
    Builder(const SortKeyBuild::Job &job, const std::atomic<bool> &stopped, std::atomic<int> &percent)
        : m_job(job), m_stopped(stopped), m_percent(percent), m_patience{&stopped, job.timeoutMs, {}}
    {
    }

    bool open()
    {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_job.file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        m_file.reset(raw);
        raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_job.store).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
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
            && prepare(m_file.get(), m_slice,
                       QStringLiteral("SELECT rowid, %1 FROM main.%2 WHERE rowid > ? ORDER BY rowid LIMIT %3")
                           .arg(col, table)
                           .arg(SortKeyBuild::sliceRows))
            && prepare(m_file.get(), m_bounds, QStringLiteral("SELECT min(rowid), max(rowid) FROM main.%1").arg(table))
            && prepare(m_file.get(), m_version, QStringLiteral("PRAGMA main.data_version"))
            && prepare(m_store.get(), m_stored,
                       QStringLiteral("SELECT tembrel_rid, tembrel_text FROM %1 WHERE tembrel_rid > ? AND tembrel_rid <= ? "
                                      "ORDER BY tembrel_rid")
                           .arg(keys))
            && prepare(m_store.get(), m_drop, QStringLiteral("DELETE FROM %1 WHERE tembrel_rid = ?").arg(keys))
            && prepare(m_store.get(), m_put,
                       QStringLiteral("INSERT OR REPLACE INTO %1 (tembrel_rid, tembrel_text, tembrel_key) VALUES (?, ?, ?)")
                           .arg(keys));
    }

    // What the file's connection knows of other connections' commits.
    bool dataVersion(qint64 *version)
    {
        const bool ok = sqlite3_step(m_version.get()) == SQLITE_ROW;
        *version = sqlite3_column_int64(m_version.get(), 0);
        sqlite3_reset(m_version.get());
        return ok;
    }

    // One pass over the column's rows, slice by slice, summing their
    // digest; when compare, each slice's keys are made to agree with it.
    bool pass(bool compare, RowDigest &digest)
    {
        if (sqlite3_step(m_bounds.get()) != SQLITE_ROW) {
            sqlite3_reset(m_bounds.get());
            return false;
        }
        // Doubles: rowids may span the whole 64-bit range.
        const double first = double(sqlite3_column_int64(m_bounds.get(), 0));
        const double span = qMax(1.0, double(sqlite3_column_int64(m_bounds.get(), 1)) - first + 1);
        sqlite3_reset(m_bounds.get());
        if (compare && !forget())
            return false;
        qint64 after = std::numeric_limits<qint64>::min();
        std::vector<Cell> rows;
        rows.reserve(SortKeyBuild::sliceRows);
        while (!m_stopped) {
            // A short read: the file's lock is held for this slice only.
            rows.clear();
            sqlite3_bind_int64(m_slice.get(), 1, after);
            int rc;
            while ((rc = sqlite3_step(m_slice.get())) == SQLITE_ROW)
                rows.push_back(cellOf(m_slice.get()));
            sqlite3_reset(m_slice.get());
            if (rc != SQLITE_DONE)
                return false;
            const bool last = rows.size() < size_t(SortKeyBuild::sliceRows);
            const qint64 upTo = last ? std::numeric_limits<qint64>::max() : rows.back().rowid;
            for (const Cell &c : rows)
                digest.add(c.rowid, c.type, c.bytes.constData(), int(c.bytes.size()));
            if (const SortKeyBuild::SliceHook hook = currentHook())
                hook(m_stopped);
            if (m_stopped || (compare && !agree(rows, after, upTo)))
                return false;
            if (last)
                break;
            after = upTo;
            m_percent = int(qBound(0.0, (double(after) - first + 1) * 100 / span, 100.0));
        }
        return !m_stopped;
    }

    bool remember(const SeenFile &seen)
    {
        StatementHandle s;
        if (!prepare(m_store.get(), s, QStringLiteral("INSERT OR REPLACE INTO seen VALUES (?, ?, ?)")))
            return false;
        const QByteArray name = m_job.keys.toUtf8();
        sqlite3_bind_text(s.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s.get(), 2, seen.print.constData(), int(seen.print.size()), SQLITE_STATIC);
        if (seen.hasDigest)
            sqlite3_bind_int64(s.get(), 3, seen.digest);
        else
            sqlite3_bind_null(s.get(), 3);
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

    // The keys will change: until a whole pass is done they are not trusted.
    bool forget()
    {
        StatementHandle s;
        if (!prepare(m_store.get(), s, QStringLiteral("DELETE FROM seen WHERE name = ?")))
            return false;
        const QByteArray name = m_job.keys.toUtf8();
        sqlite3_bind_text(s.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC);
        return sqlite3_step(s.get()) == SQLITE_DONE;
    }

    // Makes the stored keys of rowids in (after, upTo] those of rows.
    bool agree(const std::vector<Cell> &rows, qint64 after, qint64 upTo)
    {
        std::vector<Cell> stored;
        sqlite3_bind_int64(m_stored.get(), 1, after);
        sqlite3_bind_int64(m_stored.get(), 2, upTo);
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
        if (gone.empty() && changed.empty())
            return true;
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
        if (ok && exec(m_store.get(), "COMMIT"))
            return true;
        exec(m_store.get(), "ROLLBACK");
        return false;
    }

    const SortKeyBuild::Job &m_job;
    const std::atomic<bool> &m_stopped;
    std::atomic<int> &m_percent;
    Patience m_patience;
    DatabaseHandle m_file;
    DatabaseHandle m_store;
    // Declared after the connections: finalized before they close.
    StatementHandle m_slice, m_bounds, m_version, m_stored, m_drop, m_put;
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
    if (!b.open())
        return;
    // The digests first when the store has one: one read of the column.
    // Then, or when they differ, every row compared; until a pass saw no
    // commit of another program from its start to its end.
    bool compare = !m_job.last.hasDigest;
    for (int passes = 0; passes < 4 && !m_stopped; ++passes) {
        const QByteArray print = fileFingerprint(m_job.file);
        qint64 before = 0, after = 0;
        RowDigest digest;
        if (!b.dataVersion(&before) || !b.pass(compare, digest) || !b.dataVersion(&after))
            return;
        if (before == after && (compare || digest.value() == m_job.last.digest)) {
            m_ok = b.remember({print, true, digest.value()});
            return;
        }
        compare = true;
    }
    // Another program kept writing: the keys are nearly right, and compared again next time.
    m_ok = !m_stopped;
}

} // namespace db
