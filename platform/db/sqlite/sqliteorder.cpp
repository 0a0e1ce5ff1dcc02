// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqliteorder.h"

#include "db/collation.h"
#include "db/lockwait.h"
#include "db/sqltext.h"
#include "sqliteengine.h"
#include "sqlitefile.h"
#include "sqlitekeybuild.h"
#include "sqlitekeystore.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <optional>
#include <sqlite3.h>

namespace db {

namespace {

// Registered on each connection by installFrenchCollation and spliced into SQL by statementFor. A
// statement naming it fails to compile on a connection where it was not registered.
constexpr const char *collationName = "tembrel_fr";
// The SQL strings below also spell tembrel_order out, so this constant and those strings must stay
// the same name.
constexpr const char *schemaName = sqlitefile::keyStoreSchema;

// Lengths are in bytes and SQLite promises no NUL after either text, so both lengths go along with
// the pointers.
int compareFrench(void *, int aBytes, const void *a, int bBytes, const void *b)
{
    return FrenchCollator::instance().compare(static_cast<const char *>(a), aBytes, static_cast<const char *>(b),
                                              bBytes);
}

// tembrel_frkey(x): NULL stays NULL, blobs sort after every text as in SQLite.
void frenchKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(context);
        return;
    case SQLITE_BLOB: {
        // The leading FF byte puts the blob after the text keys, and its own bytes follow so that
        // blobs keep their order among themselves: X'41' gets the key X'FF41'.
        QByteArray key(1, '\xFF');
        key.append(static_cast<const char *>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
        sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        // Numbers come here too and are keyed by their text, 12 as "12". The text is asked for
        // before its length, because the conversion it may cause sets that length.
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        const QByteArray key = FrenchCollator::instance().sortKey(text, sqlite3_value_bytes(argv[0]));
        sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    }
    }
}

// Hex digits need no escaping, so the result can go straight into a statement: the bytes 2A 4F
// give X'2a4f'.
QString blobLiteral(const QByteArray &bytes)
{
    return QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

// False means either another type or a column SQLite could not describe, such as one of a view;
// *known tells the two apart. A column declared without a type is judged by an empty type name.
bool isTextColumn(sqlite3 *db, const QString &table, const QString &column, bool *known)
{
    const char *declared = nullptr;
    const int rc = sqlite3_table_column_metadata(db, "main", table.toUtf8().constData(), column.toUtf8().constData(),
                                                 &declared, nullptr, nullptr, nullptr, nullptr);
    *known = rc == SQLITE_OK;
    return *known && sqliteFieldType(QString::fromUtf8(declared ? declared : "")) == ftWideString;
}

// Gives the first column of the first row, or -1 when there is none. A statement that runs but
// returns no row still sets *ok to true, which watch relies on for its LIMIT 0 query; only a
// failure to compile or step sets it to false.
qint64 single(sqlite3 *db, const QString &sql, bool *ok = nullptr)
{
    sqlite3_stmt *raw = nullptr;
    qint64 value = -1;
    bool done = false;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &raw, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(raw);
        done = rc == SQLITE_ROW || rc == SQLITE_DONE;
        if (rc == SQLITE_ROW)
            value = sqlite3_column_int64(raw, 0);
    }
    sqlite3_finalize(raw);
    if (ok)
        *ok = done;
    return value;
}

} // namespace

