#include "testsupport.h"

#include <QFile>
#include <QTest>
#include <memory>
#include <sqlite3.h>

namespace testsupport {

namespace {
struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

Db openFile(const QString &path)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    sqlite3_busy_timeout(raw, 5000);
    return Db(raw);
}

QString sqlString(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
} // namespace

QList<Customer> sampleCustomers()
{
    return {
        {3, 1987, QStringLiteral("Lyon"), QStringLiteral("Durand"), QStringLiteral("SARL Durand"), QStringLiteral("3 rue Neuve")},
        {1, 1990, QStringLiteral("Paris"), QStringLiteral("Dupont"), QStringLiteral("Boulangerie Dupont"), QStringLiteral("1 rue de la Paix")},
        {7, 2001, QStringLiteral("Saint-Étienne"), QStringLiteral("Émilie"), QStringLiteral("Atelier Émilie"), QStringLiteral("7 place de l'Église")},
        {2, 1975, QStringLiteral("Marseille"), QStringLiteral("d'Artagnan"), QStringLiteral("Mousquetaires SA"), QStringLiteral("2 quai d'Orsay")},
        {5, 1999, QStringLiteral("Paris"), QStringLiteral("Martin"), QStringLiteral("Martin & fils"), QStringLiteral("5 avenue Foch")},
    };
}

QString createCustomerDatabase(const QTemporaryDir &dir, const QList<Customer> &rows, const QString &name)
{
    const QString path = dir.filePath(name);
    QString sql = QStringLiteral(
        "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, \"Année\" INTEGER, Ville TEXT COLLATE NOCASE, "
        "Nom TEXT COLLATE NOCASE, societe TEXT COLLATE NOCASE, Adresse TEXT COLLATE NOCASE, Addr2 TEXT, Zip TEXT);");
    for (const Customer &c : rows) {
        sql += QStringLiteral("INSERT INTO customer (CustNo, \"Année\", Ville, Nom, societe, Adresse) VALUES "
                              "(%1, %2, %3, %4, %5, %6);")
                   .arg(c.custNo)
                   .arg(c.annee)
                   .arg(sqlString(c.ville), sqlString(c.nom), sqlString(c.societe), sqlString(c.adresse));
    }
    execOnFile(path, sql);
    return path;
}

void execOnFile(const QString &path, const QString &sql)
{
    Db db = openFile(path);
    char *error = nullptr;
    if (sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        QTest::qFail(qPrintable(QStringLiteral("SQL failed on file: ") + message), __FILE__, __LINE__);
    }
}

QStringList queryFile(const QString &path, const QString &sql)
{
    Db db = openFile(path);
    sqlite3_stmt *stmt = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(db.get(), sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        QTest::qFail(sqlite3_errmsg(db.get()), __FILE__, __LINE__);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            cells << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                          ? QStringLiteral("NULL")
                          : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(stmt);
    return rows;
}

DialogRecorder::DialogRecorder()
{
    ui::setDialogResponder([this](const ui::DialogRequest &r) {
        m_shown << r;
        if (m_hook)
            m_hook(r);
        if (m_answers.isEmpty())
            return r.defaultButton;
        const QString a = m_answers.takeFirst();
        if (a.isEmpty())
            return r.escapeButton;
        const int i = int(r.buttons.indexOf(a));
        if (i < 0)
            qFatal("dialog has no button %s", qPrintable(a));
        return i;
    });
}

DialogRecorder::~DialogRecorder()
{
    ui::setDialogResponder({});
}

void DialogRecorder::answer(const QString &buttonCaption)
{
    m_answers << buttonCaption;
}

QStringList DialogRecorder::texts() const
{
    QStringList t;
    for (const auto &r : m_shown)
        t << r.text;
    return t;
}

} // namespace testsupport
