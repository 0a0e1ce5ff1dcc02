// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "sqlitefile.h"

#include "db/enginemessages.h"

#include "db/exceptions.h"
#include "db/lockwait.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <sqlite3.h>

namespace db::sqlitefile {

namespace {
[[noreturn]] void refuse(const QString &dataSource, const QString &reason)
{
    throw EOleException(QStringLiteral("Adresse de base de données refusée « %1 » : %2").arg(dataSource, reason));
}
} // namespace

Location resolve(const QString &dataSource)
{
    Location where;
    QString path = dataSource;
    // SQLite reads any name starting so as a URI, whose parameters can turn
    // locking off (nolock, immutable, vfs) or create files (mode=rwc).
    if (dataSource.startsWith(QLatin1String("file:"))) {
        const QUrl url(dataSource);
        if (!url.isValid())
            refuse(dataSource, QStringLiteral("adresse file: illisible"));
        if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            refuse(dataSource, QStringLiteral("seuls les fichiers de cet ordinateur sont acceptés"));
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key == QLatin1String("mode") && value == QLatin1String("ro"))
                where.readOnly = true;
            else if ((key == QLatin1String("mode") && value == QLatin1String("rw"))
                     || (key == QLatin1String("cache") && value == QLatin1String("private")))
                continue; // what the program does anyway
            else
                refuse(dataSource, QStringLiteral("le paramètre « %1=%2 » n'est pas accepté ; donnez le chemin du "
                                                  "fichier, ou une adresse file: sans ce paramètre")
                                       .arg(key, value));
        }
        path = url.path(QUrl::FullyDecoded);
        if (path.isEmpty())
            refuse(dataSource, QStringLiteral("aucun fichier n'y est nommé"));
    }
    // An absolute path never starts with "file:", so SQLite takes it as it is.
    where.path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    return where;
}

void LockWaiter::install(sqlite3 *db)
{
    m_db = db;
    sqlite3_busy_handler(db, &LockWaiter::handler, this);
}

int LockWaiter::handler(void *self, int /*count*/)
{
    auto *w = static_cast<LockWaiter *>(self);
    // One call may wait for several locks in turn: one clock for all.
    if (!w->m_wait) {
        w->m_wait.emplace();
        w->m_clock.start();
        w->m_gaveUp = false;
    }
    const int elapsed = int(w->m_clock.elapsed());
    if (elapsed >= w->m_timeoutMs) {
        w->m_wait->failed();
        return 0;
    }
    if (LockWait *hook = lockWait()) {
        if (!hook->pause(elapsed, w->m_timeoutMs)) {
            w->m_gaveUp = true;
            return 0;
        }
    } else {
        sqlite3_sleep(qMin(10, w->m_timeoutMs - elapsed));
    }
    return 1;
}

void LockWaiter::settle(sqlite3 *db)
{
    if (db != m_db || !m_wait)
        return;
    m_wait.reset();
    if (m_gaveUp) {
        m_gaveUp = false;
        abandonWait();
    }
}

namespace {
bool damage(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}
} // namespace

bool keyStoreDamaged(sqlite3 *db)
{
    if (!sqlite3_db_filename(db, keyStoreSchema))
        return false;
    const QByteArray sql = QByteArray("PRAGMA ") + keyStoreSchema + ".quick_check(1)";
    sqlite3_stmt *check = nullptr;
    bool damaged = false;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &check, nullptr) != SQLITE_OK) {
        damaged = damage(sqlite3_extended_errcode(db));
    } else {
        const int rc = sqlite3_step(check);
        damaged = rc == SQLITE_ROW ? qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") != 0
                                   : damage(rc);
    }
    sqlite3_finalize(check);
    return damaged;
}

Damage FileState::note(sqlite3 *db, int rc)
{
    if (!damage(rc))
        return Damage::None;
    if (m_damaged)
        return Damage::File; // known already: no check of the store at each failure
    // The store is small beside the file, and its pages are looked at only
    // now: a healthy store costs nothing until a read fails. A file damaged
    // too is found by the read made again without the store.
    if (db && keyStoreDamaged(db)) {
        m_keyStoreDamaged = true;
        return Damage::KeyStore;
    }
    m_damaged = true;
    return Damage::File;
}

QString FileState::movedMessage()
{
    return QStringLiteral("Le fichier de la base de données a été supprimé ou remplacé depuis son ouverture : rien n'y "
                          "a été écrit");
}

QString FileState::damagedMessage() const
{
    return QStringLiteral("Le fichier de la base de données est endommagé : rien n'y a été écrit. Remettez en place une "
                          "sauvegarde, ou récupérez ce qui peut l'être avec « sqlite3 %1 .recover »")
        .arg(m_path);
}

void FileState::checkWritable(sqlite3 *db) const
{
    // In WAL mode SQLite itself does not look: a write would go to the old
    // file's log, which the file now at the path would then read as its own.
    int hasMoved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &hasMoved) == SQLITE_OK && hasMoved)
        throw EOleException(movedMessage());
    if (m_damaged)
        throw EOleException(damagedMessage());
}

void raise(sqlite3 *db, FileState *state)
{
    const int rc = sqlite3_extended_errcode(db);
    if (state) {
        if (state->note(db, rc) == Damage::KeyStore)
            throw EOleException(QStringLiteral("L'ordre alphabétique que le programme garde hors du fichier était "
                                               "endommagé : il est refait. Le fichier de la base de données n'y est "
                                               "pour rien ; recommencez"));
        // Found inside a write's transaction, which is rolled back: say what that means.
        if (state->damaged() && !sqlite3_get_autocommit(db) && sqlite3_db_readonly(db, "main") == 0)
            throw EOleException(state->damagedMessage());
    }
    // SQLite calls this one "readonly", which would send the user looking at permissions.
    if (rc == SQLITE_READONLY_DBMOVED)
        throw EOleException(FileState::movedMessage());
    throw EOleException(sqliteMessage(rc, QString::fromUtf8(sqlite3_errmsg(db))));
}

void execWrite(sqlite3 *db, FileState &state, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    state.locks().settle(db);
    if (rc == SQLITE_OK)
        return;
    state.note(db, sqlite3_extended_errcode(db));
    // A write finding the damage: say what it means rather than SQLite's bare words.
    if (state.damaged())
        throw EOleException(state.damagedMessage());
    raise(db, &state);
}

qint64 write(sqlite3 *db, FileState &state, const std::function<void()> &statement)
{
    state.checkWritable(db);
    // Inside the caller's transaction, the caller commits or rolls back, and
    // the file is looked at again before its commit.
    const bool own = sqlite3_get_autocommit(db);
    qint64 changed = 0;
    try {
        if (own)
            execWrite(db, state, "BEGIN IMMEDIATE");
        statement();
        changed = sqlite3_changes64(db);
        if (own) {
            // The file may have been swapped while the statement waited or
            // ran; until the commit, nothing of it has reached the disk.
            state.checkWritable(db);
            execWrite(db, state, "COMMIT");
        }
    } catch (...) {
        if (own && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (state.damaged())
            throw EOleException(state.damagedMessage());
        throw;
    }
    return changed;
}

} // namespace db::sqlitefile
