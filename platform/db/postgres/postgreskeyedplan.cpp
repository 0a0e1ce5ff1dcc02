// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "postgreskeyedplan.h"

#include "db/enginemessages.h"
#include "db/exceptions.h"
#include "db/secrets.h"
#include "db/sqltext.h"
#include "postgreswait.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

namespace db {

namespace {

// "SELECT * FROM table ..." where each row is one row of that table, and
// nothing after the table depends on the columns being all of its own.
bool plainRead(const QString &sql, QString &table, QString &rest)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*select\s+\*\s+from\s+((?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*)(?:\s*\.\s*(?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*))?)(\s.*)?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A join or a set operation makes rows of several, and so does a comma
    // among the tables; "order by 2" means another column once only the key
    // is selected.
    static const QRegularExpression others(
        QStringLiteral(R"(\b(join|union|intersect|except|group|having|window|for|limit|offset|fetch)\b|\bby\s+[0-9]|,\s*[0-9]+\s*($|,|asc|desc))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tables(QStringLiteral(R"(^[^,]*?(\b(where|order|limit|offset)\b|$))"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The words of a filter's text, a quoted name or a comment are not the
    // statement's: the checks read the code alone, the parts come from sql.
    const QString code = sqltext::codeOnly(sql, sqltext::Dialect::Postgres);
    const QRegularExpressionMatch m = form.match(code);
    if (!m.hasMatch())
        return false;
    table = sql.mid(m.capturedStart(1), m.capturedLength(1));
    const qsizetype at = m.hasCaptured(2) ? m.capturedStart(2) : sql.size();
    rest = sql.mid(at);
    while (rest.endsWith(QLatin1Char(';')) || (!rest.isEmpty() && rest.back().isSpace()))
        rest.chop(1);
    const QString restCode = code.mid(at, rest.size());
    return tables.match(restCode).hasMatch() && !others.match(restCode).hasMatch() && !restCode.contains(QLatin1Char(';'));
}

// The table's oid and name, its key and every column, whether of citext,
// its collation, whether most pages are all-visible, the collations of the
// plain indexes that lead with it: one row a column. The pages marked
// all-visible at the last VACUUM, less one for each dead row since (each
// lies on a page whose mark a write took away), against the pages now.
const char *const tableQuery =
    "SELECT c.oid, c.relname, quote_ident(k.attname), k.attnum, a.attnum, a.attname, ty.typname = 'citext', "
    "co.collname, (c.relallvisible - least(c.relallvisible, pg_stat_get_dead_tuples(c.oid))) * 2 "
    ">= pg_relation_size(c.oid) / current_setting('block_size')::int AND c.relallvisible > 0, "
    "(SELECT string_agg(ic.collname::text, E'\\n') FROM pg_index x JOIN pg_collation ic ON ic.oid = x.indcollation[0] "
    "JOIN pg_opclass oc ON oc.oid = x.indclass[0] JOIN pg_am am ON am.oid = oc.opcmethod "
    "WHERE x.indrelid = c.oid AND x.indkey[0] = a.attnum AND x.indisvalid AND x.indpred IS NULL "
    "AND oc.opcdefault AND am.amname = 'btree') "
    "FROM pg_class c JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND i.indnatts = 1 "
    "JOIN pg_attribute k ON k.attrelid = c.oid AND k.attnum = i.indkey[0] "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "JOIN pg_type ty ON ty.oid = a.atttypid LEFT JOIN pg_collation co ON co.oid = a.attcollation "
    "WHERE c.oid = to_regclass($1) AND (c.relkind = 'p' OR (c.relkind = 'r' AND NOT c.relhassubclass)) "
    "ORDER BY a.attnum";

const char *const tableStatement = "tembrel_keyed_table3";

struct Word {
    QString folded;
    qsizetype start;
    qsizetype end;
};

// The plain words of text at depth 0, and whether a comment is among them.
QList<Word> topLevelWords(const QString &text, bool &comment)
{
    QList<Word> words;
    int depth = 0;
    comment = false;
    for (const sqltext::Span &span : sqltext::Spans(text, sqltext::Dialect::Postgres)) {
        if (span.kind != sqltext::Span::Code) {
            comment = comment || span.kind == sqltext::Span::Comment;
            continue;
        }
        for (qsizetype i = span.start; i < span.end;) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            if (sqltext::isIdentifierChar(c)) {
                qsizetype j = i;
                while (j < span.end && sqltext::isIdentifierChar(text.at(j)))
                    ++j;
                if (depth == 0)
                    words.append({text.mid(i, j - i).toLower(), i, j});
                i = j;
                continue;
            }
            if (c == QLatin1Char(',') && depth == 0)
                words.append({QStringLiteral(","), i, i + 1});
            ++i;
        }
    }
    return words;
}

// The pattern of a match that every value matching pattern case-blind
// matches too when both are folded in ASCII alone, which the server does
// byte by byte where citext folds each value through the collation's
// library (about 1 us a row). Only letters folding maps to from another
// character need care: 'i' (from U+0130, and accented I's in Lithuanian),
// 'j' (Lithuanian) and 'k' (the Kelvin sign) become '_', which takes that
// one character. Empty when no such pattern is known: a '_' of the user's
// (one character may fold to several), a backslash, any other character
// than ASCII, or nothing to match but '%'.
QString asciiFoldedPattern(const QString &pattern)
{
    QString folded;
    bool letters = false;
    for (const QChar c : pattern) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f || u == u'_' || u == u'\\')
            return QString();
        const char16_t lower = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        if (lower == u'i' || lower == u'j' || lower == u'k')
            folded += QLatin1Char('_');
        else
            folded += QChar(lower);
        letters = letters || u != u'%';
    }
    return letters ? folded : QString();
}

