// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "adoquery.h"

#include "adoconnection.h"
#include "exceptions.h"
#include "lockwait.h"

#include <algorithm>
#include <limits>

TADOQuery::TADOQuery(QObject *owner) : TDataSet(owner)
{
    m_letGo.setSingleShot(true);
    connect(&m_letGo, &QTimer::timeout, this, &TADOQuery::letGoSnapshot);
}

TADOQuery::~TADOQuery()
{
    Close();
    if (m_connection)
        m_connection->detach(this);
}

TADOConnection *TADOQuery::Connection() const
{
    return m_connection;
}

void TADOQuery::setConnection(TADOConnection *connection)
{
    if (m_connection == connection)
        return;
    Close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

db::Engine &TADOQuery::engine()
{
    if (!m_connection)
        raiseError(QStringLiteral("Propriété Connection manquante"));
    return m_connection->engine();
}

int TADOQuery::ExecSQL()
{
    return int(engine().execute(commandText()));
}

namespace {
constexpr int smallResult = 10000;
constexpr int smallResultWaitMs = 100;
// A result that holds a snapshot lets it go once no row was read for this
// long: others may then empty the log, and the rows read later show the
// database as it is then.
constexpr int letGoAfterMs = 2000;
constexpr int letGoPollMs = 100;
} // namespace

// The statement's columns; raises when it returns no rows.
static void takeColumns(const db::Statement &stmt, std::vector<db::ColumnInfo> &columns)
{
    const int n = stmt.columnCount();
    if (n == 0)
        throw EOleException(QStringLiteral("CommandText ne renvoie pas un ensemble de résultats"));
    for (int c = 0; c < n; ++c)
        columns.push_back(stmt.column(c));
}

void TADOQuery::internalOpen(std::vector<db::ColumnInfo> &columns)
{
    db::Engine &e = engine();
    const db::Features can = e.features();
    m_keysKnown = m_keysTaken = 0;
    m_keysFailed = false;
    m_stepped = 0;
    m_total = -1;
    if (can.keyedReads) {
        m_keyed = e.prepareKeyed(commandText());
        if (m_keyed) {
            for (int c = 0; c < m_keyed->columnCount(); ++c)
                columns.push_back(m_keyed->column(c));
            if (m_keyed->holdsSnapshot())
                m_letGo.start(letGoAfterMs);
            if (m_keyed->keepsSmallResult())
                return; // the first screen waits for its own keys only
            // A small result, listed at once, is read whole now: it then
            // stays as it opened whatever later happens to the file.
            try {
                m_keysKnown = m_keyed->waitKeys(smallResult + 1, smallResultWaitMs);
            } catch (const EOleException &) {
                return; // said when the rows before the failure are read
            }
            if (m_keyed->complete() && m_keysKnown <= smallResult) {
                for (; m_keysTaken < m_keysKnown; ++m_keysTaken)
                    appendUnread(m_keysTaken);
            }
            return;
        }
    }
    if (can.snapshotReads) {
        std::unique_ptr<db::Snapshot> snapshot = e.prepareSnapshot(commandText());
        if (snapshot) {
            takeColumns(*snapshot, columns);
            m_reader = std::move(snapshot);
            return;
        }
    }
    const std::unique_ptr<db::Statement> stmt = e.prepare(commandText());
    takeColumns(*stmt, columns);
    // Without a snapshot of its own the statement would see the writes made
    // meanwhile: read it all now.
    try {
        stepRows(*stmt, INT_MAX);
    } catch (...) {
        fetchFinished();
        throw;
    }
    fetchFinished();
}

bool TADOQuery::stepRows(db::Statement &stmt, int rows)
{
    for (int i = 0; i < rows; ++i) {
        if (!stmt.step())
            return false;
        m_row.clear();
        stmt.readRow(m_row);
        appendRow(m_row);
        ++m_stepped;
    }
    return true;
}

void TADOQuery::internalClose()
{
    m_letGo.stop();
    m_reader.reset();
    m_keyed.reset();
    m_keysKnown = m_keysTaken = 0;
    m_stepped = 0;
    m_total = -1;
}

void TADOQuery::internalSetAside()
{
    m_setAside = Reading{std::move(m_reader), m_stepped, m_total, std::move(m_keyed), m_keysKnown, m_keysTaken,
                         m_keysFailed};
    internalClose();
}

void TADOQuery::internalTakeBack()
{
    internalClose();
    if (!m_setAside)
        return;
    m_reader = std::move(m_setAside->reader);
    m_stepped = m_setAside->stepped;
    m_total = m_setAside->total;
    m_keyed = std::move(m_setAside->keyed);
    m_keysKnown = m_setAside->keysKnown;
    m_keysTaken = m_setAside->keysTaken;
    m_keysFailed = m_setAside->keysFailed;
    m_setAside.reset();
    if (m_keyed && m_keyed->holdsSnapshot())
        m_letGo.start(letGoAfterMs);
}

void TADOQuery::internalDropSetAside()
{
    m_setAside.reset();
}

bool TADOQuery::canFetchMore() const
{
    if (m_keyed)
        return !m_keysFailed && (!m_keyed->complete() || m_keysTaken < m_keysKnown);
    return m_reader != nullptr;
}

void TADOQuery::takeKeys(int rows, int waitMs)
{
    if (!canFetchMore())
        return;
    const qint64 wanted = m_keysTaken + rows;
    try {
        m_keysKnown = m_keyed->waitKeys(wanted, waitMs);
    } catch (...) {
        m_keysFailed = true; // the keys listed so far stay readable
        fetchFinished();
        throw;
    }
    for (const qint64 end = std::min(m_keysTaken + rows, m_keysKnown); m_keysTaken < end; ++m_keysTaken)
        appendUnread(m_keysTaken);
    if (!canFetchMore())
        fetchFinished();
}

void TADOQuery::fetchAvailable(int rows)
{
    if (m_keyed)
        takeKeys(rows, 0);
    else
        fetchMore(rows);
}

bool TADOQuery::readUnread(qint64 key, RowBuilder &row, bool wait)
{
    if (!m_keyed)
        return TDataSet::readUnread(key, row, wait);
    switch (m_keyed->readRow(key, row, wait)) {
    case db::KeyedResult::Read::Found:
        return true;
    case db::KeyedResult::Read::Gone:
        // Gone from the table since the query opened: it keeps its place.
        for (int c = 0; c < m_keyed->columnCount(); ++c)
            row.addNull();
        return true;
    case db::KeyedResult::Read::Busy:
        break;
    }
    return false;
}

void TADOQuery::unreadDone()
{
    if (!m_keyed)
        return;
    m_keyed->readsDone();
    if (m_letGo.isActive())
        m_letGo.start(letGoAfterMs);
}

// Once every key is listed; never in the middle of a wait for a lock.
void TADOQuery::letGoSnapshot()
{
    if (!m_keyed || !m_keyed->holdsSnapshot())
        return;
    if (!m_keysFailed && !db::waitingForLock()) {
        try {
            m_keysKnown = m_keyed->waitKeys(m_keysTaken, 0);
        } catch (const EOleException &) {
            m_keysFailed = true; // said when the rows are read; nothing more is listed
        }
        if (m_keyed->complete() || m_keysFailed)
            m_keyed->letGo(); // it keeps the snapshot while keys are still listed
        if (!m_keyed->holdsSnapshot())
            return;
    }
    m_letGo.start(letGoPollMs);
}

// A snapshot nobody looks at would still hold up others for as long as the
// query stays open (a WAL file's checkpoints): its keys are taken and it goes.
void TADOQuery::unshown()
{
    if (m_keyed && m_keyed->holdsSnapshot())
        m_letGo.start(0);
    if (!m_reader)
        return;
    std::unique_ptr<db::KeyedResult> keyed = m_reader->releaseSnapshot();
    if (!keyed)
        return;
    m_reader.reset();
    m_keyed = std::move(keyed);
    m_keysKnown = m_keysTaken = 0;
    m_keysFailed = false;
    m_stepped = 0;
    m_total = -1;
    forgetRows();
}

void TADOQuery::fetchMore(int rows)
{
    if (m_keyed) {
        takeKeys(rows, -1);
        return;
    }
    if (!m_reader)
        return;
    bool more = false;
    try {
        more = stepRows(*m_reader, rows);
    } catch (...) {
        m_reader.reset();
        fetchFinished();
        throw;
    }
    if (!more) {
        m_reader.reset();
        fetchFinished();
    }
}

qint64 TADOQuery::pendingRowCount()
{
    if (m_keyed) {
        if (!m_keysFailed && !m_keyed->complete()) {
            const qint64 counted = m_keyed->countRows();
            if (counted >= 0)
                return counted - m_keysTaken;
            try {
                m_keysKnown = m_keyed->waitKeys(std::numeric_limits<qint64>::max());
            } catch (...) {
                m_keysFailed = true;
                throw;
            }
        }
        return m_keysKnown - m_keysTaken;
    }
    if (!m_reader)
        return 0;
    if (m_total < 0)
        m_total = m_reader->countRows();
    return m_total - m_stepped;
}

QString TADOQuery::baseTable(const std::vector<TField *> &fields) const
{
    QString table;
    for (const TField *f : fields) {
        const QString t = f->info().table;
        if (t.isEmpty() || (!table.isEmpty() && t.compare(table, Qt::CaseInsensitive) != 0))
            raiseError(QStringLiteral("Impossible de modifier ces données : la requête ne porte pas sur une seule table"));
        table = t;
    }
    if (table.isEmpty())
        raiseError(QStringLiteral("Impossible de modifier ces données : la requête ne porte pas sur une table"));
    return table;
}

// "=" where it can: the server uses no index for IS NOT DISTINCT FROM.
static QString equalTo(const QString &column, const Variant &value, QList<Variant> &params)
{
    if (value.isNull() || value.isEmpty())
        return column + QStringLiteral(" IS NULL");
    params << value;
    return column + QStringLiteral(" = ?");
}

db::WriteTarget TADOQuery::writeTarget(const std::vector<TField *> &fields)
{
    return engine().writeTarget(commandText(), baseTable(fields));
}

// The WHERE clause that reaches the one row the user sees, and its values:
// by the primary key when the query reads all of it and it is not NULL,
// else by the row's identity, found from every value it holds. Raises when neither can tell
// it from the others.
QString TADOQuery::locateRow(const db::WriteTarget &target, const std::vector<TField *> &fields, const Row &original,
                             QList<Variant> &params)
{
    db::Engine &e = engine();
    std::vector<TField *> keyFields;
    for (const QString &k : target.key) {
        const auto it = std::find_if(fields.cbegin(), fields.cend(), [&](const TField *f) {
            return f->info().origin.compare(k, Qt::CaseInsensitive) == 0;
        });
        if (it != fields.cend())
            keyFields.push_back(*it);
    }
    // SQLite lets the key of a rowid table hold NULL, in several rows.
    const bool nullKey = std::any_of(keyFields.cbegin(), keyFields.cend(), [&](const TField *f) {
        return original[f->Index()].isNull() || original[f->Index()].isEmpty();
    });
    if (!target.key.isEmpty() && int(keyFields.size()) == target.key.size() && !(nullKey && !target.rowId.isEmpty())) {
        QStringList terms;
        for (TField *f : keyFields)
            terms << equalTo(e.quoteIdentifier(f->info().origin), original[f->Index()], params);
        return QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    }
    if (target.rowId.isEmpty()) {
        const QString what = target.view ? QStringLiteral("La vue") : QStringLiteral("La table");
        raiseError(target.key.isEmpty()
                       ? QStringLiteral("%1 « %2 » n'a pas de clé primaire : impossible d'y désigner cette seule ligne. "
                                        "Rien n'a été modifié")
                             .arg(what, target.table)
                       : QStringLiteral("La requête ne lit pas toute la clé primaire de la table « %1 » : impossible "
                                        "d'y désigner cette seule ligne. Rien n'a été modifié")
                             .arg(target.table));
    }
    QStringList columns;
    QList<Variant> values;
    for (TField *f : fields) {
        columns << f->info().origin;
        values << original[f->Index()];
    }
    const QList<Variant> ids = e.rowIdentities(target, columns, values);
    if (ids.isEmpty())
        expectOneRow(target.table, 0);
    // Rows alike in every column are one and the same to the user: any of
    // them will do. Alike only in the columns read, they are not.
    if (ids.size() > 1) {
        for (const QString &c : target.columns) {
            if (!columns.contains(c, Qt::CaseInsensitive))
                raiseError(tooManyRows(target.table));
        }
    }
    params << ids.first();
    return QStringLiteral(" WHERE %1 = ?").arg(target.rowId);
}

QString TADOQuery::tooManyRows(const QString &table)
{
    return QStringLiteral("Plusieurs lignes de la table « %1 » répondent à la description de cette ligne : "
                          "impossible de la désigner seule. Rien n'a été modifié")
        .arg(table);
}

void TADOQuery::expectOneRow(const QString &table, qint64 changed) const
{
    if (changed == 0)
        raiseError(QStringLiteral("Impossible de trouver la ligne à mettre à jour : elle a pu être modifiée "
                                  "ou supprimée depuis sa lecture. Rien n'a été modifié"));
    if (changed > 1)
        raiseError(tooManyRows(table));
}

// The row goes in, then the grid shows it as the table stored it: its key
// or rowid as the table gave them, its defaults, what its triggers wrote.
void TADOQuery::internalInsert(const std::vector<TField *> &fields, Row &values)
{
    db::Engine &e = engine();
    const db::WriteTarget target = writeTarget(fields);
    const QString table = e.quoteIdentifier(target.table);
    QStringList names, marks, stored;
    QList<Variant> params;
    for (TField *f : fields) {
        stored << e.quoteIdentifier(f->info().origin);
        if (values[f->Index()].isNull())
            continue; // let the table's defaults and keys fill it
        names << e.quoteIdentifier(f->info().origin);
        marks << QStringLiteral("?");
        params << values[f->Index()];
    }
    // What finds the row again; without it, the values as the insert left them.
    QStringList identity;
    if (!target.rowId.isEmpty())
        identity << target.rowId;
    else
        for (const QString &k : target.key)
            identity << e.quoteIdentifier(k);
    const QString returning = QStringLiteral(" RETURNING ") + (identity.isEmpty() ? stored : identity).join(QLatin1Char(','));
    const QString sql = (names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                         : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                               .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))
        + returning;

    db::WriteTransaction write(e, e.quoteIdentifier(target.table));
    Row row;
    int rows = 0;
    {
        auto stmt = e.prepare(sql, params);
        while (stmt->step()) {
            if (++rows == 1)
                for (int c = 0; c < stmt->columnCount(); ++c)
                    row.push_back(stmt->value(c));
        }
    }
    if (rows != 1)
        raiseError(QStringLiteral("La base de données n'a pas ajouté la ligne (une règle de la table l'a écartée). "
                                  "Rien n'a été ajouté"));
    if (!identity.isEmpty()) {
        QStringList terms;
        QList<Variant> key;
        for (int i = 0; i < identity.size(); ++i)
            terms << equalTo(identity.at(i), row.at(size_t(i)), key);
        auto stmt = e.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                  .arg(stored.join(QLatin1Char(',')), table, terms.join(QStringLiteral(" AND "))),
                              key);
        row.clear();
        if (stmt->step())
            for (int c = 0; c < stmt->columnCount(); ++c)
                row.push_back(stmt->value(c));
    }
    if (row.size() != fields.size())
        raiseError(QStringLiteral("La ligne ajoutée ne se retrouve pas dans la table « %1 ». Rien n'a été ajouté")
                       .arg(target.table));
    write.commit();
    for (size_t i = 0; i < fields.size(); ++i)
        values[fields[i]->Index()] = row[i];
}

