// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgresanswer.h"

#include "postgreskeyedplan.h"

namespace db::pg {

QString expectResult(PGconn *conn, ResultHandle &res, ExecStatusType status)
{
    res.reset(PQgetResult(conn));
    if (res && PQresultStatus(res.get()) == status)
        return QString();
    const QString message = postgresResultMessage(conn, res.get());
    // Callers take an empty string as success, so a missing or unexpected result without a message
    // still needs a text.
    return message.isEmpty() ? QStringLiteral("La lecture des clés s'est arrêtée") : message;
}

void drainResults(PGconn *conn)
{
    while (PGresult *res = PQgetResult(conn)) {
        const bool copying = PQresultStatus(res) == PGRES_COPY_OUT;
        PQclear(res);
        // libpq keeps returning PGRES_COPY_OUT until the rows are read; skipping them would loop
        // forever.
        if (copying) {
            char *line = nullptr;
            while (PQgetCopyData(conn, &line, 0) >= 0)
                PQfreemem(line);
        }
    }
}

void endRead(PGconn *conn)
{
    drainResults(conn);
    // An error skips the rest of the sent text, its COMMIT included, and leaves the transaction
    // open.
    if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE)
        PQclear(PQexec(conn, "ROLLBACK"));
}

void sendCancel(PGcancel *c)
{
    if (c) {
        char error[256];
        // Only a request: the statement may still finish, and its results must be read either way.
        PQcancel(c, error, sizeof error);
    }
}

} // namespace db::pg
