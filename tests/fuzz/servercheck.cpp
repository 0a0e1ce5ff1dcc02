// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "servercheck.h"

#include "ADOSqlExecute.h"
#include "composecheck.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/exceptions.h"
#include "db/sqlite/sqlitelike.h"

#include <QList>
#include <cmath>

namespace servercheck {

namespace {

// Joins a finding to the statement behind it. The result cannot be empty, which matters because an
// empty text means that the input passed.
QString fail(const QString &what, const QString &sql)
{
    return what + QStringLiteral("\n  statement: ") + sql;
}

// The checks branch on this: with U+0000 in the text a statement has to fail, without it the text
// has to come back unchanged.
bool holdsNul(const QString &text)
{
    return text.contains(QChar(0));
}

// The rows of a query through the program's engine, each as its cells' texts.
QList<QStringList> rows(TADOConnection &connection, const QString &sql)
{
    TADOQuery q;
    q.setConnection(&connection);
    q.SQL() << sql;
    // Open throws when the engine refuses the statement; the callers catch that and decide whether
    // the refusal was expected.
    q.Open();
    QList<QStringList> out;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList cells;
        // NULL gets a marker of its own, so that checkValue can tell it from an empty text.
        for (int i = 0; i < q.FieldCount(); ++i)
            cells << (q.Fields(i)->IsNull() ? QStringLiteral("<NULL>") : q.Fields(i)->AsString());
        out << cells;
    }
    return out;
}

// Sorted by CustNo, so that two readings of an unchanged table are equal as lists; checkWrite
// relies on that to see whether a statement wrote.
QList<QStringList> customers(TADOConnection &connection)
{
    return rows(connection, QStringLiteral("SELECT CustNo, societe, Adresse FROM customer ORDER BY CustNo"));
}

// Leaves the table empty or holding just the given row. The row is pasted into the statement as
// SQL, so it must be a literal of this code's own and not text from the input.
void reset(TADOConnection &connection, const QString &row = QString())
{
    connection.engine().execute(QStringLiteral("DELETE FROM customer"));
    if (!row.isEmpty())
        connection.engine().execute(QStringLiteral("INSERT INTO customer (CustNo, societe, Adresse) VALUES ") + row);
}

// Runs a SELECT of the literal that SqlValue makes from the text and compares the single cell with
// that text. Kind 1 must match character for character, kind 2 as a number; other kinds pass
// unchecked.
QString checkValue(TADOConnection &connection, const QString &text, int kind)
{
    if (kind != 1 && kind != 2)
        return QString();
    QString value;
    try {
        SqlValue(text, kind, value, QStringLiteral("col"));
    } catch (const Exception &) {
        return QString(); // not a number: no SQL at all
    }
    const QString sql = QStringLiteral("SELECT ") + value;
    QList<QStringList> got;
    try {
        got = rows(connection, sql);
    } catch (const Exception &e) {
        // With U+0000 in the text the refusal is what is wanted; with another text it is a
        // finding.
        return holdsNul(text) ? QString() : fail(QStringLiteral("the value does not run: ") + e.message(), sql);
    }
    if (holdsNul(text))
        return fail(QStringLiteral("a text holding U+0000 ran"), sql);
    if (got.size() != 1 || got.first().size() != 1)
        return fail(QStringLiteral("the value is not one value"), sql);
    const QString back = got.first().first();
    if (kind == 1 && back != text)
        return fail(QStringLiteral("the literal reads back as: ") + back, sql);
    bool ok = false;
    const double typed = text.toDouble(&ok);
    // Empty and NULL must go together both ways: an empty text read back as 0 fails, and so does
    // "5" read back as NULL.
    if (kind == 2 && text.isEmpty() != (back == QLatin1String("<NULL>")))
        return fail(QStringLiteral("the number reads back as: ") + back, sql);
    if (kind == 2 && ok && std::isfinite(typed) && back.toDouble() != typed)
        return fail(QStringLiteral("the number reads back as: ") + back, sql);
    return QString();
}

// After a statement from the record form: the rows are as they were, or the one meant holds the typed texts.
QString checkWrite(TADOConnection &connection, const QString &sql, const QString &societe, const QString &adresse,
                   const QList<QStringList> &before)
{
    QString error;
    const bool ran = ExecuteSql(&connection, sql, &error);
    const QList<QStringList> after = customers(connection);
    // Neither a success nor a changed table is accepted here: the U+0000 must stop the statement
    // before it writes.
    if (holdsNul(societe) || holdsNul(adresse)) {
        if (ran || after != before)
            return fail(QStringLiteral("a text holding U+0000 was written"), sql);
        return QString();
    }
    // A refusal by the server is not a failure in itself; it becomes one when the rows changed all
    // the same.
    if (!ran)
        return after == before ? QString() : fail(QStringLiteral("a refused statement wrote: ") + error, sql);
    if (after == before)
        return QString(); // an UPDATE whose key matched no row
    // The table held no row before an INSERT and one before an UPDATE, so a write that went in
    // must leave exactly one.
    if (after.size() != 1)
        return fail(QStringLiteral("the statement left %1 rows").arg(after.size()), sql);
    // Cells 1 and 2 are societe and Adresse, in the column order of customers(); the number in
    // cell 0 is not compared.
    if (after.first().value(1) != societe || after.first().value(2) != adresse)
        return fail(QStringLiteral("the values read back as: ") + after.first().join(QStringLiteral(" / ")), sql);
    return QString();
}

// Works on code points, not UTF-16 units, so a surrogate pair is folded as one character.
// likeMatches gets both its pattern and its text in this form.
QList<char32_t> folded(const QString &s)
{
    QList<char32_t> out;
    for (char32_t c : s.toUcs4())
        out << QChar::toCaseFolded(c);
    return out;
}

// Stores a decoy as customer 1 and the filter text as customer 2, runs the browse SELECT and looks
// at which numbers come back. Whether the decoy belongs among them is worked out with the
// program's own LIKE, which serves as the reference for the server's.
QString checkSelect(TADOConnection &connection, const composecheck::Input &in)
{
    QString pattern;
    const QString sql = composecheck::composeSelect(in.column, in.operation, in.descending, in.text, &pattern);
    const QString decoy = QStringLiteral("Decoy");
    connection.engine().execute(QStringLiteral("DELETE FROM customer"));
    // Bound parameters put the texts in the table without the quoting under test, so a fault there
    // cannot hide by spoiling both sides.
    connection.engine().execute(QStringLiteral("INSERT INTO customer (CustNo, Ville, Nom) VALUES (1, ?, ?)"), {decoy, decoy});
    // The customer whose town and name are the filter text itself.
    const bool named = !holdsNul(in.text);
    if (named)
        connection.engine().execute(QStringLiteral("INSERT INTO customer (CustNo, Ville, Nom) VALUES (2, ?, ?)"), {in.text, in.text});
    QList<QStringList> got;
    try {
        got = rows(connection, sql);
    } catch (const Exception &e) {
        // The pattern decides, not the filter: if the U+0000 did not reach the pattern, the
        // statement has to run.
        return holdsNul(pattern) ? QString() : fail(QStringLiteral("the SELECT does not run: ") + e.message(), sql);
    }
    if (holdsNul(pattern))
        return fail(QStringLiteral("a pattern holding U+0000 ran"), sql);
    QStringList numbers;
    for (const QStringList &r : std::as_const(got))
        numbers << r.value(0);
    const QList<char32_t> p = folded(pattern), d = folded(decoy);
    // An empty pattern means that no LIKE applies, and the decoy is then expected too.
    const bool decoyMatches = pattern.isEmpty()
        || db::likeMatches(std::u32string_view(p.constData(), size_t(p.size())), std::u32string_view(d.constData(), size_t(d.size())));
    if (numbers.contains(QLatin1String("1")) != decoyMatches)
        return fail(QStringLiteral("the customer named \"Decoy\" is %1").arg(decoyMatches ? "missing" : "found"), sql);
    if (named && !numbers.contains(QLatin1String("2")))
        return fail(QStringLiteral("the customer named by the filter itself is not found"), sql);
    // Catches repeated or stray rows that the two tests above let by: a filter that misses the
    // decoy must give 1 + 0 = 1 row.
    if (numbers.size() != int(named) + int(decoyMatches))
        return fail(QStringLiteral("rows found: ") + numbers.join(QLatin1Char(',')), sql);
    return QString();
}

} // namespace

