// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqliteengine.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "sqlitefile.h"
#include "sqlitekeyed.h"
#include "sqlitelike.h"
#include "sqliteorder.h"
#include "sqlitereaders.h"
#include "sqlitestatement.h"

#include <QFile>
#include <sqlite3.h>

namespace db {

namespace {

using sqlitefile::FileState;
using sqlitefile::raise;

using sqlitestatement::bind;
using sqlitestatement::journalMode;
using sqlitestatement::prepareOne;
using sqlitestatement::run;
using sqlitestatement::tune;

// The tables a statement reads itself, not through a view, as (schema, name).
int noteRead(void *reads, int action, const char *table, const char *, const char *schema, const char *via)
{
    if (action == SQLITE_READ && table && schema && !via)
        static_cast<QList<QPair<QString, QString>> *>(reads)->append({QString::fromUtf8(schema), QString::fromUtf8(table)});
    return SQLITE_OK;
}

class SqliteEngine : public Engine
{
public:
    explicit SqliteEngine(const ConnectionSettings &settings)
    {
        if (settings.dataSource.isEmpty())
            throw EOleException(QStringLiteral("Aucun fichier de base de données n'est indiqué (Data Source)"));
        const sqlitefile::Location location = sqlitefile::resolve(settings.dataSource);
        m_state = std::make_shared<FileState>(QFile::decodeName(location.path), settings.timeoutSeconds * 1000);
        // Never create a file: a missing database is an error, not an empty one.
        const bool readOnly = settings.mode == OpenMode::ReadOnly || location.readOnly;
        const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(location.path.constData(), &raw, flags, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK) {
            const QString reason = raw ? sqliteMessage(sqlite3_extended_errcode(raw), QString::fromUtf8(sqlite3_errmsg(raw)))
                                       : QStringLiteral("Mémoire insuffisante");
            throw EOleException(QStringLiteral("Impossible d'ouvrir la base de données « %1 » : %2")
                                    .arg(settings.dataSource, reason));
        }
        sqlite3_extended_result_codes(raw, 1);
        m_state->locks().install(raw);
        // sqlite3_open_v2 reads nothing yet: make sure the file really is a database now.
        try {
            execute(QStringLiteral("SELECT count(*) FROM sqlite_master"), {});
        } catch (const EOleException &e) {
            throw EOleException(QStringLiteral("Impossible d'ouvrir la base de données « %1 » : %2")
                                    .arg(settings.dataSource, e.message()));
        }
        tune(raw);
        m_order = std::make_unique<SqliteFrenchOrder>(raw, QFile::decodeName(location.path), settings.timeoutSeconds * 1000,
                                                      *m_state);
        // A file in WAL mode lets a query read its snapshot while writes go
        // on, from this program and from others. The program never changes a
        // file's journal (that would write to a file it may only read): in
        // any other mode, queries read every row when they open.
        m_wal = journalMode(raw) == "wal";
        m_readers = std::make_shared<ReaderPool>(location.path, settings.timeoutSeconds * 1000, *m_order);
        m_readers->setSnapshotEnded([this] {
            if (m_logOwed && !waitingForLock())
                emptyLog();
        });
    }

    ~SqliteEngine() override { m_readers->setSnapshotEnded({}); }

    std::unique_ptr<Statement> prepare(const QString &given, const QList<Variant> &params) override
    {
        refuseDuringWait();
        const QString sql = m_order->statementFor(given);
        selectLike(m_db.get(), sql, params);
        StatementHandle stmt = prepareOne(m_db.get(), sql, m_state.get());
        bind(m_db.get(), stmt.get(), params);
        return std::make_unique<SqliteStatement>(m_db.get(), std::move(stmt), m_state);
    }

    Features features() const override
    {
        Features can;
        can.snapshotReads = m_wal;
        can.keyedReads = true;
        return can;
    }

    std::unique_ptr<Snapshot> prepareSnapshot(const QString &given) override
    {
        refuseDuringWait();
        if (!m_wal)
            return nullptr;
        // The keys are brought up to date on this connection, before the snapshot.
        const QString sql = m_order->statementFor(given);
        DatabaseHandle db = m_readers->take();
        if (!db)
            return nullptr;
        StatementHandle stmt;
        try {
            selectLike(db.get(), sql, {});
            stmt = prepareOne(db.get(), sql, m_state.get());
        } catch (const EOleException &) {
            m_readers->give(std::move(db));
            throw;
        }
        // Only plain reads: anything else runs on the connection that writes.
        if (!sqlite3_stmt_readonly(stmt.get()) || !run(db.get(), "BEGIN")) {
            stmt.reset();
            m_readers->give(std::move(db));
            return nullptr;
        }
        return makeSqliteSnapshot(m_readers, std::move(db), std::move(stmt), sql, m_state);
    }