// "WHERE column LIKE 'pattern' ESCAPE ''" on a citext column, as the
// window's filter reads on the server: the cheap match in ASCII is asked
// first, and citext's own only of the rows that pass it. Same rows; the
// planner also estimates the filter's rows better by it (the ASCII match
// has the column's statistics), and scans rather than walk the order's
// index past rows it leaves out. Anything else is left as written.
QString withAsciiMatchFirst(const QString &rest, const QSet<QString> &caseBlind)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*where\s+("x*"|[A-Za-z_][A-Za-z0-9_]*)\s+like\s+('[ ]*')\s+escape\s+''(\s+order\s+by\s.*|\s*)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(sqltext::codeOnly(rest, sqltext::Dialect::Postgres));
    if (!m.hasMatch())
        return rest;
    const QString written = rest.mid(m.capturedStart(1), m.capturedLength(1));
    const QString name = written.startsWith(QLatin1Char('"')) ? sqltext::unquoted(written) : written.toLower();
    if (!caseBlind.contains(name))
        return rest;
    const QString folded = asciiFoldedPattern(sqltext::unquoted(QStringView(rest).mid(m.capturedStart(2), m.capturedLength(2))));
    if (folded.isEmpty())
        return rest;
    return rest.left(m.capturedStart(1)) + QLatin1Char('(') + written + QStringLiteral("::text COLLATE \"C\") ILIKE ")
        + sqltext::quoteLiteral(folded) + QStringLiteral(" AND ") + rest.mid(m.capturedStart(1));
}

} // namespace

QString postgresResultMessage(PGconn *conn, const PGresult *res)
{
    const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) {
        const QString lost = maskSecrets(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        return PQstatus(conn) == CONNECTION_BAD ? postgresMessage(QStringLiteral("08006"), lost) : lost;
    }
    auto field = [res](int code) { return maskSecrets(QString::fromUtf8(PQresultErrorField(res, code)).trimmed()); };
    return postgresMessage(field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY), field(PG_DIAG_COLUMN_NAME),
                           field(PG_DIAG_MESSAGE_DETAIL));
}

