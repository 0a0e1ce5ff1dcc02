// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitekeystore.h"

#include "db/sqltext.h"

#include <QFile>
#include <QFileInfo>
#include <limits>

namespace db {

namespace {

// Each step can be undone (a xor with the value's own right shift, a multiplication by an odd
// number), so two different inputs never give the same output. Zero stays zero.
quint64 mixed(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr qint64 lowest = std::numeric_limits<qint64>::min();
constexpr qint64 highest = std::numeric_limits<qint64>::max();

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A refused statement leaves stmt null, as SQLite sets raw to null on an error.
bool prepare(sqlite3 *db, StatementHandle &stmt, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    stmt.reset(raw);
    return rc == SQLITE_OK;
}

} // namespace

QByteArray fileFingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = f.read(100);
    // Bytes 18 and 19 are the write and read versions: 1 for a rollback journal, 2 for WAL. The
    // size is tested first, so an empty or truncated file never reaches at().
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
    // The type goes in before the bytes, so the integer 1 and the text '1' hash differently though
    // both have the single byte "1".
    h = (h ^ quint64(type)) * 0x100000001b3ULL;
    for (int i = 0; i < size; ++i)
        h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ULL;
    // The rowid is tied to the value before the sum, so two rows that swap their values change the
    // digest. The sum wraps at 64 bits, which keeps it free of order.
    m_sum += mixed(h ^ mixed(quint64(rowid)));
}

void RowDigest::add(qint64 digest)
{
    m_sum += quint64(digest);
}

namespace {

void rowSumStep(sqlite3_context *context, int, sqlite3_value **argv)
{
    // SQLite hands out this memory zeroed on a group's first row and the same block after that, so
    // it serves as a RowDigest with a sum of 0 without a constructor.
    auto *sum = static_cast<RowDigest *>(sqlite3_aggregate_context(context, sizeof(RowDigest)));
    if (!sum)
        return;
    // The type is read before the text is asked for, because that conversion may change what
    // SQLite reports. The byte count comes after it, to measure the converted text.
    const int type = sqlite3_value_type(argv[1]);
    const auto *bytes = static_cast<const char *>(
        type == SQLITE_BLOB ? sqlite3_value_blob(argv[1]) : static_cast<const void *>(sqlite3_value_text(argv[1])));
    sum->add(sqlite3_value_int64(argv[0]), type, bytes, type == SQLITE_NULL ? 0 : sqlite3_value_bytes(argv[1]));
}

void rowSumFinal(sqlite3_context *context)
{
    // Size 0 allocates nothing: with no rows stepped the pointer is null and the result is 0, the
    // digest of an empty stretch.
    auto *sum = static_cast<RowDigest *>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? sum->value() : 0);
}

} // namespace