    void awaitRead(const QString &sql) override
    {
        // Takes and drops the lock a read needs, so that a wait for another
        // program happens here, before the caller lets go of what it shows;
        // so does the wait for the French sort keys the statement reads.
        execute(QStringLiteral("PRAGMA schema_version"), {});
        m_order->prepareFor(sql);
    }

    // Without WAL a read transaction holds up every writer: only the keys
    // are read in one, and the rows one screen at a time. In WAL mode a read
    // holds up no writer: keys and rows are read in one snapshot, held until
    // the result lets it go.
    std::unique_ptr<KeyedResult> prepareKeyed(const QString &given) override
    {
        refuseDuringWait();
        QString withoutKeys;
        const QString sql = m_order->statementFor(given, &withoutKeys);
        DatabaseHandle keys = m_readers->take();
        DatabaseHandle lookup = m_wal ? nullptr : m_readers->take();
        try {
            awaitReader(keys.get(), m_wal);
            awaitReader(lookup.get());
        } catch (...) {
            m_readers->give(std::move(keys));
            m_readers->give(std::move(lookup));
            throw;
        }
        std::unique_ptr<KeyedResult> result
            = prepareSqliteKeyed(sql, keys, lookup, m_readers->giver(), m_state, m_readers->timeoutMs(),
                                 m_wal ? KeyedSnapshot::Held : KeyedSnapshot::None, m_readers->snapshotEnded(),
                                 withoutKeys);
        m_readers->give(std::move(keys));
        m_readers->give(std::move(lookup));
        return result;
    }

    qint64 execute(const QString &sql, const QList<Variant> &params) override
    {
        refuseDuringWait();
        sqlite3 *db = m_db.get();
        selectLike(db, sql, params);
        StatementHandle handle = prepareOne(db, sql, m_state.get());
        bind(db, handle.get(), params);
        const bool writes = !sqlite3_stmt_readonly(handle.get()) || !sqlite3_get_autocommit(db);
        SqliteStatement stmt(db, std::move(handle), m_state);
        if (writes) {
            const qint64 changed = sqlitefile::write(db, *m_state, [&stmt] {
                while (stmt.step()) {
                }
            });
            emptyLog();
            return changed;
        }
        while (stmt.step()) {
        }
        return sqlite3_changes64(db);
    }

    QStringList primaryKey(const QString &table) override
    {
        QStringList keys;
        auto stmt = prepare(QStringLiteral("SELECT name, pk FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"),
                            {Variant(table)});
        while (stmt->step())
            keys << stmt->value(0).toString();
        return keys;
    }

