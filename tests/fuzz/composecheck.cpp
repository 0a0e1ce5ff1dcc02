#include "composecheck.h"

#include "ADOSqlExecute.h"
#include "UmainFormulaire.h"
#include "db/exceptions.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QList>
#include <memory>
#include <sqlite3.h>

#include FUZZED_DATA_PROVIDER_H

namespace composecheck {

namespace {

Counts theCounts;

const char *schema =
    "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, \"Année\" INTEGER, Ville TEXT COLLATE NOCASE, "
    "Nom TEXT COLLATE NOCASE, societe TEXT COLLATE NOCASE, Adresse TEXT COLLATE NOCASE, Addr2 TEXT, Zip TEXT);"
    "CREATE TABLE other (x);";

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
    int code;
    QString table, column;
};

int authorize(void *actions, int code, const char *a, const char *b, const char *, const char *)
{
    auto str = [](const char *s) { return s ? QString::fromUtf8(s) : QString(); };
    static_cast<QList<Action> *>(actions)->append({code, str(a), str(b)});
    return SQLITE_OK;
}

Db freshDatabase()
{
    sqlite3 *raw = nullptr;
    sqlite3_open(":memory:", &raw);
    Db db(raw);
    sqlite3_exec(raw, schema, nullptr, nullptr, nullptr);
    return db;
}

// Prepares text the way the program's engine does: UTF-8, its full length
// (SQLite itself stops at a U+0000). Fills actions; gives the error, if any.
struct Prepared {
    Stmt stmt;
    QString error;
    QList<Action> actions;
};

Prepared prepare(sqlite3 *db, const QString &sql)
{
    static const bool trace = qEnvironmentVariableIsSet("COMPOSECHECK_TRACE");
    if (trace)
        qInfo("%s", qPrintable(sql.left(200)));
    Prepared p;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_set_authorizer(db, authorize, &p.actions);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, &tail);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    p.stmt.reset(raw);
    if (rc != SQLITE_OK) {
        p.error = QString::fromUtf8(sqlite3_errmsg(db));
        return p;
    }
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
    for (const Action &a : actions) {
        if (std::find(allowed.begin(), allowed.end(), a.code) == allowed.end())
            return false;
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
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

QString fail(const QString &what, const QString &sql)
{
    return what + QStringLiteral("\n  statement: ") + sql;
}

class Composer
{
public:
    Composer()
    {
        ui::setDialogResponder([](const ui::DialogRequest &) { return 0; });
        m_form = std::make_unique<TmainFormulaire>();
    }
    QLineEdit *edit(const char *name) const { return m_form->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QWidget *form() const { return m_form.get(); }

private:
    std::unique_ptr<TmainFormulaire> m_form;
};

Composer &composer()
{
    static Composer c;
    return c;
}

QString checkValue(const QString &text, int kind)
{
    ++theCounts.values;
    const QString untouched = QStringLiteral("\x01untouched");
    QString value = untouched;
    try {
        SqlValue(text, kind, value, QStringLiteral("col"));
    } catch (const Exception &) {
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
    if (text.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the value does not prepare: ") + p.error, sql);
    if (!onlyThese(p.actions, {SQLITE_SELECT}))
        return fail(QStringLiteral("the value does more than give a value: ") + describe(p.actions), sql);
    if (sqlite3_column_count(p.stmt.get()) != 1 || sqlite3_step(p.stmt.get()) != SQLITE_ROW)
        return fail(QStringLiteral("the value is not one value"), sql);
    const int type = sqlite3_column_type(p.stmt.get(), 0);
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
    Composer &c = composer();
    c.edit("custNo")->setText(number);
    c.edit("societe")->setText(societe);
    c.edit("Adresse")->setText(adresse);
    QString sql;
    try {
        BuildInsertSql(c.form(), QStringLiteral("CUSTOMER"), sql);
    } catch (const Exception &) {
        ++theCounts.refused;
        return number.isEmpty() ? fail(QStringLiteral("an empty number was refused"), number) : QString();
    }
    Db db = freshDatabase();
    Prepared p = prepare(db.get(), sql);
    if (societe.contains(QChar(0)) || adresse.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the INSERT does not prepare: ") + p.error, sql);
    if (p.actions.size() != 1 || !onlyThese(p.actions, {SQLITE_INSERT}))
        return fail(QStringLiteral("not one INSERT into customer: ") + describe(p.actions), sql);
    const int rc = sqlite3_step(p.stmt.get());
    p.stmt.reset();
    Db &d = db;
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(d.get(), "SELECT societe, Adresse, (SELECT count(*) FROM customer) FROM customer", -1, &raw, nullptr);
    Stmt back(raw);
    if (rc != SQLITE_DONE) {
        // The number cannot be a key (a fraction, too large): refused, nothing written.
        if (rc != SQLITE_MISMATCH && rc != SQLITE_CONSTRAINT && rc != SQLITE_TOOBIG)
            return fail(QStringLiteral("the INSERT failed: ") + QString::fromUtf8(sqlite3_errmsg(d.get())), sql);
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
    Composer &c = composer();
    c.edit("custNo")->setText(number);
    c.edit("societe")->setText(societe);
    c.edit("Adresse")->setText(adresse);
    QString sql;
    try {
        BuildUpdateSql(c.form(), QStringLiteral("CUSTOMER"), QStringLiteral("custNo"), sql, key);
    } catch (const Exception &) {
        ++theCounts.refused;
        return QString();
    }
    Db db = freshDatabase();
    sqlite3_exec(db.get(), "INSERT INTO customer (CustNo, societe, Adresse) VALUES (7, 'avant', 'avant')", nullptr,
                 nullptr, nullptr);
    Prepared p = prepare(db.get(), sql);
    if (societe.contains(QChar(0)) || adresse.contains(QChar(0)))
        return p.error.isEmpty() ? fail(QStringLiteral("a text holding U+0000 prepared"), sql) : QString();
    if (!p.error.isEmpty())
        return fail(QStringLiteral("the UPDATE does not prepare: ") + p.error, sql);
    bool updates = false;
    for (const Action &a : p.actions)
        updates = updates || a.code == SQLITE_UPDATE;
    if (!updates || !onlyThese(p.actions, {SQLITE_UPDATE, SQLITE_READ}))
        return fail(QStringLiteral("not one UPDATE of customer: ") + describe(p.actions), sql);
    const int rc = sqlite3_step(p.stmt.get());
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
    if (changed == 1 && (s != societe || a != adresse))
        return fail(QStringLiteral("the values read back as: ") + s + QStringLiteral(" / ") + a, sql);
    if (changed == 0 && (s != QLatin1String("avant") || a != QLatin1String("avant")))
        return fail(QStringLiteral("an UPDATE that matched nothing wrote"), sql);
    if (changed > 1)
        return fail(QStringLiteral("the UPDATE changed several rows"), sql);
    return QString();
}

} // namespace

const Counts &counts()
{
    return theCounts;
}

QString check(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int what = in.ConsumeIntegralInRange<int>(0, 3);
    auto text = [&in](size_t max) { return QString::fromStdString(in.ConsumeRandomLengthString(max)); };
    switch (what) {
    case 0: {
        const int kind = in.ConsumeIntegralInRange<int>(-1, 3);
        return checkValue(QString::fromStdString(in.ConsumeRemainingBytesAsString()), kind);
    }
    case 1: {
        // Mostly a number as the program proposes it; sometimes anything.
        const QString number = in.ConsumeBool() ? QString::number(in.ConsumeIntegral<int>()) : text(40);
        const QString societe = text(4096);
        return checkInsert(number, societe, QString::fromStdString(in.ConsumeRemainingBytesAsString()));
    }
    case 2: {
        const bool sameKey = in.ConsumeBool();
        const QString number = in.ConsumeBool() ? QStringLiteral("7") : text(40);
        const QString key = sameKey ? number : text(40);
        const QString societe = text(4096);
        return checkUpdate(number, societe, QString::fromStdString(in.ConsumeRemainingBytesAsString()), key);
    }
    default:
        return QString(); // the browse SELECT: see checkSelect
    }
}

} // namespace composecheck
