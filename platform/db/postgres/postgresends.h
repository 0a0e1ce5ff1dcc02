// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "postgreshandles.h"
#include "postgresprobe.h"

#include <QByteArray>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace db {

class PostgresReaders;

// The count and the last rows of a listing, read in its exported snapshot,
// each statement on a connection and a thread of its own, all at once: the
// last rows wait for the longest of them, not for their sum. The last rows
// of a filtered result are asked twice: as the server plans them (backwards
// through the order's index, passing one by one every row the filter leaves
// out) and by a scan of the table that keeps the last rows of the order;
// the first answer is kept and the other statement cancelled. Where the
// order's index serves the filter and the order (a probe), the last values
// are found in the index alone and the last rows read within them, and no
// scan is asked for.
class PostgresEnds
{
public:
    // Starts the statements; without tailSql only the count is read, and
    // scanTail asks for the last rows by a scan as well; with tailProbe the
    // last rows through the index are read within the values it finds.
    PostgresEnds(PostgresReaders *readers, const QByteArray &snapshot, const QByteArray &countSql,
                 const QByteArray &tailSql, bool scanTail, const std::optional<PostgresProbe> &tailProbe);
    // Cancels what still runs and waits for its threads.
    ~PostgresEnds();
    PostgresEnds(const PostgresEnds &) = delete;
    PostgresEnds &operator=(const PostgresEnds &) = delete;

    // Waits for the count and for the last rows (the first set in; none once
    // every statement for them failed), then cancels the others; gives the
    // count, -1 when it failed or the reads were stopped.
    qint64 wait(pg::ResultHandle &tail);
    // From any thread: what still runs is cancelled, and wait returns.
    void stop();

private:
    struct Read;
    void run(Read &read);
    bool probe(PGconn *conn, Read &read, const QByteArray &begin, pg::ResultHandle &rows);
    void cancel(Read &read);

    PostgresReaders *m_readers;
    const QByteArray m_snapshot;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Read>> m_reads; // the count, then the last rows' statements
    bool m_stop = false;
};

} // namespace db