std::optional<ReversedOrder> postgresReversedOrder(const QString &rest)
{
    bool comment = false;
    const QList<Word> words = topLevelWords(rest, comment);
    qsizetype at = -1;
    int first = -1;
    for (int w = 0; w + 1 < words.size(); ++w) {
        if (words[w].folded == QLatin1String("order") && words[w + 1].folded == QLatin1String("by")) {
            at = words[w].start;
            first = w + 2;
        }
    }
    if (at < 0 || comment)
        return std::nullopt;
    ReversedOrder order;
    order.before = rest.left(at);
    order.order = rest.mid(at).trimmed();
    for (const Word &word : words)
        order.filtered = order.filtered || (word.start < at && word.folded == QLatin1String("where"));
    QStringList items;
    qsizetype itemStart = words[first - 1].end;
    int w = first;
    while (true) {
        // The item runs to the next comma at depth 0, or to the end.
        int end = w;
        while (end < words.size() && words[end].folded != QLatin1String(","))
            ++end;
        const qsizetype itemEnd = end < words.size() ? words[end].start : rest.size();
        // Its trailing words: [ASC | DESC] [NULLS FIRST | LAST].
        int last = end - 1;
        qsizetype exprEnd = itemEnd;
        QString nulls;
        if (last - 1 >= w && words[last - 1].folded == QLatin1String("nulls")
            && (words[last].folded == QLatin1String("first") || words[last].folded == QLatin1String("last"))) {
            nulls = words[last].folded == QLatin1String("first") ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
            exprEnd = words[last - 1].start;
            last -= 2;
        }
        bool descending = false;
        if (last >= w && (words[last].folded == QLatin1String("asc") || words[last].folded == QLatin1String("desc"))) {
            descending = words[last].folded == QLatin1String("desc");
            exprEnd = words[last].start;
            --last;
        }
        for (int u = w; u <= last; ++u) {
            if (words[u].folded == QLatin1String("using") || words[u].folded == QLatin1String("nulls"))
                return std::nullopt;
        }
        const QString expression = rest.mid(itemStart, exprEnd - itemStart).trimmed();
        if (expression.isEmpty())
            return std::nullopt;
        items << expression + (descending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) + nulls;
        if (items.size() == 1) {
            order.firstItem = rest.mid(itemStart, itemEnd - itemStart).trimmed();
            order.firstExpression = expression;
            order.firstDescending = descending;
            order.firstReversed = items.front();
        }
        if (end >= words.size())
            break;
        itemStart = words[end].end;
        w = end + 1;
    }
    order.reversed = items.join(QStringLiteral(", "));
    return order;
}