bool damagedStore(int rc)
{
    // The low byte is the primary code, so extended codes count too: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff is 11, SQLITE_CORRUPT.
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

bool resetKeyStore(sqlite3 *db, const char *schema)
{
    const QByteArray name = sqltext::quoteIdentifier(QString::fromUtf8(schema)).toUtf8();
    int on = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, &on);
    const QByteArray vacuum = "VACUUM " + name;
    const bool emptied = sqlite3_exec(db, vacuum.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // The flag stays on the connection until cleared, so it is turned off even when VACUUM failed;
    // a later VACUUM would otherwise empty a database.
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, &on);
    const QByteArray wal = "PRAGMA " + name + ".journal_mode=WAL";
    return emptied && sqlite3_exec(db, wal.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void installRowDigest(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "tembrel_rowsum", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, rowSumStep, rowSumFinal, nullptr);
}

bool SliceTable::open(sqlite3 *store, const QByteArray &name, qint64 most)
{
    m_db = store;
    m_name = name;
    m_most = most;
    // The table has to exist before the statements below are compiled against it. The values of
    // m_put follow the column order of sliceColumns.
    const QByteArray table = QByteArray("CREATE TABLE IF NOT EXISTS slices ") + sliceColumns;
    return exec(m_db, table.constData())
        && prepare(m_db, m_list, "SELECT first, last, rows, digest FROM slices WHERE name = ? ORDER BY first")
        && prepare(m_db, m_drop, "DELETE FROM slices WHERE name = ? AND first >= ? AND first <= ?")
        && prepare(m_db, m_put, "INSERT OR REPLACE INTO slices VALUES (?, ?, ?, ?, ?)");
}

bool SliceTable::load(std::vector<Slice> &slices)
{
    slices.clear();
    sqlite3_bind_text(m_list.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
    qint64 next = lowest; // the first rowid no slice holds yet
    bool more = true;     // rowids after next
    int rc;
    while ((rc = sqlite3_step(m_list.get())) == SQLITE_ROW) {
        Slice s;
        s.first = sqlite3_column_int64(m_list.get(), 0);
        s.last = sqlite3_column_int64(m_list.get(), 1);
        s.rows = sqlite3_column_int64(m_list.get(), 2);
        s.digest = sqlite3_column_int64(m_list.get(), 3);
        s.known = true;
        // Slices must come in ascending order without overlap, and none may end before it starts.
        if (!more || s.first < next || s.last < s.first) {
            // Not as this program writes them: every row compared again.
            slices.clear();
            next = lowest;
            more = true;
            break;
        }
        // Stored slices 10 to 20 and 31 to 40 load as five: lowest to 9 not known, 10 to 20, 21 to
        // 30 not known, 31 to 40, and 41 to highest not known.
        if (s.first > next)
            slices.push_back({next, s.first - 1, 0, 0, false});
        slices.push_back(s);
        // A slice ending at the highest rowid leaves nothing after it, and adding 1 there would
        // overflow.
        more = s.last < highest;
        next = more ? s.last + 1 : highest;
    }
    sqlite3_reset(m_list.get());
    if (more)
        slices.push_back({next, highest, 0, 0, false});
    // SQLITE_ROW remains only after the break above, where one unknown slice covers everything,
    // and that counts as loaded. On any other code slices may be incomplete.
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool SliceTable::join()
{
    std::vector<Slice> slices, joined;
    if (!load(slices))
        return false;
    for (const Slice &s : slices) {
        if (!s.known)
            return true; // a pass left it so: the next one makes it
        // Greedy from the lowest rowid: with m_most 100, slices of 30, 40 and 50 rows become one
        // of 70 and one of 50, as 70 + 50 is over the limit.
        if (!joined.empty() && joined.back().rows + s.rows <= m_most) {
            joined.back().last = s.last;
            joined.back().rows += s.rows;
            // Added unsigned, so that the sum wraps as RowDigest's does instead of overflowing a
            // signed number.
            joined.back().digest = qint64(quint64(joined.back().digest) + quint64(s.digest));
        } else {
            joined.push_back(s);
        }
    }
    if (joined.size() == slices.size())
        return true;
    if (!exec(m_db, "BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    // Replacing a joined slice also deletes those it absorbed, since their first rowids lie within
    // it.
    for (const Slice &s : joined)
        ok = ok && replace(s);
    if (ok && exec(m_db, "COMMIT"))
        return true;
    exec(m_db, "ROLLBACK");
    return false;
}

bool SliceTable::drop(qint64 first, qint64 last)
{
    // SQLITE_STATIC makes no copy, so m_name must stay unchanged while the statement uses it.
    sqlite3_bind_text(m_drop.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_drop.get(), 2, first);
    sqlite3_bind_int64(m_drop.get(), 3, last);
    const bool ok = sqlite3_step(m_drop.get()) == SQLITE_DONE;
    sqlite3_reset(m_drop.get());
    return ok;
}

bool SliceTable::put(const Slice &s)
{
    sqlite3_bind_text(m_put.get(), 1, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_put.get(), 2, s.first);
    sqlite3_bind_int64(m_put.get(), 3, s.last);
    sqlite3_bind_int64(m_put.get(), 4, s.rows);
    sqlite3_bind_int64(m_put.get(), 5, s.digest);
    const bool ok = sqlite3_step(m_put.get()) == SQLITE_DONE;
    sqlite3_reset(m_put.get());
    return ok;
}

} // namespace db