// Decodes the bytes and hands them to the check for their kind. Insert, Update and Select empty
// the table first, so their outcome does not hang on earlier inputs. Texts that the record form
// refuses count as passed, since there is no SQL to run.
QString check(TADOConnection &connection, const uint8_t *data, size_t size)
{
    const composecheck::Input in = composecheck::decode(data, size);
    QString sql;
    switch (in.kind) {
    case composecheck::Input::Value:
        return checkValue(connection, in.text, in.valueKind);
    case composecheck::Input::Insert:
        reset(connection);
        if (!composecheck::composeInsert(in.number, in.societe, in.adresse, sql))
            return QString();
        return checkWrite(connection, sql, in.societe, in.adresse, {});
    case composecheck::Input::Update:
        // Row 7 has known texts, so an UPDATE that reaches it shows against 'avant', and a key
        // that misses it leaves the rows equal to those read before.
        reset(connection, QStringLiteral("(7, 'avant', 'avant')"));
        if (!composecheck::composeUpdate(in.number, in.societe, in.adresse, in.key, sql))
            return QString();
        return checkWrite(connection, sql, in.societe, in.adresse, customers(connection));
    case composecheck::Input::Select:
        return checkSelect(connection, in);
    case composecheck::Input::Like:
        break; // the program's own LIKE, the same whatever the engine
    }
    return QString();
}

} // namespace servercheck