std::optional<PostgresKeyedPlan> postgresKeyedPlan(PGconn *conn, const QByteArray &sql, int timeoutMs, int &tableQueryFor)
{
    QString table, rest;
    if (!plainRead(QString::fromUtf8(sql), table, rest))
        return std::nullopt;
    // The statement prepared (which waits for a lock on the table as reading
    // would), its columns and its table's key, in one round trip.
    const QByteArray tableName = table.toUtf8();
    const char *values[] = {tableName.constData()};
    if (!PQenterPipelineMode(conn))
        return std::nullopt;
    // The catalog's query is prepared once for each session.
    const bool prepare = tableQueryFor != PQbackendPID(conn);
    const int wanted = prepare ? 4 : 3;
    int queued = 0;
    if (prepare && PQsendPrepare(conn, tableStatement, tableQuery, 1, nullptr))
        ++queued;
    if (queued == wanted - 3 && PQsendPrepare(conn, "", sql.constData(), 0, nullptr))
        ++queued;
    if (queued == wanted - 2 && PQsendDescribePrepared(conn, ""))
        ++queued;
    if (queued == wanted - 1 && PQsendQueryPrepared(conn, tableStatement, 1, values, nullptr, nullptr, 0))
        ++queued;
    PQpipelineSync(conn);
    std::vector<pg::ResultHandle> results = pg::awaitPipeline(conn, queued, timeoutMs);
    if (queued != wanted)
        return std::nullopt;
    if (prepare) {
        if (!results[0] || PQresultStatus(results[0].get()) != PGRES_COMMAND_OK)
            return std::nullopt;
        tableQueryFor = PQbackendPID(conn);
        results.erase(results.begin());
    }
    const char *state = results[0] ? PQresultErrorField(results[0].get(), PG_DIAG_SQLSTATE) : nullptr;
    if (state && qstrcmp(state, "57014") == 0) // the statement time-out
        throw EOleException(postgresResultMessage(conn, results[0].get()));
    for (const auto &[res, status] : {std::pair{results[0].get(), PGRES_COMMAND_OK}, std::pair{results[1].get(), PGRES_COMMAND_OK},
                                      std::pair{results[2].get(), PGRES_TUPLES_OK}}) {
        if (!res || PQresultStatus(res) != status)
            return std::nullopt; // the ordinary road says why
    }
    PostgresKeyedPlan plan;
    plan.described = std::move(results[1]);
    const PGresult *d = plan.described.get();
    const PGresult *t = results[2].get();
    const int n = PQnfields(d);
    // Every column of the table, each once, and nothing else.
    if (n == 0 || PQntuples(t) != n)
        return std::nullopt;
    const Oid oid = Oid(QByteArray(PQgetvalue(t, 0, 0)).toULong());
    const int keyAttnum = QByteArray(PQgetvalue(t, 0, 3)).toInt();
    QHash<int, QString> names;
    QSet<QString> caseBlind;
    ProbeColumns probed;
    probed.visible = PQgetvalue(t, 0, 8)[0] == 't';
    for (int r = 0; r < n; ++r) {
        const QString name = QString::fromUtf8(PQgetvalue(t, r, 5));
        names.insert(QByteArray(PQgetvalue(t, r, 4)).toInt(), name);
        if (PQgetvalue(t, r, 6)[0] == 't')
            caseBlind.insert(name);
        probed.collation.insert(name, QString::fromUtf8(PQgetvalue(t, r, 7)));
        if (!PQgetisnull(t, r, 9))
            probed.indexed.insert(name, QString::fromUtf8(PQgetvalue(t, r, 9)).split(QLatin1Char('\n')));
    }
    plan.table = QString::fromUtf8(PQgetvalue(t, 0, 1));
    plan.keyColumn = -1;
    for (int i = 0; i < n; ++i) {
        if (PQftable(d, i) != oid || !names.contains(PQftablecol(d, i)))
            return std::nullopt;
        plan.origins << names.take(PQftablecol(d, i));
        if (PQftablecol(d, i) == keyAttnum)
            plan.keyColumn = i;
    }
    if (plan.keyColumn < 0)
        return std::nullopt;
    const QByteArray column(PQgetvalue(t, 0, 2));
    const QString written = rest;
    rest = withAsciiMatchFirst(rest, caseBlind);
    plan.probe = postgresProbe(tableName, written, rest, probed);
    // A comment may end the text, hence the new lines.
    const QByteArray from = " FROM " + tableName + rest.toUtf8();
    plan.rowsSql = "SELECT * FROM " + tableName + " WHERE " + column + " = ANY ($1)";
    plan.headSql = "SELECT *" + from + "\nLIMIT " + QByteArray::number(postgresHeadRows);
    plan.keysSql = "COPY (SELECT " + column + from + "\n) TO STDOUT";
    plan.lockSql = "LOCK TABLE " + tableName + " IN ACCESS SHARE MODE";
    if (const std::optional<ReversedOrder> order = postgresReversedOrder(rest)) {
        const QByteArray before = order->before.toUtf8();
        plan.tailSql = "SELECT * FROM " + tableName + before + " ORDER BY " + order->reversed.toUtf8() + "\nLIMIT "
            + QByteArray::number(postgresHeadRows);
        plan.countSql = "SELECT count(*) FROM " + tableName + before;
        plan.filtered = order->filtered;
        if (plan.probe)
            plan.tailProbe = postgresTurnedRound(*plan.probe, *order);
    } else {
        plan.countSql = "SELECT count(*) FROM (SELECT 1" + from + "\n) AS listed";
    }
    return plan;
}

} // namespace db