    WriteTarget writeTarget(const QString &query, const QString &table) override
    {
        // The columns of a view name the table under it: what the query
        // reads itself tells whether it reads a view, which SQLite never writes.
        QList<QPair<QString, QString>> reads;
        sqlite3_set_authorizer(m_db.get(), noteRead, &reads);
        try {
            prepareOne(m_db.get(), query);
        } catch (...) {
            sqlite3_set_authorizer(m_db.get(), nullptr, nullptr);
            throw;
        }
        sqlite3_set_authorizer(m_db.get(), nullptr, nullptr);
        for (const auto &[schema, name] : reads) {
            auto kind = prepare(QStringLiteral("SELECT type FROM pragma_table_list WHERE schema = ? AND name = ?"),
                                {Variant(schema), Variant(name)});
            if (kind->step() && kind->value(0).toString() == QLatin1String("view"))
                throw EOleException(QStringLiteral("« %1 » est une vue : la base de données n'y accepte aucune "
                                                   "modification. Rien n'a été modifié")
                                        .arg(name));
        }
        WriteTarget target;
        target.table = table;
        target.key = primaryKey(table);
        auto columns = prepare(QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"), {Variant(table)});
        while (columns->step())
            target.columns << columns->value(0).toString();
        auto list = prepare(QStringLiteral("SELECT wr FROM pragma_table_list(?)"), {Variant(table)});
        if (list->step() && list->value(0).toInt() == 0) {
            // A column of the table may take one of the rowid's names.
            for (const char *name : {"rowid", "oid", "_rowid_"}) {
                if (!target.columns.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                    target.rowId = QLatin1String(name);
                    break;
                }
            }
        }
        return target;
    }

    QList<Variant> rowIdentities(const WriteTarget &target, const QStringList &columns,
                                 const QList<Variant> &values) override
    {
        if (target.rowId.isEmpty())
            return {};
        // BINARY: a column's own collation (NOCASE) takes "Dupuis" for "DUPUIS".
        QStringList terms;
        for (const QString &c : columns)
            terms << quoteIdentifier(c) + QStringLiteral(" IS ? COLLATE BINARY");
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(target.rowId, quoteIdentifier(target.table));
        if (!terms.isEmpty())
            sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
        QList<Variant> ids;
        auto stmt = prepare(sql, values);
        while (stmt->step())
            ids << stmt->value(0);
        return ids;
    }

    void beginWrite(const QString & /*table*/) override
    {
        refuseDuringWait();
        m_state->checkWritable(m_db.get());
        // The file's write lock, taken now rather than at the first write.
        exec("BEGIN IMMEDIATE");
    }

    void commit() override
    {
        // The file may have been swapped meanwhile; until the commit nothing of it has reached the disk.
        m_state->checkWritable(m_db.get());
        exec("COMMIT");
        emptyLog();
    }

    void rollback() noexcept override
    {
        if (!sqlite3_get_autocommit(m_db.get()))
            run(m_db.get(), "ROLLBACK");
    }

private:
    // A transaction's own statement, which may wait for another program's lock.
    void exec(const char *sql) { sqlitefile::execWrite(m_db.get(), *m_state, sql); }

    // Keeps the WAL empty of what the file holds already: a file later put in
    // this one's place would otherwise read those pages as its own. Never
    // waits: while a reader needs the log, what it can is copied.
    void emptyLog()
    {
        sqlite3_busy_handler(m_db.get(), nullptr, nullptr);
        // Owed until the snapshots that kept it from its end are gone.
        m_logOwed = m_wal && sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr)
                                 != SQLITE_OK;
        m_state->locks().install(m_db.get());
    }

    // A reader's statements are compiled on this thread, and compiling may
    // read the schema: another program's lock is waited for here as every
    // statement of this thread waits for it (the busy box, "Annuler"), not
    // through the reader's plain time-out with the window frozen.
    // With begin, the read transaction it took stays open: its snapshot is
    // the one the reader's statements will see.
    void awaitReader(sqlite3 *db, bool begin = false)
    {
        if (!db)
            return;
        sqlitefile::LockWaiter &locks = m_state->locks();
        locks.install(db);
        if (begin)
            run(db, "BEGIN");
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master LIMIT 1", -1, &raw, nullptr) == SQLITE_OK)
            sqlite3_step(raw);
        sqlite3_finalize(raw);
        sqlite3_busy_timeout(db, m_readers->timeoutMs()); // as the pool lends it
        try {
            locks.settle(db);
        } catch (...) {
            locks.install(m_db.get());
            throw;
        }
        locks.install(m_db.get());
    }

    // Code that runs while a statement waits for a lock (painting, timers)
    // must not start another on the connections it waits on.
    static void refuseDuringWait()
    {
        if (waitingForLock())
            throw EAbort(QStringLiteral("La base de données attend la fin d'une autre opération"));
    }

    DatabaseHandle m_db; // declared first: freed after the readers
    std::shared_ptr<FileState> m_state;
    std::unique_ptr<SqliteFrenchOrder> m_order;
    bool m_wal = false;
    bool m_logOwed = false; // a checkpoint stopped short of the log's end
    std::shared_ptr<ReaderPool> m_readers;
};

} // namespace

TFieldType sqliteFieldType(const QString &declaredType)
{
    // Affinity rules of SQLite, in their order of precedence.
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("INT"))) {
        if (t.contains(QLatin1String("BIGINT")) || t.contains(QLatin1String("INT8")))
            return ftLargeint;
        if (t.contains(QLatin1String("SMALLINT")) || t.contains(QLatin1String("TINYINT")))
            return ftSmallint;
        return ftInteger;
    }
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return ftWideString;
    if (t.contains(QLatin1String("BLOB")) || t.isEmpty())
        return ftBlob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return ftFloat;
    if (t.contains(QLatin1String("BOOL")))
        return ftBoolean;
    return ftFloat; // NUMERIC affinity
}

std::unique_ptr<Engine> createSqliteEngine(const ConnectionSettings &settings)
{
    return std::make_unique<SqliteEngine>(settings);
}

} // namespace db