void TADOQuery::internalUpdate(const std::vector<TField *> &fields, const Row &original, const Row &values)
{
    db::Engine &e = engine();
    QStringList sets;
    QList<Variant> params;
    for (TField *f : fields) {
        if (values[f->Index()] == original[f->Index()] && values[f->Index()].type() == original[f->Index()].type())
            continue;
        sets << e.quoteIdentifier(f->info().origin) + QStringLiteral(" = ?");
        params << values[f->Index()];
    }
    if (sets.isEmpty())
        return;
    const db::WriteTarget target = writeTarget(fields);
    db::WriteTransaction write(e, e.quoteIdentifier(target.table));
    const QString where = locateRow(target, fields, original, params);
    expectOneRow(target.table,
                 e.execute(QStringLiteral("UPDATE %1 SET %2").arg(e.quoteIdentifier(target.table), sets.join(QStringLiteral(", ")))
                               + where,
                           params));
    write.commit();
}

void TADOQuery::internalDelete(const std::vector<TField *> &fields, const Row &original)
{
    db::Engine &e = engine();
    const db::WriteTarget target = writeTarget(fields);
    db::WriteTransaction write(e, e.quoteIdentifier(target.table));
    QList<Variant> params;
    const QString where = locateRow(target, fields, original, params);
    expectOneRow(target.table, e.execute(QStringLiteral("DELETE FROM %1").arg(e.quoteIdentifier(target.table)) + where, params));
    write.commit();
}
