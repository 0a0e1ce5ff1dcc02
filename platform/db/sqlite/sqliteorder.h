// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QHash>
#include <QString>
#include <optional>

struct sqlite3;

namespace db {

struct OrderedSelect;
namespace sqlitefile {
class FileState;
}

// The French collation "tembrel_fr" and the function tembrel_frkey(text),
// which gives the bytes that sort as the collation does, on one connection.
// Neither is written into the file: other programs read it as before.
void installFrenchCollation(sqlite3 *db);

// Orders the rows of a file by a text column in French. SQLite's NOCASE
// folds ASCII letters only, and sorting a million rows with a collation of
// our own takes seconds; so the program keeps, outside the user's file, a
// table of each ordered column's sort keys with an index on them, in a file
// of its own under the user's cache folder, attached to the connections.
// The statement then reads that index in order and each row by its rowid.
// Writes through this connection are noted by temporary triggers (they live
// in the connection only) and carried over before the next ordered read;
// after another program's commit, in this run or since the last one, the
// keys are made or compared again on a thread of their own (SortKeyBuild),
// the program's LockWait hook painting the windows and offering to give up.
// Where no such table can be kept (a view, a read-only folder), the
// statement sorts with the collation itself.
class SqliteFrenchOrder
{
public:
    // db: the connection that writes; path: the database file; timeoutMs:
    // how long the keys' own reads wait for another program's lock; state:
    // tells of a key store a read found damaged.
    SqliteFrenchOrder(sqlite3 *db, QString path, int timeoutMs, sqlitefile::FileState &state);

    // The statement to run for sql: sql itself unless it ends with an order
    // on one text column. Prepare it on db, or on a reader made ready.
    // May wait for the keys to be made: raises EAbort when the user gave up.
    // withoutKeys, when the statement reads the keys: one listing the same
    // row ids in the same order without them.
    QString statementFor(const QString &sql, QString *withoutKeys = nullptr);
    // Brings the keys that sql's statement will read up to date now, so
    // that the wait, and giving it up, come before the caller lets go of
    // what it shows. EAbort when the user gave up.
    void prepareFor(const QString &sql);
    // Makes another connection to the same file, with the collation
    // installed, able to run what statementFor gives.
    void readerReady(sqlite3 *reader) const;

    // Where the keys of a file are kept (tests, benchmarks).
    static QString cachePath(const QString &databasePath);

private:
    struct Index {
        QString name;                 // of the keys' table
        bool synced = false;
        qint64 seenChange = 0;        // last of this run's noted writes carried over
        qint64 dataVersion = -1;      // of the file when last compared
    };
    // The table of s's column's keys, up to date; none when the statement
    // sorts with the collation (collate) or as it is (numbers, dates).
    std::optional<QString> keysFor(const OrderedSelect &s, bool *collate);
    bool attach();
    // The store's keys made by our rules, or none left.
    bool checkRules();
    bool watch(const QString &table);
    bool bringUpToDate(Index &index, const QString &table, const QString &column);
    // This connection's own writes noted by the triggers, carried over at once.
    bool carryOver(const Index &index, const QString &table, const QString &column);
    bool run(const QString &sql);
    // The file's fingerprint when its keys last agreed with it; empty when
    // not known to agree (or in WAL mode, where it says nothing).
    QByteArray seen(const QString &index);
    bool remember(const QString &index, const QByteArray &print);
    // How the rows carried over change the digest of each slice holding
    // them (SortKeyBuild), by the slice's first rowid.
    struct SliceChange {
        qint64 rows = 0;
        quint64 digest = 0;
        qint64 rowsChange = 0;
        quint64 digestChange = 0;
    };
    // The changed rows' keys, before (after = false) or after they are carried over.
    bool sliceSums(const QString &keys, const QString &index, const QString &changed, QHash<qint64, SliceChange> &slices,
                   bool after);
    bool putSlices(const QString &index, const QHash<qint64, SliceChange> &slices);
    // Made or compared on a thread of their own while the program waits.
    bool build(const Index &index, const QString &table, const QString &column);
    // The damaged store emptied in place, once a run; false when it is not.
    bool resetStore();
    qint64 dataVersion();

    sqlite3 *m_db;
    QString m_path;
    int m_timeoutMs;
    QString m_cacheFile;
    bool m_attached = false;
    bool m_unavailable = false;
    sqlitefile::FileState &m_state;
    bool m_storeReset = false; // a damaged store emptied in this run
    bool m_storeRefused = false; // damaged again, or not emptied: not used for the rest of the run
    QHash<QString, Index> m_indexes; // by folded "table/column"
    QHash<QString, bool> m_watched;  // tables with triggers
};

} // namespace db
