// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QByteArray>
#include <QString>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <optional>

#include "db/lockwait.h"

struct sqlite3;

// What the SQLite engine knows of the file behind its connections: where it
// is, and whether it may still be written to.
namespace db::sqlitefile {

struct Location {
    QByteArray path;       // absolute, never read by SQLite as a URI
    bool readOnly = false; // asked for by "mode=ro"
};

// The file a data source names: a plain path, or a file: URI whose
// parameters take no protection away. Raises EOleException otherwise.
Location resolve(const QString &dataSource);

// Waits for other programs' locks on one connection, handing the time to
// the program's LockWait hook, for at most the command time-out.
class LockWaiter
{
public:
    explicit LockWaiter(int timeoutMs) : m_timeoutMs(timeoutMs) {}
    void install(sqlite3 *db);
    // After each call on db that may have waited: ends the wait, and raises
    // EAbort when the user gave up.
    void settle(sqlite3 *db);

private:
    static int handler(void *self, int count);

    sqlite3 *m_db = nullptr;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    std::optional<LockWaitScope> m_wait;
    bool m_gaveUp = false;
};

// The schema the program's key store is attached as (SqliteFrenchOrder).
inline constexpr const char *keyStoreSchema = "tembrel_order";

// Whether db has the key store attached and SQLite's check of its pages
// finds them damaged. Asked only once a call has failed so.
bool keyStoreDamaged(sqlite3 *db);

enum class Damage { None, File, KeyStore };

class FileState
{
public:
    FileState(QString path, int timeoutMs) : m_path(std::move(path)), m_locks(timeoutMs) {}

    LockWaiter &locks() { return m_locks; }

    // Remembers a damaged file when rc (an extended result code of a call
    // on db) says so; damage of the key store attached to db is the
    // store's, remembered until takeKeyStoreDamage.
    Damage note(sqlite3 *db, int rc);
    bool damaged() const { return m_damaged; }
    bool takeKeyStoreDamage() { return m_keyStoreDamaged.exchange(false); }

    // Raises EOleException when writing through db could harm the file:
    // the file at the path is no longer the one db opened, or it is damaged.
    void checkWritable(sqlite3 *db) const;
    QString damagedMessage() const;
    static QString movedMessage();

private:
    QString m_path;
    std::atomic<bool> m_damaged = false;
    std::atomic<bool> m_keyStoreDamaged = false;
    LockWaiter m_locks;
};

// Raises the error of db's last call as EOleException; state, when given,
// learns of a damaged file.
[[noreturn]] void raise(sqlite3 *db, FileState *state = nullptr);

// Runs a statement of a write (BEGIN, COMMIT) on db, which may wait for
// another program's lock; a damaged file found meanwhile is said so.
void execWrite(sqlite3 *db, FileState &state, const char *sql);

// Runs a statement that writes (statement steps it to its end) and gives
// the rows it changed. Outside a transaction of the caller's, it runs in
// one of its own, and the file is looked at again before it is committed.
qint64 write(sqlite3 *db, FileState &state, const std::function<void()> &statement);

} // namespace db::sqlitefile
