// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "composecheck.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "customerschema.h"
#include "db/exceptions.h"
#include "db/sqlite/sqlitelike.h"
#include "main.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QList>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>
#include <string>
#include <sqlite3.h>

#include FUZZED_DATA_PROVIDER_H

namespace composecheck {

namespace {

// Turns a run of fuzzer bytes into one input, lets the program compose SQL or match a LIKE pattern
// from it, and returns a message for the first rule broken, or an empty string. check decodes the
// bytes and hands them to one checker. Statements are composed through the real windows, which are
// made once and reused, then prepared in a new in-memory SQLite database, judged by the actions
// its authorizer reported, run, and read back. The counters and windows are shared between calls
// without locking, so calls must come one at a time.
Counts theCounts;

// The record form's table, and another one a statement must not reach.
const std::string schema = customerschema::fileTable(customerschema::Columns::RecordForm) + ";CREATE TABLE other (x);";

// sqlite3_close refuses to close a connection that still has open statements. The checkers
// therefore declare their Db before any Prepared or Stmt, so that the statements are destroyed
// first.
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// What a statement asks to do, as SQLite's authorizer hears it while preparing.
struct Action {
    // The code decides what the two texts mean. A read gives a table and a column, an insert only
    // a table, and a function call puts the function's name in column.
    int code;
    QString table, column;
};

// Records and permits everything: the verdict is left to onlyThese, which can then name all the
// actions in its message. SQLite passes null for a detail an action lacks, and that becomes a null
// QString.
int authorize(void *actions, int code, const char *a, const char *b, const char *, const char *)
{
    auto str = [](const char *s) { return s ? QString::fromUtf8(s) : QString(); };
    static_cast<QList<Action> *>(actions)->append({code, str(a), str(b)});
    return SQLITE_OK;
}

// A new database for each check, so that rows written for one input cannot change the result of
// the next.
Db freshDatabase()
{
    sqlite3 *raw = nullptr;
    sqlite3_open(":memory:", &raw);
    Db db(raw);
    sqlite3_exec(raw, schema.c_str(), nullptr, nullptr, nullptr);
    return db;
}

// Prepares text the way the program's engine does: UTF-8, its full length
// (SQLite itself stops at a U+0000). Fills actions; gives the error, if any.
struct Prepared {
    Stmt stmt;
    // Empty only when the text held exactly one statement. stmt can be set all the same, when the
    // first statement prepared but more text followed it.
    QString error;
    QList<Action> actions;
};

Prepared prepare(sqlite3 *db, const QString &sql)
{
    // Read once per process; setting the variable later has no effect.
    static const bool trace = qEnvironmentVariableIsSet("COMPOSECHECK_TRACE");
    if (trace)
        qInfo("%s", qPrintable(sql.left(200)));
    Prepared p;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_set_authorizer(db, authorize, &p.actions);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, &tail);
    // The authorizer holds a pointer into p, so it is taken off before p leaves this function.
    // sqlite3_step can prepare a statement again by itself and would otherwise call it with a
    // stale pointer.
    sqlite3_set_authorizer(db, nullptr, nullptr);
    p.stmt.reset(raw);
    if (rc != SQLITE_OK) {
        p.error = QString::fromUtf8(sqlite3_errmsg(db));
        return p;
    }
    // SQLITE_OK with a null statement means there was nothing but blanks or comments. Otherwise
    // tail points just after the first statement: "SELECT 1; DROP TABLE other" leaves " DROP TABLE
    // other", which is an error here, although SQLite itself would accept the first part.
    if (!raw)
        p.error = QStringLiteral("no statement");
    else if (!QByteArray(tail).trimmed().isEmpty())
        p.error = QStringLiteral("more than one statement; the rest is: ") + QString::fromUtf8(tail);
    return p;
}

QString describe(const QList<Action> &actions)
{
    QStringList parts;
    for (const Action &a : actions)
        parts << QStringLiteral("%1(%2.%3)").arg(a.code).arg(a.table, a.column);
    return parts.join(QLatin1Char(' '));
}

// Every action must be one of the allowed kinds, on customer when it names a table.
bool onlyThese(const QList<Action> &actions, std::initializer_list<int> allowed, const QStringList &functions = {})
{
    // An empty list passes, so a caller that needs an action to be there must ask for it:
    // checkInsert tests the size and checkUpdate looks for an SQLITE_UPDATE.
    for (const Action &a : actions) {
        if (std::find(allowed.begin(), allowed.end(), a.code) == allowed.end())
            return false;
        // A function has a name but no table, so it is held against the list of functions. With
        // the default empty list every function is turned down.
        if (a.code == SQLITE_FUNCTION) {
            if (!functions.contains(a.column, Qt::CaseInsensitive))
                return false;
        } else if (a.code != SQLITE_SELECT && a.table.compare(QLatin1String("customer"), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

QString columnText(sqlite3_stmt *s, int col)
{
    // The length is given in bytes, so a U+0000 inside the value would not cut it short. NULL
    // comes back as a null QString, which compares equal to an empty one.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

QString fail(const QString &what, const QString &sql)
{
    return what + QStringLiteral("\n  statement: ") + sql;
}

// The real windows, made once: the record form's boxes and the browse
// window's controls are the composition's inputs.
class Composer
{
public:
    Composer()
    {
        // Answers each dialog request with 0 at once, since nobody is there to click. Set before
        // the windows are made, so that it also covers their construction.
        ui::setDialogResponder([](const ui::DialogRequest &) { return 0; });
        m_form = std::make_unique<TmainFormulaire>();
        const QString path = m_dir.filePath(QStringLiteral("customer.db"));
        Db db;
        sqlite3 *raw = nullptr;
        sqlite3_open(path.toUtf8().constData(), &raw);
        db.reset(raw);
        sqlite3_exec(raw, schema.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(raw, "INSERT INTO customer (CustNo, Nom, Ville) VALUES (1, 'Dupont', 'Paris')", nullptr, nullptr, nullptr);
        // Closes this connection before the browse window is given the file, which by then holds
        // the table and one row.
        db.reset();
        m_browse = std::make_unique<TForm1>(path);
    }
    // Looks a box up by its object name, so the names passed in below must stay those the form
    // gives its boxes.
    QLineEdit *edit(const char *name) const { return m_form->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QWidget *form() const { return m_form.get(); }
    TForm1 *browse() const { return m_browse.get(); }

private:
    // Declared first and so destroyed last: the directory with the database file is removed only
    // after both windows are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<TmainFormulaire> m_form;
    std::unique_ptr<TForm1> m_browse;
};

// The grid's columns: the ordering column is always one of them.
const QStringList gridColumns = {QStringLiteral("CustNo"), QStringLiteral("Année"), QStringLiteral("Ville"),
                                 QStringLiteral("Nom")};

std::unique_ptr<Composer> theComposer;

Composer &composer()
{
    // Built on first use and not as a plain global, because widgets need the application object to
    // exist already.
    if (!theComposer) {
        theComposer = std::make_unique<Composer>();
        // The windows go before the application does.
        qAddPostRoutine([] { theComposer.reset(); });
    }
    return *theComposer;
}

} // namespace

bool composeInsert(const QString &number, const QString &societe, const QString &adresse, QString &sql)
{
    Composer &c = composer();
    // The form is shared by every composition, so all three boxes are set each time; one left out
    // would keep the text of the previous input.
    c.edit("custNo")->setText(number);
    c.edit("societe")->setText(societe);
    c.edit("Adresse")->setText(adresse);
    try {
        BuildInsertSql(c.form(), QStringLiteral("CUSTOMER"), sql);
    } catch (const Exception &) {
        // The program refused the input. The caller must not use sql then, as it may hold
        // anything.
        return false;
    }
    return true;
}

bool composeUpdate(const QString &number, const QString &societe, const QString &adresse, const QString &key, QString &sql)
{
    Composer &c = composer();
    c.edit("custNo")->setText(number);
    c.edit("societe")->setText(societe);
    c.edit("Adresse")->setText(adresse);
    try {
        // The key is passed apart from the number box, so an input can carry a new number for a
        // record known by another key.
        BuildUpdateSql(c.form(), QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), sql, key);
    } catch (const Exception &) {
        return false;
    }
    return true;
}

QString composeSelect(int column, int operation, bool descending, const QString &filter, QString *pattern)
{
    TForm1 *w = composer().browse();
    w->ordonnancement()->setText(gridColumns.at(column)); // shows or hides the filter panel, as a title click does
    {
        // The refresh these would start is not what is checked here.
        const QSignalBlocker a(w->filtre()), b(w->bsens()), c(w->operation());
        w->filtre()->setText(filter);
        w->bsens()->setChecked(descending);
        w->operation()->setCurrentIndex(operation);
    }
    QString sql;
    w->ComposeQuery(sql);
    pattern->clear();
    // isHidden and not isVisible: a child of a window that was never shown is not visible, even if
    // its panel is switched on. The pattern is worked out here independently of ComposeQuery: "Du"
    // becomes "Du%" for operation 1, "%Du" for 2 and "%Du%" for 3. Operation 0 gives none.
    if (!filter.isEmpty() && !w->pFiltre()->isHidden()) {
        *pattern = operation == 1 ? filter + QLatin1Char('%')
            : operation == 2      ? QLatin1Char('%') + filter
            : operation == 3      ? QLatin1Char('%') + filter + QLatin1Char('%')
                                  : QString();
    }
    return sql;
}

namespace {

QString checkValue(const QString &text, int kind)
{
    ++theCounts.values;
    // A marker that tells "left alone" from "written", which an empty start value could not do.
    const QString untouched = QStringLiteral("\x01untouched");
    QString value = untouched;
    try {
        SqlValue(text, kind, value, QStringLiteral("col"));
    } catch (const Exception &) {
        // Only a number may be refused, and an empty one may not: it has to become NULL, as tested
        // further down.
        if (kind != 2 || text.isEmpty())
            return fail(QStringLiteral("SqlValue raised for kind %1").arg(kind), text);
        ++theCounts.refused;
        return QString(); // not a number: refused before any SQL exists
    }
    if (kind != 1 && kind != 2)
        return value == untouched ? QString() : fail(QStringLiteral("another kind changed the value"), value);

    Db db = freshDatabase();
    const QString sql = QStringLiteral("SELECT ") + value;
    Prepared p = prepare(db.get(), sql);
    // SQLite stops reading at the U+0000, inside the quoted literal, which is then never closed.
    // An error is the expected result, and a statement that prepares is the failure.
    if (text.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the value does not prepare: ") + p.error, sql);
    // A value on its own needs no table, column or function, so any action besides the SELECT
    // means that part of the input was taken as SQL.
    if (!onlyThese(p.actions, {SQLITE_SELECT}))
        return fail(QStringLiteral("the value does more than give a value: ") + describe(p.actions), sql);
    if (sqlite3_column_count(p.stmt.get()) != 1 || sqlite3_step(p.stmt.get()) != SQLITE_ROW)
        return fail(QStringLiteral("the value is not one value"), sql);
    const int type = sqlite3_column_type(p.stmt.get(), 0);
    // The type counts as well as the content. "12" as kind 1 must come back as TEXT; as kind 2 it
    // must be written as the same two characters and be an INTEGER, while "1.5" gives a FLOAT and
    // an empty text NULL.
    if (kind == 1) {
        if (type != SQLITE_TEXT || columnText(p.stmt.get(), 0) != text)
            return fail(QStringLiteral("the literal reads back as: ") + columnText(p.stmt.get(), 0), sql);
    } else if (text.isEmpty() ? type != SQLITE_NULL : (value != text || (type != SQLITE_INTEGER && type != SQLITE_FLOAT))) {
        return fail(QStringLiteral("the number is not written unchanged"), sql);
    }
    return QString();
}

QString checkInsert(const QString &number, const QString &societe, const QString &adresse)
{
    ++theCounts.inserts;
    QString sql;
    if (!composeInsert(number, societe, adresse, sql)) {
        ++theCounts.refused;
        // Refusing a number that makes no sense is fine, but an empty one has to be accepted.
        return number.isEmpty() ? fail(QStringLiteral("an empty number was refused"), number) : QString();
    }
    Db db = freshDatabase();
    Prepared p = prepare(db.get(), sql);
    if (societe.contains(QChar(0)) || adresse.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the INSERT does not prepare: ") + p.error, sql);
    // An INSERT of plain values reports a single action. A subquery or function call that slipped
    // in through a value would add others.
    if (p.actions.size() != 1 || !onlyThese(p.actions, {SQLITE_INSERT}))
        return fail(QStringLiteral("not one INSERT into customer: ") + describe(p.actions), sql);
    const int rc = sqlite3_step(p.stmt.get());
    p.stmt.reset();
    Db &d = db;
    sqlite3_stmt *raw = nullptr;
    // The subquery repeats the row count in each row, so a single step gives both the values and
    // the total.
    sqlite3_prepare_v2(d.get(), "SELECT societe, Adresse, (SELECT count(*) FROM customer) FROM customer", -1, &raw, nullptr);
    Stmt back(raw);
    if (rc != SQLITE_DONE) {
        // The number cannot be a key (a fraction, too large): refused, nothing written.
        if (rc != SQLITE_MISMATCH && rc != SQLITE_CONSTRAINT && rc != SQLITE_TOOBIG)
            return fail(QStringLiteral("the INSERT failed: ") + QString::fromUtf8(sqlite3_errmsg(d.get())), sql);
        // No row at the first step means the table is still empty, as it must be after a refusal.
        return sqlite3_step(back.get()) == SQLITE_DONE ? QString() : fail(QStringLiteral("a refused INSERT wrote"), sql);
    }
    if (sqlite3_step(back.get()) != SQLITE_ROW || sqlite3_column_int(back.get(), 2) != 1)
        return fail(QStringLiteral("the INSERT did not write exactly one row"), sql);
    if (columnText(back.get(), 0) != societe || columnText(back.get(), 1) != adresse)
        return fail(QStringLiteral("the values read back as: ") + columnText(back.get(), 0) + QStringLiteral(" / ")
                        + columnText(back.get(), 1),
                    sql);
    return QString();
}

QString checkUpdate(const QString &number, const QString &societe, const QString &adresse, const QString &key)
{
    ++theCounts.updates;
    QString sql;
    if (!composeUpdate(number, societe, adresse, key, sql)) {
        ++theCounts.refused;
        // Any refusal passes here, even of an empty number, unlike in checkInsert.
        return QString();
    }
    Db db = freshDatabase();
    // The one row an update can hit. Its key is the 7 that decode often proposes, and "avant"
    // shows later whether the row was touched.
    sqlite3_exec(db.get(), "INSERT INTO customer (CustNo, societe, Adresse) VALUES (7, 'avant', 'avant')", nullptr,
                 nullptr, nullptr);
    Prepared p = prepare(db.get(), sql);
    if (societe.contains(QChar(0)) || adresse.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the UPDATE does not prepare: ") + p.error, sql);
    bool updates = false;
    // An UPDATE reports one action for each column it sets, and reads for the columns it looks at,
    // so their number cannot be fixed as for an INSERT. At least one SQLITE_UPDATE must be among
    // them.
    for (const Action &a : p.actions)
        updates = updates || a.code == SQLITE_UPDATE;
    if (!updates || !onlyThese(p.actions, {SQLITE_UPDATE, SQLITE_READ}))
        return fail(QStringLiteral("not one UPDATE of customer: ") + describe(p.actions), sql);
    const int rc = sqlite3_step(p.stmt.get());
    // Tells an update that matched the row (1) from one that matched nothing (0). Both end with
    // SQLITE_DONE, so rc alone cannot.
    const int changed = sqlite3_changes(db.get());
    p.stmt.reset();
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT societe, Adresse, (SELECT count(*) FROM customer) FROM customer", -1, &raw, nullptr);
    Stmt back(raw);
    if (sqlite3_step(back.get()) != SQLITE_ROW || sqlite3_column_int(back.get(), 2) != 1)
        return fail(QStringLiteral("the UPDATE added or removed rows"), sql);
    const QString s = columnText(back.get(), 0), a = columnText(back.get(), 1);
    if (rc != SQLITE_DONE) {
        if (rc != SQLITE_MISMATCH && rc != SQLITE_CONSTRAINT)
            return fail(QStringLiteral("the UPDATE failed: ") + QString::fromUtf8(sqlite3_errmsg(db.get())), sql);
        return s == QLatin1String("avant") && a == QLatin1String("avant") ? QString()
                                                                           : fail(QStringLiteral("a refused UPDATE wrote"), sql);
    }
    // Which values are right depends on the count: a matched row must hold the new texts, and an
    // unmatched one must still read "avant" in both columns.
    if (changed == 1 && (s != societe || a != adresse))
        return fail(QStringLiteral("the values read back as: ") + s + QStringLiteral(" / ") + a, sql);
    if (changed == 0 && (s != QLatin1String("avant") || a != QLatin1String("avant")))
        return fail(QStringLiteral("an UPDATE that matched nothing wrote"), sql);
    if (changed > 1)
        return fail(QStringLiteral("the UPDATE changed several rows"), sql);
    return QString();
}


QString checkSelect(int column, int operation, bool descending, const QString &filter)
{
    ++theCounts.selects;
    const QString name = gridColumns.at(column);
    QString pattern;
    const QString sql = composeSelect(column, operation, descending, filter, &pattern);
    const QString head = QStringLiteral("SELECT * FROM customer");
    const QString tail = QStringLiteral(" order by ") + name + (descending ? QStringLiteral(" DESC") : QString());
    // Both ends of the statement are known in advance, so only what stands between them can depend
    // on the filter.
    if (!sql.startsWith(head) || !sql.endsWith(tail))
        return fail(QStringLiteral("not the browse SELECT"), sql);

    Db db = freshDatabase();
    Prepared p = prepare(db.get(), sql);
    if (pattern.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a pattern holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the SELECT does not prepare: ") + p.error, sql);
    // SQLite carries out LIKE as a call of its function "like", which is why that one name is
    // allowed.
    if (!onlyThese(p.actions, {SQLITE_SELECT, SQLITE_READ, SQLITE_FUNCTION}, {QStringLiteral("like")}))
        return fail(QStringLiteral("the SELECT does more than read customer: ") + describe(p.actions), sql);
    // The part between the two ends. The head has 22 characters and " order by Nom" 13, so a
    // statement of 35 has no filter at all.
    const QString where = sql.mid(head.size(), sql.size() - head.size() - tail.size());
    if (pattern.isEmpty())
        return where.isEmpty() ? QString() : fail(QStringLiteral("a filter where none applies"), sql);

    // The pattern's literal, evaluated alone, must give back the pattern itself.
    const QString like = QStringLiteral(" WHERE ") + name + QStringLiteral(" LIKE ");
    if (!where.startsWith(like))
        return fail(QStringLiteral("the filter is not a LIKE on the ordering column"), sql);
    // Whatever follows LIKE is run as a SELECT of its own. If it were more than a literal, it
    // would fail to prepare, report further actions or give back another text.
    Prepared literal = prepare(db.get(), QStringLiteral("SELECT ") + where.mid(like.size()));
    if (!literal.error.isEmpty() || !onlyThese(literal.actions, {SQLITE_SELECT})
        || sqlite3_step(literal.stmt.get()) != SQLITE_ROW || columnText(literal.stmt.get(), 0) != pattern)
        return fail(QStringLiteral("the pattern does not read back as typed"), sql);
    // And the customer whose value is the filter text itself is found.
    sqlite3_stmt *raw = nullptr;
    // The column name comes from the fixed gridColumns list and can be put into the text; the
    // filter is bound, so this row does not depend on the quoting being tested.
    const QByteArray insert = QStringLiteral("INSERT INTO customer (%1) VALUES (?)").arg(name).toUtf8();
    sqlite3_prepare_v2(db.get(), insert.constData(), -1, &raw, nullptr);
    Stmt row(raw);
    const QByteArray value = filter.toUtf8();
    sqlite3_bind_text(row.get(), 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    sqlite3_step(row.get());
    // p was prepared before the row existed but is first stepped here, so it sees the row. The
    // match is certain even with wildcards in the filter: "%" may stand for nothing, and "%" and
    // "_" each match themselves.
    if (sqlite3_step(p.stmt.get()) != SQLITE_ROW)
        return fail(QStringLiteral("the customer named by the filter itself is not found"), sql);
    return QString();
}

// Folds each code point to exactly one other, so lengths do not change and "_" still stands for
// one character. Without this, "É" and "é" would match for the program but not for SQLite, whose
// LIKE folds ASCII letters only.
QList<char32_t> foldedCodePoints(const QString &s)
{
    QList<char32_t> out;
    for (char32_t c : s.toUcs4())
        out << QChar::toCaseFolded(c);
    return out;
}

// The program's case-folding LIKE against SQLite's own, on texts folded
// beforehand (where SQLite's folding of ASCII letters changes nothing).
QString checkLike(const QString &pattern, const QString &text)
{
    ++theCounts.likes;
    const QList<char32_t> p = foldedCodePoints(pattern), t = foldedCodePoints(text);
    // Run before the U+0000 test below, so the program's matcher is exercised on such texts too,
    // even though there is nothing to compare its answer with.
    const bool ours = db::likeMatches(std::u32string_view(p.constData(), size_t(p.size())),
                                      std::u32string_view(t.constData(), size_t(t.size())));
    Db db = freshDatabase();
    sqlite3_stmt *raw = nullptr;
    // The pattern is parameter 1 although it stands second in the text; the two binds below rely
    // on that.
    sqlite3_prepare_v2(db.get(), "SELECT ?2 LIKE ?1", -1, &raw, nullptr);
    Stmt stmt(raw);
    const QByteArray pu = QString::fromUcs4(p.constData(), p.size()).toUtf8();
    const QByteArray tu = QString::fromUcs4(t.constData(), t.size()).toUtf8();
    sqlite3_bind_text(raw, 1, pu.constData(), int(pu.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, tu.constData(), int(tu.size()), SQLITE_TRANSIENT);
    if (pattern.contains(QChar(0)) || text.contains(QChar(0)))
        return QString(); // SQLite's own stops at U+0000; no reference
    if (sqlite3_step(raw) != SQLITE_ROW)
        return QStringLiteral("SQLite's LIKE failed: ") + QString::fromUtf8(sqlite3_errmsg(db.get()));
    const bool theirs = sqlite3_column_int(raw, 0) != 0;
    if (ours != theirs)
        return QStringLiteral("LIKE differs from SQLite's (ours %1): pattern «%2» text «%3»").arg(ours).arg(pattern, text);
    return QString();
}

} // namespace

// Gives the live counters, which go on growing with each check. A refused input is counted under
// its kind as well: 10 inserts with 3 refused means 7 reached SQLite.
const Counts &counts()
{
    return theCounts;
}

Input decode(const uint8_t *data, size_t size)
{
    // The order of the reads below is the format of an input: moving, adding or dropping one gives
    // stored inputs another meaning.
    FuzzedDataProvider in(data, size);
    Input input;
    // A new kind needs a wider range here and a case in both switches.
    input.kind = Input::Kind(in.ConsumeIntegralInRange<int>(0, 4));
    // The limit counts bytes, not characters. Bytes that are not valid UTF-8 become U+FFFD, so the
    // windows receive well-formed text.
    auto text = [&in](size_t max) { return QString::fromStdString(in.ConsumeRandomLengthString(max)); };
    // Uses up the input, so it has to be the last read of each case.
    auto rest = [&in] { return QString::fromStdString(in.ConsumeRemainingBytesAsString()); };
    switch (input.kind) {
    case Input::Value:
        // Reaches past 1 and 2 on both sides, to try kinds for which SqlValue must leave the value
        // alone.
        input.valueKind = in.ConsumeIntegralInRange<int>(-1, 3);
        input.text = rest();
        break;
    case Input::Insert:
        // Mostly a number as the program proposes it; sometimes anything.
        input.number = in.ConsumeBool() ? QString::number(in.ConsumeIntegral<int>()) : text(40);
        input.societe = text(4096);
        input.adresse = rest();
        break;
    case Input::Update: {
        // Half the updates keep their key and half propose 7, the key of the row checkUpdate
        // writes. Purely random keys would hardly ever match it, and the values read back would go
        // untested.
        const bool sameKey = in.ConsumeBool();
        input.number = in.ConsumeBool() ? QStringLiteral("7") : text(40);
        input.key = sameKey ? input.number : text(40);
        input.societe = text(4096);
        input.adresse = rest();
        break;
    }
    case Input::Select:
        // An index into gridColumns, so the upper bound has to follow the length of that list.
        input.column = in.ConsumeIntegralInRange<int>(0, 3);
        input.operation = in.ConsumeIntegralInRange<int>(0, 3);
        input.descending = in.ConsumeBool();
        input.text = rest();
        break;
    case Input::Like:
        // Short enough to stay well below SQLite's default limit on the length of a LIKE pattern,
        // beyond which it reports an error and gives no answer.
        input.pattern = text(200);
        input.text = rest();
        break;
    }
    return input;
}

QString check(const uint8_t *data, size_t size)
{
    const Input in = decode(data, size);
    switch (in.kind) {
    case Input::Value:
        return checkValue(in.text, in.valueKind);
    case Input::Insert:
        return checkInsert(in.number, in.societe, in.adresse);
    case Input::Update:
        return checkUpdate(in.number, in.societe, in.adresse, in.key);
    case Input::Select:
        return checkSelect(in.column, in.operation, in.descending, in.text);
    case Input::Like:
        return checkLike(in.pattern, in.text);
    }
    // Reached only for a kind without a case above, which decode does not produce.
    return QString();
}

} // namespace composecheck
