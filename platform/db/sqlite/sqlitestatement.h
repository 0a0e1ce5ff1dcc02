// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "db/engine.h"
#include "sqlitefile.h"
#include "sqlitehandles.h"

#include <memory>

namespace db {

// A statement stepped on one connection; a wait for another program's lock
// is settled after each step, as the connection's own thread waits for it.
class SqliteStatement : public Statement
{
public:
    SqliteStatement(sqlite3 *db, StatementHandle stmt, std::shared_ptr<sqlitefile::FileState> state);

    int columnCount() const override;
    ColumnInfo column(int i) const override;
    bool step() override;
    void readRow(RowBuilder &row) const override;
    Variant value(int col) const override;

private:
    sqlite3 *m_db;
    StatementHandle m_stmt;
    std::shared_ptr<sqlitefile::FileState> m_state;
};

namespace sqlitestatement {
// One statement, refusing an empty text or a second statement after it.
StatementHandle prepareOne(sqlite3 *db, const QString &sql, sqlitefile::FileState *state = nullptr);
void bind(sqlite3 *db, sqlite3_stmt *stmt, const QList<Variant> &params);
bool run(sqlite3 *db, const char *sql);
QByteArray journalMode(sqlite3 *db);
void tune(sqlite3 *db);
} // namespace sqlitestatement

} // namespace db