// Collations and functions belong to one connection, not to the file, so each connection that runs
// the statements made here needs this call first.
void installFrenchCollation(sqlite3 *db)
{
    sqlite3_create_collation_v2(db, collationName, SQLITE_UTF8, nullptr, compareFrench, nullptr);
    sqlite3_create_function_v2(db, "tembrel_frkey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               frenchKey, nullptr, nullptr, nullptr);
}

// Only registers functions. The store of keys is opened later by attach, at the first ordered read
// that can use it. The connection and state are kept by pointer and reference and must outlive
// this object.
SqliteFrenchOrder::SqliteFrenchOrder(sqlite3 *db, QString path, int timeoutMs, sqlitefile::FileState &state)
    : m_db(db), m_path(std::move(path)), m_timeoutMs(timeoutMs), m_state(state)
{
    installFrenchCollation(db);
    installRowDigest(db);
}

// The canonical path resolves symbolic links, so a file reached by two names shares one store. It
// is empty for a file that does not exist, and the absolute path then stands in. Hashing it gives
// a file name of fixed length without separators.
QString SqliteFrenchOrder::cachePath(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray id = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/order/")
        + QString::fromLatin1(id) + QStringLiteral(".db");
}

// Only success or failure comes back; a caller that needs the cause reads sqlite3_errcode on m_db
// before running anything else, as attach does.
bool SqliteFrenchOrder::run(const QString &sql)
{
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLite changes this number when another connection commits to the file, not when this one does.
// That is why this connection's own writes are followed separately, by the triggers of watch.
qint64 SqliteFrenchOrder::dataVersion()
{
    return single(m_db, QStringLiteral("PRAGMA main.data_version"));
}

// Three outcomes: attached, refused for now, or refused for good through m_unavailable. Callers
// may repeat the call freely, since an attached store returns at once.
bool SqliteFrenchOrder::attach()
{
    if (m_attached)
        return true;
    // The store would be opened read-only along with the main file, and keys could not be written
    // to it.
    if (m_unavailable || sqlite3_db_readonly(m_db, "main") == 1)
        return false;
    m_cacheFile = cachePath(m_path);
    if (!QDir().mkpath(QFileInfo(m_cacheFile).absolutePath())) {
        m_unavailable = true;
        return false;
    }
    const QByteArray file = QFile::encodeName(m_cacheFile);
    {
        // ATTACH opens as the user's file was opened, which never creates one.
        sqlite3 *created = nullptr;
        const int rc = sqlite3_open_v2(file.constData(), &created, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // WAL mode is recorded in the file, so connections that attach it later get it too.
        // Setting it also makes SQLite read the file, which brings a damaged header to light here.
        const auto wal = [created] {
            return sqlite3_exec(created, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        // A store damaged (its header, say) is emptied and made again.
        const bool ok = rc == SQLITE_OK
            && (wal() || (damagedStore(sqlite3_errcode(created)) && resetKeyStore(created, "main")));
        // SQLite may hand back a connection even when opening failed, so it is closed on both
        // paths, before the user's connection attaches the file.
        sqlite3_close_v2(created);
        if (!ok) {
            m_unavailable = true;
            return false;
        }
    }
    sqlite3_stmt *raw = nullptr;
    // The path is bound as a parameter, so quotes in it need no escaping.
    int rc = sqlite3_prepare_v2(m_db, "ATTACH ? AS tembrel_order", -1, &raw, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(raw, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(raw);
    }
    sqlite3_finalize(raw);
    // m_unavailable stays unset here, unlike in the other failures, so the next ordered read tries
    // again.
    if (rc != SQLITE_DONE)
        return false; // inside a transaction, say: another time
    m_attached = true;
    // The keys are made again from the file after a crash: no wait on the disk at each commit.
    run(QStringLiteral("PRAGMA tembrel_order.synchronous=NORMAL"));
    // The error code is read straight after the failed check, before another statement replaces
    // it. An emptied store has no rules table, hence the second check, which writes one.
    const bool ok = checkRules()
        || (damagedStore(sqlite3_errcode(m_db)) && resetKeyStore(m_db, schemaName) && checkRules());
    if (!ok) {
        run(QStringLiteral("DETACH tembrel_order"));
        m_attached = false;
        m_unavailable = true;
    }
    return ok;
}

// Makes the store match the current version text, emptying it if needed. In a new store the CREATE
// leaves an empty table, the count is 0, and the drop path removes just that table and writes the
// version; the next call counts 1 and changes nothing.
bool SqliteFrenchOrder::checkRules()
{
    // The keys must have been made by the same rules as ours.
    // The layout of the tables, then ICU's rules.
    const QString version = QStringLiteral("3/") + QString::fromLatin1(FrenchCollator::instance().version());
    bool ok = run(QStringLiteral("CREATE TABLE IF NOT EXISTS tembrel_order.rules (version TEXT)"));
    bool same = false;
    if (ok) {
        sqlite3_stmt *check = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT count(*) FROM tembrel_order.rules WHERE version = ?", -1, &check, nullptr);
        sqlite3_bind_text(check, 1, version.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        same = sqlite3_step(check) == SQLITE_ROW && sqlite3_column_int(check, 0) == 1;
        sqlite3_finalize(check);
    }
    if (ok && !same) {
        // Start again: drop every table of keys.
        QStringList tables;
        sqlite3_stmt *list = nullptr;
        // The names are collected and the query finalized before the first DROP, because SQLite
        // refuses to drop a table while a statement is still reading.
        sqlite3_prepare_v2(m_db, "SELECT name FROM tembrel_order.sqlite_master WHERE type = 'table'", -1, &list,
                           nullptr);
        while (list && sqlite3_step(list) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
        for (const QString &t : std::as_const(tables))
            ok = ok && run(QStringLiteral("DROP TABLE tembrel_order.%1").arg(sqltext::quoteIdentifier(t)));
        // The version goes in last. If a step before it fails, no row matches and the next check
        // starts over, so old keys are not taken for current ones.
        ok = ok && run(QStringLiteral("CREATE TABLE tembrel_order.rules (version TEXT)"))
            && run(QStringLiteral("INSERT INTO tembrel_order.rules VALUES ('%1')").arg(version));
    }
    return ok;
}

// Empty when the table does not exist yet, the index has no row, or an empty print was stored. The
// three mean the same to callers: the state of the file behind these keys is not known.
QByteArray SqliteFrenchOrder::seen(const QString &index)
{
    sqlite3_stmt *raw = nullptr;
    QByteArray print;
    if (sqlite3_prepare_v2(m_db, "SELECT print FROM tembrel_order.seen WHERE name = ?", -1, &raw, nullptr) == SQLITE_OK) {
        const QByteArray name = index.toUtf8();
        sqlite3_bind_text(raw, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(raw) == SQLITE_ROW)
            print = QByteArray(static_cast<const char *>(sqlite3_column_blob(raw, 0)), sqlite3_column_bytes(raw, 0));
    }
    sqlite3_finalize(raw);
    return print;
}

// The name is the primary key, so a new print replaces the old row, and the digest kept with it is
// cleared to NULL.
bool SqliteFrenchOrder::remember(const QString &index, const QByteArray &print)
{
    sqlite3_stmt *raw = nullptr;
    bool ok = run(QStringLiteral("CREATE TABLE IF NOT EXISTS tembrel_order.seen (name TEXT PRIMARY KEY, print BLOB, "
                                 "digest INTEGER)"))
        && sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO tembrel_order.seen VALUES (?, ?, NULL)", -1, &raw, nullptr)
            == SQLITE_OK;
    if (ok) {
        const QByteArray name = index.toUtf8();
        sqlite3_bind_text(raw, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(raw, 2, print.constData(), int(print.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(raw) == SQLITE_DONE;
    }
    sqlite3_finalize(raw);
    return ok;
}

// Puts triggers on the table that log the rowid of each row this connection writes, for carryOver
// to read. The answer is kept either way, so a table that failed once is not tried again by this
// object.
bool SqliteFrenchOrder::watch(const QString &table)
{
    // SQLite ignores ASCII case in table names, so the lower-case form makes "Clients" and
    // "clients" one entry with one set of triggers.
    const QString key = table.toLower();
    if (m_watched.contains(key))
        return m_watched.value(key);
    // Temporary: in this connection only, never in the file.
    const QString name = sqltext::quoteIdentifier(table);
    // Rows are found again by their rowid: a table WITHOUT ROWID sorts with the collation.
    bool hasRowid = false;
    // On a table WITHOUT ROWID this does not compile, which leaves hasRowid false. LIMIT 0 avoids
    // reading rows and still counts as success.
    single(m_db, QStringLiteral("SELECT rowid FROM main.%1 LIMIT 0").arg(name), &hasRowid);
    if (!hasRowid) {
        m_watched.insert(key, false);
        return false;
    }
    const QString literal = sqltext::quoteLiteral(key);
    const QString trigger = QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER %2 ON main.%3 BEGIN %4 END;");
    // An update logs both OLD and NEW because it can change the rowid: when row 5 becomes row 9,
    // the key of 5 has to go and one for 9 has to be made.
    const QString note = QStringLiteral("INSERT INTO tembrel_changed (tbl, rid) VALUES (%1, %2.rowid);").arg(literal);
    const bool ok = run(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tembrel_changed (tbl TEXT, rid INTEGER)"))
        && run(trigger.arg(sqltext::quoteIdentifier(QStringLiteral("tembrel_insert_") + key), QStringLiteral("INSERT"), name,
                           note.arg(QStringLiteral("NEW"))))
        && run(trigger.arg(sqltext::quoteIdentifier(QStringLiteral("tembrel_update_") + key), QStringLiteral("UPDATE"), name,
                           note.arg(QStringLiteral("OLD")) + note.arg(QStringLiteral("NEW"))))
        && run(trigger.arg(sqltext::quoteIdentifier(QStringLiteral("tembrel_delete_") + key), QStringLiteral("DELETE"), name,
                           note.arg(QStringLiteral("OLD"))));
    m_watched.insert(key, ok);
    return ok;
}

// Picks the cheapest way to make the keys current: nothing if neither the file nor the log moved,
// carryOver if only this connection wrote, otherwise a comparison of fingerprints and, if they
// differ, a build.
bool SqliteFrenchOrder::bringUpToDate(Index &index, const QString &table, const QString &column)
{
    const qint64 version = dataVersion();
    bool ok = true;
    // The highest rowid in the log serves as a mark of how far it has been read; coalesce gives 0
    // for an empty log.
    const qint64 lastChange = single(m_db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM temp.tembrel_changed"), &ok);
    if (!ok)
        return false;
    if (index.synced && version == index.dataVersion && lastChange == index.seenChange)
        return true;
    // Records the version and mark read at the start, not fresh ones: a commit that lands during
    // the work then still shows as a difference at the next call.
    auto done = [&] {
        index.synced = true;
        index.dataVersion = version;
        // Rows written in a transaction still open are not in the file yet: carried over again later.
        if (sqlite3_get_autocommit(m_db))
            index.seenChange = lastChange;
        return true;
    };
    if (index.synced && version == index.dataVersion) {
        if (carryOver(index, table, column))
            return done();
        // This program's writes reach a damaged page of the store: it is made again.
        if (!sqlitefile::keyStoreDamaged(m_db) || !resetStore())
            return false;
    }
    const QByteArray print = fileFingerprint(m_path);
    // Nothing was written to the file since its keys were last compared.
    if (!index.synced && !print.isEmpty() && seen(index.name) == print)
        return done();
    // Cleared before the build, so that a failed or abandoned one leaves the index to be checked
    // again.
    index.synced = false;
    return build(index, table, column) && done();
}

// Replaces the keys of the logged rows only. With seenChange at 40 and log entries up to 43,
// entries 41 to 43 name the rows to redo. Keys, slice digests and print change under one
// savepoint, so they succeed or fail together.
bool SqliteFrenchOrder::carryOver(const Index &index, const QString &table, const QString &column)
{
    const QString keys = QStringLiteral("tembrel_order.") + sqltext::quoteIdentifier(index.name);
    const QString col = sqltext::quoteIdentifier(column);
    const QString folded = sqltext::quoteLiteral(table.toLower());
    const QString changed = QStringLiteral("SELECT rid FROM temp.tembrel_changed WHERE tbl = %1 AND rowid > %2")
                                .arg(folded)
                                .arg(index.seenChange);
    const qint64 version = dataVersion();
    // Outside a transaction the savepoint opens one of its own. Remembering this keeps the cleanup
    // below from rolling back a transaction the caller had begun.
    const bool own = sqlite3_get_autocommit(m_db);
    const bool known = !seen(index.name).isEmpty();
    const QByteArray print = fileFingerprint(m_path);
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS tembrel_order.slices %1").arg(QLatin1String(sliceColumns)))
        || !run(QStringLiteral("SAVEPOINT tembrel_order")))
        return false;
    // Each slice's digest follows the keys it holds: those of the rows
    // written taken out, then put in again.
    QHash<qint64, SliceChange> slices;
    // The order matters: the old sums are read while the old keys are still there, and the new
    // ones after the insert. A row deleted from the main table loses its key and gets none back,
    // since the insert finds no such rowid.
    bool ok = sliceSums(keys, index.name, changed, slices, false)
        && run(QStringLiteral("DELETE FROM %1 WHERE tembrel_rid IN (%2)").arg(keys, changed))
        && run(QStringLiteral("INSERT INTO %1 SELECT rowid, %2, tembrel_frkey(%2) FROM main.%3 WHERE rowid IN (%4)")
                   .arg(keys, col, sqltext::quoteIdentifier(table), changed))
        && sliceSums(keys, index.name, changed, slices, true) && putSlices(index.name, slices);
    // The file is known as it is now only if it was before, and no other program committed around it.
    if (ok && known)
        ok = remember(index.name, dataVersion() == version ? print : QByteArray());
    if (!ok || !run(QStringLiteral("RELEASE tembrel_order"))) {
        // ROLLBACK TO undoes the changes but keeps the savepoint itself, so a RELEASE has to
        // follow.
        run(QStringLiteral("ROLLBACK TO tembrel_order"));
        run(QStringLiteral("RELEASE tembrel_order"));
        // A damaged page may leave the transaction the savepoint began open.
        if (own && !sqlite3_get_autocommit(m_db))
            run(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// Adds up, slice by slice, the changed rows that now have keys, subtracting them when after is
// false and adding them when it is true. With slices 1 to 1000 and 1001 to 2000, say, row 1500
// goes to the one starting at 1001; a row past the last slice's end is counted in none.
bool SqliteFrenchOrder::sliceSums(const QString &keys, const QString &index, const QString &changed,
                                  QHash<qint64, SliceChange> &slices, bool after)
{
    // Each changed row's slice found by one seek: the one starting last at or before it.
    const QString sql = QStringLiteral("SELECT s.first, s.rows, s.digest, tembrel_rowsum(k.tembrel_rid, k.tembrel_text), "
                                       "count(*) FROM %1 AS k CROSS JOIN tembrel_order.slices AS s "
                                       "WHERE k.tembrel_rid IN (%2) AND s.name = ?1 AND s.first = (SELECT max(first) FROM "
                                       "tembrel_order.slices WHERE name = ?1 AND first <= k.tembrel_rid) "
                                       "AND s.last >= k.tembrel_rid GROUP BY s.first")
                            .arg(keys, changed);
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return false;
    }
    const QByteArray name = index.toUtf8();
    sqlite3_bind_text(raw, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        // Both passes meet in the same entry. rows and digest are read again by the second pass
        // with the same values, because the slices table is written only afterwards, by putSlices.
        SliceChange &c = slices[sqlite3_column_int64(raw, 0)];
        c.rows = sqlite3_column_int64(raw, 1);
        c.digest = quint64(sqlite3_column_int64(raw, 2));
        const quint64 sum = quint64(sqlite3_column_int64(raw, 3));
        const qint64 count = sqlite3_column_int64(raw, 4);
        c.rowsChange += after ? count : -count;
        // Unsigned arithmetic wraps, so subtracting and adding cancel exactly: a digest of 100
        // that loses 30 and gains 50 ends at 120, whatever the order.
        c.digestChange += after ? sum : quint64(0) - sum;
    }
    sqlite3_finalize(raw);
    // The loop also ends on an error, and sums read only in part must not be stored.
    return rc == SQLITE_DONE;
}

bool SqliteFrenchOrder::putSlices(const QString &index, const QHash<qint64, SliceChange> &slices)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "UPDATE tembrel_order.slices SET rows = ?, digest = ? WHERE name = ? AND first = ?", -1,
                           &raw, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(raw);
        return false;
    }
    const QByteArray name = index.toUtf8();
    bool ok = true;
    for (auto it = slices.cbegin(); ok && it != slices.cend(); ++it) {
        // For a slice of 1000 rows with three rows written, one of them deleted, the change is -3
        // + 2 and 999 is stored.
        sqlite3_bind_int64(raw, 1, it->rows + it->rowsChange);
        // SQLite integers are signed, so the digest is stored with the same bits as a signed value
        // and cast back when sliceSums reads it.
        sqlite3_bind_int64(raw, 2, qint64(it->digest + it->digestChange));
        sqlite3_bind_text(raw, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw, 4, it.key());
        ok = sqlite3_step(raw) == SQLITE_DONE;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(raw);
    }
    sqlite3_finalize(raw);
    return ok;
}

// Hands the work to SortKeyBuild and waits here, reporting progress to the LockWait hook if there
// is one.
bool SqliteFrenchOrder::build(const Index &index, const QString &table, const QString &column)
{
    SortKeyBuild work({m_path, m_cacheFile, table, column, index.name, m_timeoutMs});
    const QString what = QStringLiteral("Préparation de l'ordre alphabétique de la colonne « %1 »…").arg(column);
    QElapsedTimer clock;
    clock.start();
    std::optional<LockWaitScope> waiting; // after work: ended before the thread is waited for
    // The wait is shorter when a hook is set, so that it is called often. The hook is looked up
    // again at each turn and may be absent.
    while (!work.wait(lockWait() ? 1 : 50)) {
        LockWait *hook = lockWait();
        if (!hook)
            continue;
        // A build that ends within the first wait never gets here, so it opens no waiting scope.
        if (!waiting)
            waiting.emplace();
        if (!hook->working(what, int(clock.elapsed()), work.percent())) {
            // The slices done stay in the store: the next build goes on from them.
            work.stop();
            abandonWork();
        }
    }
    if (work.succeeded() || !work.storeDamaged())
        return work.succeeded();
    // This recurses once at most: resetStore refuses a second time, and the build then fails.
    return resetStore() && build(index, table, column);
}

bool SqliteFrenchOrder::resetStore()
{
    // Emptied once a run, and every column's keys made again; damaged again, left unused.
    if (m_storeReset) {
        // From here on keysFor returns no keys, and statementFor falls back to the collation,
        // which needs no store.
        m_storeRefused = true;
        return false;
    }
    m_storeReset = true;
    if (!resetKeyStore(m_db, schemaName) || !checkRules()) {
        m_storeRefused = true;
        return false;
    }
    // All indexes share the one store, so emptying it takes away the keys of each, not only of the
    // one found damaged.
    for (Index &i : m_indexes)
        i.synced = false;
    return true;
}

// Returns the name of an up-to-date table of keys, or nothing. *collate is set in both cases and
// tells the caller whether the column needs French order at all; a column of unknown type counts
// as one that does.
std::optional<QString> SqliteFrenchOrder::keysFor(const OrderedSelect &s, bool *collate)
{
    bool known = false;
    const bool text = isTextColumn(m_db, s.tableName, s.column, &known);
    *collate = !known || text;
    // A read found the store damaged since the last statement.
    if (m_state.takeKeyStoreDamage() && m_attached)
        resetStore();
    // The tests run from left to right and stop at the first refusal, so a numeric column never
    // causes a store file or triggers to be made.
    if (!known || !text || !s.selectAll || m_storeRefused || !attach() || !watch(s.tableName))
        return std::nullopt;
    // "Clients" and "Nom" give "clients/nom", which is both the key in m_indexes and the name of
    // the table in the store.
    const QString id = s.tableName.toLower() + QLatin1Char('/') + s.column.toLower();
    Index &index = m_indexes[id];
    if (index.name.isEmpty())
        index.name = id;
    if (!bringUpToDate(index, s.tableName, s.column))
        return std::nullopt;
    return index.name;
}

// Does the slow part of statementFor ahead of time and drops the result; a later statementFor for
// the same column finds the keys ready if nothing was written in between.
void SqliteFrenchOrder::prepareFor(const QString &sql)
{
    if (const auto s = parseOrderedSelect(sql)) {
        bool collate = false;
        keysFor(*s, &collate);
    }
}

// Returns sql unchanged, sql with a COLLATE added, or a new statement that reads through the keys.
// *withoutKeys is written in the last case only and is left as it was otherwise.
QString SqliteFrenchOrder::statementFor(const QString &sql, QString *withoutKeys)
{
    const auto s = parseOrderedSelect(sql);
    if (!s)
        return sql;
    bool collate = false;
    const std::optional<QString> keys = keysFor(*s, &collate);
    if (!collate)
        return sql; // numbers and dates: SQLite's order is right
    // The collation goes right after the column, before any direction: "ORDER BY nom DESC" becomes
    // "ORDER BY nom COLLATE tembrel_fr DESC".
    if (!keys)
        return sql.left(s->columnEnd) + QStringLiteral(" COLLATE ") + QLatin1String(collationName)
            + sql.mid(s->columnEnd);

    // The direction is applied to all three ORDER BY terms below, so the index can be walked
    // backwards as a whole instead of sorting.
    const QString dir = s->descending ? QStringLiteral(" DESC") : QString();
    QStringList conditions;
    // A pattern on the ordering column is matched on the keys' own copy of
    // the text, in their index: only the rows that match are read.
    if (!s->likeLiteral.isEmpty())
        conditions << QStringLiteral("tembrel_k.tembrel_text LIKE ") + s->likeLiteral;
    else if (!s->where.isEmpty())
        conditions << QLatin1Char('(') + s->where + QLatin1Char(')');
    if (!s->likePrefix.isEmpty()) {
        // Every text starting so lies in this range of keys: read only it.
        const FrenchCollator &fr = FrenchCollator::instance();
        // The range is half open, and it is added to the conditions above rather than replacing
        // them: it narrows what is read, and they still decide which rows match.
        conditions << QStringLiteral("tembrel_k.tembrel_key >= %1 AND tembrel_k.tembrel_key < %2")
                          .arg(blobLiteral(fr.prefixLower(s->likePrefix)), blobLiteral(fr.prefixUpper(s->likePrefix)));
    }
    // SQLite does not reorder the tables of a CROSS JOIN, so the keys are read first, in order,
    // and each row is fetched by its rowid. Selecting %1.* keeps the key columns out of the
    // result.
    QString out = QStringLiteral("SELECT %1.* FROM %2.%3 AS tembrel_k CROSS JOIN %1 ON %1.rowid = tembrel_k.tembrel_rid")
                      .arg(s->table, QLatin1String(schemaName), sqltext::quoteIdentifier(*keys));
    if (!conditions.isEmpty())
        out += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The index's own order: texts of equal keys (Dupont, dupont) by their bytes, then by row.
    out += QStringLiteral(" ORDER BY tembrel_k.tembrel_key%1, tembrel_k.tembrel_text%1, tembrel_k.tembrel_rid%1").arg(dir);
    if (withoutKeys) {
        // The same rows in the same order, each key made as it is read.
        const QString col = s->table + QLatin1Char('.') + sqltext::quoteIdentifier(s->column);
        *withoutKeys = QStringLiteral("SELECT %1.rowid FROM %1").arg(s->table);
        if (!s->where.isEmpty())
            *withoutKeys += QStringLiteral(" WHERE (%1)").arg(s->where);
        *withoutKeys += QStringLiteral(" ORDER BY tembrel_frkey(%1)%2, %1 COLLATE BINARY%2, %3.rowid%2").arg(col, dir, s->table);
    }
    return out;
}

// An attached file belongs to one connection, so a reader that will run a statement from
// statementFor needs the store attached to it as well. Nothing is done before attach has succeeded
// here, or if the reader already has the schema.
void SqliteFrenchOrder::readerReady(sqlite3 *reader) const
{
    if (!m_attached || sqlite3_db_filename(reader, schemaName))
        return;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(reader, "ATTACH ? AS tembrel_order", -1, &raw, nullptr) == SQLITE_OK) {
        const QByteArray file = QFile::encodeName(m_cacheFile);
        sqlite3_bind_text(raw, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        sqlite3_step(raw);
    }
    sqlite3_finalize(raw);
}

} // namespace db
