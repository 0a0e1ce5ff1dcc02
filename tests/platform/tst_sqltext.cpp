// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// How a statement's text is read: its literals, quoted names, comments and
// dollar-quoted text, as both engines read them; and the quoting of the
// literals the windows compose.

#include "db/collation.h"
#include "db/sqlite/sqlitelike.h"
#include "db/sqltext.h"

#include <QTest>

#include <memory>
#include <sqlite3.h>

using db::sqltext::Dialect;
using db::sqltext::Span;
using db::sqltext::Spans;

// Runs sample SQL through the db::sqltext reader and compares the pieces it returns with
// hand-written answers, for both dialects. Each slot whose name ends in _data fills a table, and
// the slot of the same name then runs once per row. The quoting checks close a circle: quoted text
// is split again, unquoted, and also read by a real SQLite connection in memory. The last two
// pairs check code that depends on this reading, the choice of like() and the parsing of ordered
// selects. The metatype declared here lets a Dialect travel through the table columns.
Q_DECLARE_METATYPE(db::sqltext::Dialect)

namespace {

QString kindName(Span::Kind kind)
{
    // There is no default, so a compiler that warns about incomplete switches points here when a
    // kind is added. A value outside the list gives an empty name, which matches none of the
    // expected rows.
    switch (kind) {
    case Span::Code:
        return QStringLiteral("code");
    case Span::Literal:
        return QStringLiteral("literal");
    case Span::Name:
        return QStringLiteral("name");
    case Span::Comment:
        return QStringLiteral("comment");
    case Span::DollarQuoted:
        return QStringLiteral("dollar");
    }
    return QString();
}

// Each span as "kind|text", "kind*|text" when the text ends before it closes.
QStringList described(const QString &sql, Dialect dialect)
{
    QStringList out;
    // The text is cut from sql by the span's own bounds, so a wrong start or end shows up as wrong
    // text. "SELECT 'abc" gives "code|SELECT " and then "literal*|'abc".
    for (const Span &s : Spans(sql, dialect))
        out << kindName(s.kind) + (s.closed ? QString() : QStringLiteral("*")) + QLatin1Char('|') + s.in(sql).toString();
    return out;
}

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;

// The caller owns the connection, and each call opens a new, empty database, so nothing carries
// over from one row to the next. sqlite3_close refuses while a statement is still open, so
// statements must be finalized first.
Connection memoryDatabase()
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    return Connection(db, sqlite3_close);
}

// What SQLite itself reads in "SELECT <literal>", or a null string when it refuses it.
QString readBySqlite(const QString &literal)
{
    const Connection db = memoryDatabase();
    sqlite3 *raw = db.get();
    // The length given to SQLite below is that of the UTF-8 bytes, not of the QString: an accented
    // letter counts for more than one.
    const QByteArray sql = QByteArrayLiteral("SELECT ") + literal.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return QString();
    // Declared after db, so destroyed before it: the statement is finalized, then the connection
    // closes. Swapping the two would leave the connection open.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owner(stmt, sqlite3_finalize);
    if (sqlite3_step(stmt) != SQLITE_ROW)
        return QString();
    // The text is fetched before its size is asked for, so the byte count is that of the UTF-8
    // form. The pointer belongs to the statement, and fromUtf8 copies the bytes before the owner
    // finalizes it.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0));
}

// The name SQLite gives a column written "SELECT 1 AS <name>".
QString nameBySqlite(const QString &name)
{
    const Connection db = memoryDatabase();
    const QByteArray sql = QByteArrayLiteral("SELECT 1 AS ") + name.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return QString();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owner(stmt, sqlite3_finalize);
    // The column's name is known as soon as the statement is compiled, so no step is needed. It is
    // copied here while the statement still holds it.
    return QString::fromUtf8(sqlite3_column_name(stmt, 0));
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A QCOMPARE or QVERIFY that fails
// returns from the slot at once, which is why handles are held by owners rather than freed at the
// end.
class TestSqlText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spans_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QStringList>("spans");
        const Dialect file = Dialect::Sqlite, server = Dialect::Postgres;

        QTest::newRow("code only") << "SELECT 4-2/1 FROM t" << file << QStringList{"code|SELECT 4-2/1 FROM t"};
        QTest::newRow("nothing") << "" << server << QStringList{};
        QTest::newRow("literal") << "WHERE a = 'x' AND b" << file
                                 << QStringList{"code|WHERE a = ", "literal|'x'", "code| AND b"};
        QTest::newRow("doubled quote") << "'it''s'" << server << QStringList{"literal|'it''s'"};
        // Within the first four quotes the middle two are one doubled quote, so that literal holds
        // a single apostrophe. The space is what keeps the empty literal after it apart.
        QTest::newRow("empty literals side by side") << "'''' ''" << file
                                                     << QStringList{"literal|''''", "code| ", "literal|''"};
        QTest::newRow("marker in a literal") << "SELECT '?', ?" << server
                                             << QStringList{"code|SELECT ", "literal|'?'", "code|, ?"};
        QTest::newRow("double quotes in a literal") << "'say \"hi\"'" << file << QStringList{"literal|'say \"hi\"'"};
        QTest::newRow("quoted name holding quotes") << "SELECT \"l'an \"\"x\"\"\" FROM t" << server
                                                    << QStringList{"code|SELECT ", "name|\"l'an \"\"x\"\"\"", "code| FROM t"};
        QTest::newRow("backquoted name") << "SELECT `a``'b`" << file << QStringList{"code|SELECT ", "name|`a``'b`"};
        // The backquote is plain code in this dialect, so the apostrophe after it opens a literal
        // that nothing closes.
        QTest::newRow("backquote on the server") << "SELECT `a'" << server
                                                 << QStringList{"code|SELECT `a", "literal*|'"};
        // A bracketed name ends at the first closing bracket. Unlike the other quotes, a doubled
        // one is not an escape, so the second bracket falls back into the code.
        QTest::newRow("bracketed name") << "[l'été]]" << file << QStringList{"name|[l'été]", "code|]"};
        QTest::newRow("subscript on the server") << "a[1] || 'x'" << server
                                                 << QStringList{"code|a[1] || ", "literal|'x'"};
        // The newline ends the comment without being part of it: it starts the next code span.
        QTest::newRow("line comment holding a quote") << "SELECT 1 -- l'année\nFROM t" << file
                                                      << QStringList{"code|SELECT 1 ", "comment|-- l'année", "code|\nFROM t"};
        QTest::newRow("line comment at the end") << "SELECT 1 --'" << server << QStringList{"code|SELECT 1 ", "comment|--'"};
        QTest::newRow("comment marks in a literal") << "'--' /*'*/ '/*'" << file
                                                    << QStringList{"literal|'--'", "code| ", "comment|/*'*/", "code| ",
                                                                   "literal|'/*'"};
        QTest::newRow("block comments do not nest in the file") << "/* a /* b */ c */" << file
                                                                << QStringList{"comment|/* a /* b */", "code| c */"};
        QTest::newRow("block comments nest on the server") << "/* a /* b */ c */ d" << server
                                                           << QStringList{"comment|/* a /* b */ c */", "code| d"};
        QTest::newRow("slash star slash") << "/*/ x" << file << QStringList{"comment*|/*/ x"};
        QTest::newRow("unterminated literal") << "SELECT 'abc" << file << QStringList{"code|SELECT ", "literal*|'abc"};
        QTest::newRow("lone quote at the end") << "x '" << server << QStringList{"code|x ", "literal*|'"};
        // The last two characters are a doubled quote inside the name, not a closing quote
        // followed by another one.
        QTest::newRow("unterminated name") << "SELECT \"a\"\"" << server << QStringList{"code|SELECT ", "name*|\"a\"\""};
        // Two openings and one closing leave the depth at one, so the comment runs to the end
        // unclosed.
        QTest::newRow("unterminated block comment") << "SELECT /* a /* b */" << server
                                                    << QStringList{"code|SELECT ", "comment*|/* a /* b */"};
        // The E stays in the code span, yet it changes how the literal after it is read: the
        // reader has to look at what stands before the quote.
        QTest::newRow("backslash escapes") << "E'a\\'b' x" << server << QStringList{"code|E", "literal|'a\\'b'", "code| x"};
        // The two backslashes are one escaped backslash, so the quote after them does close the
        // literal.
        QTest::newRow("backslash escapes, lower case") << "e'\\\\'" << server << QStringList{"code|e", "literal|'\\\\'"};
        QTest::newRow("backslash escapes and doubled quotes") << "E'a''\\'b' x" << server
                                                              << QStringList{"code|E", "literal|'a''\\'b'", "code| x"};
        QTest::newRow("backslash at the end") << "E'a\\'" << server << QStringList{"code|E", "literal*|'a\\'"};
        // The same text splits elsewhere here: the literal closes right after the backslash, b is
        // code, and the last quote opens a new literal.
        QTest::newRow("backslash is a character in the file") << "E'a\\'b'" << file
                                                              << QStringList{"code|E", "literal|'a\\'", "code|b", "literal*|'"};
        // The E only counts as a prefix when it stands alone. Here it ends a longer word, so the
        // backslash is ordinary and the literal closes.
        QTest::newRow("backslash is a character after a name ending in E") << "typE'a\\'" << server
                                                                           << QStringList{"code|typE", "literal|'a\\'"};
        QTest::newRow("dollar quotes") << "SELECT $$it's ?$$, ?" << server
                                       << QStringList{"code|SELECT ", "dollar|$$it's ?$$", "code|, ?"};
        // Only the same tag closes the text, so the bare "$$" and the apostrophe inside are
        // content.
        QTest::newRow("dollar tag") << "$f$ $$ 'x $f$;" << server << QStringList{"dollar|$f$ $$ 'x $f$", "code|;"};
        QTest::newRow("dollar tags must match") << "$a$ x $b$ y $a$" << server << QStringList{"dollar|$a$ x $b$ y $a$"};
        QTest::newRow("unterminated dollar quote") << "$x$ 'abc" << server << QStringList{"dollar*|$x$ 'abc"};
        QTest::newRow("dollar markers") << "VALUES ($1, $2)" << server << QStringList{"code|VALUES ($1, $2)"};
        // A tag cannot start with a digit. Taking "$1$" for an opening would swallow the literal
        // that follows.
        QTest::newRow("digit tag is a marker") << "$1$ 'a'" << server << QStringList{"code|$1$ ", "literal|'a'"};
        // A dollar that continues a name opens nothing.
        QTest::newRow("dollar inside a name") << "a$b$ 'c'" << server << QStringList{"code|a$b$ ", "literal|'c'"};
        QTest::newRow("dollar quotes are code in the file") << "$$'$$" << file << QStringList{"code|$$", "literal*|'$$"};
        QTest::newRow("spans end to end") << "'a'\"b\"/*c*/--d" << server
                                          << QStringList{"literal|'a'", "name|\"b\"", "comment|/*c*/", "comment|--d"};
    }
    void spans()
    {
        QFETCH(QString, sql);
        QFETCH(Dialect, dialect);
        QFETCH(QStringList, spans);
        QCOMPARE(described(sql, dialect), spans);
        // The spans cover the text end to end, one after the other.
        qsizetype at = 0;
        for (const Span &s : Spans(sql, dialect)) {
            QCOMPARE(s.start, at);
            // An empty span would let a loop over the text stand still, so each one must move
            // forward. In the last row the bounds are 0-3, 3-6, 6-11 and 11-14.
            QVERIFY(s.end > s.start);
            at = s.end;
            // Reading from a span's start must agree with the walk through the whole text,
            // including for a literal after E, whose meaning depends on the character before that
            // start.
            QCOMPARE(db::sqltext::spanAt(sql, s.start, dialect).end, s.end);
        }
        // Catches a reader that stops early. For an empty text the loop never runs and both sides
        // are 0.
        QCOMPARE(at, sql.size());
    }

    void unquoted_data()
    {
        QTest::addColumn<QString>("span");
        QTest::addColumn<QString>("text");
        QTest::newRow("literal") << "'it''s'" << "it's";
        QTest::newRow("empty literal") << "''" << "";
        QTest::newRow("name") << "\"a\"\"b\"" << "a\"b";
        QTest::newRow("backquoted name") << "`a``b`" << "a`b";
        // Only the outer brackets go; the inner one is kept as it stands, as brackets have no
        // doubling to undo.
        QTest::newRow("bracketed name") << "[a]]" << "a]";
        // Six quotes lose the outer two, and the four left are two doubled pairs, giving two
        // apostrophes.
        QTest::newRow("only quotes") << "''''''" << "''";
    }
    void unquoted()
    {
        QFETCH(QString, span);
        QFETCH(QString, text);
        QCOMPARE(db::sqltext::unquoted(span), text);
    }

    // The checks of a statement's words read its code alone, each character
    // where it was ("·" stands for a blanked one).
    void codeOnly_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Dialect>("dialect");
        QTest::addColumn<QString>("code");
        const Dialect file = Dialect::Sqlite, server = Dialect::Postgres;
        QTest::newRow("code as it is") << "SELECT * FROM a JOIN b" << file << "SELECT * FROM a JOIN b";
        // A literal keeps its quotes and loses what is between them, so "group" or a comma typed
        // in a filter cannot pass for SQL.
        QTest::newRow("a filter's words") << "WHERE Nom LIKE '%Dupont, group%'" << file << "WHERE Nom LIKE '···············'";
        QTest::newRow("doubled quotes") << "x = 'it''s' AND" << server << "x = '·····' AND";
        // Names are filled with x rather than blanks, so a word still stands where the name was.
        // The comma in [a,b] is covered too and cannot pass for a list separator.
        QTest::newRow("quoted names") << "FROM \"join\" , [a,b] , `c`" << file << "FROM \"xxxx\" , [xxx] , `x`";
        QTest::newRow("brackets on the server") << "a[1], \"for\"" << server << "a[1], \"xxx\"";
        // Comments are blanked whole, marks included, while the newline between them stays. The
        // lengths hold: 8 characters for the first and 11 for the second.
        QTest::newRow("comments") << "a -- union\n/* group */b" << file << "a ········\n···········b";
        QTest::newRow("nested comments on the server") << "/* a /* for */ b */c" << server << "···················c";
        QTest::newRow("dollar quotes") << "= $$join$$;" << server << "= ········;";
        QTest::newRow("dollar quotes are code in the file") << "$$join$$" << file << "$$join$$";
        QTest::newRow("backslash escapes") << "E'a\\'join' x" << server << "E'·······' x";
        QTest::newRow("unclosed literal") << "x 'group" << file << "x '·····";
        QTest::newRow("unclosed name") << "x \"group" << server << "x \"xxxxx";
    }
    void codeOnly()
    {
        QFETCH(QString, sql);
        QFETCH(Dialect, dialect);
        QFETCH(QString, code);
        // The dot is a single QString character, so replacing it by a space keeps each position,
        // and the comparison checks the length as well.
        QCOMPARE(db::sqltext::codeOnly(sql, dialect), code.replace(QStringLiteral("·"), QStringLiteral(" ")));
    }

    // What the windows compose is read back whole, by SQLite too, as the text typed.
    void quoteLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "1 rue Haute" << "'1 rue Haute'";
        QTest::newRow("apostrophe") << "O'Neil" << "'O''Neil'";
        QTest::newRow("empty") << "" << "''";
        // Each of the two apostrophes is doubled, making four, and the enclosing pair makes six.
        QTest::newRow("only apostrophes") << "''" << "''''''";
        QTest::newRow("apostrophes at both ends") << "'a'" << "'''a'''";
        // The backslash is left alone: without an E before the quote it is an ordinary character
        // in both dialects.
        QTest::newRow("wildcards and backslash") << "%d\\_A%" << "'%d\\_A%'";
        QTest::newRow("comment marks and markers") << "-- /* ? $$" << "'-- /* ? $$'";
        QTest::newRow("double quote and newline") << "a\"\nb" << "'a\"\nb'";
    }
    void quoteLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        const QString quoted = db::sqltext::quoteLiteral(text);
        QCOMPARE(quoted, literal);
        for (Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
            const Span s = db::sqltext::spanAt(quoted, 0, dialect);
            QCOMPARE(s.kind, Span::Literal);
            QVERIFY(s.closed);
            // The literal must take up the whole text. An apostrophe left undoubled would end it
            // early and leave the rest to be read as SQL.
            QCOMPARE(s.end, quoted.size());
            QCOMPARE(db::sqltext::unquoted(s.in(quoted)), text);
        }
        QCOMPARE(readBySqlite(quoted), text);
    }

    // Names the writes compose reach the column as the database spells it.
    void quoteIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "Nom" << "\"Nom\"";
        QTest::newRow("accented") << "Année" << "\"Année\"";
        // Unquoted, this word would be refused after AS, and nameBySqlite would give back a null
        // string.
        QTest::newRow("keyword") << "order" << "\"order\"";
        // Both inner quotes are doubled, so the text ends in three: two for the name's last
        // character and one that closes it.
        QTest::newRow("double quotes") << "a\"b\"" << "\"a\"\"b\"\"\"";
        QTest::newRow("spaces and apostrophe") << " l'an " << "\" l'an \"";
    }
    void quoteIdentifier()
    {
        QFETCH(QString, name);
        QFETCH(QString, quoted);
        QCOMPARE(db::sqltext::quoteIdentifier(name), quoted);
        for (Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
            const Span s = db::sqltext::spanAt(quoted, 0, dialect);
            QCOMPARE(s.kind, Span::Name);
            QCOMPARE(s.end, quoted.size());
            QCOMPARE(db::sqltext::unquoted(s.in(quoted)), name);
        }
        QCOMPARE(nameBySqlite(quoted), name);
    }

    // The file's engine puts in its folding like() only for a literal with
    // accented letters: quotes inside names and comments start no literal.
    void foldingLikeSeesOnlyLiterals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("folding");
        QTest::addColumn<int>("rows"); // of the table below; -1: not a statement
        // Were the apostrophe in "it's" taken for an opening quote, the pairs would shift: 'z'
        // would fall apart and the é would land outside any literal, giving false.
        QTest::newRow("name holding a quote") << "SELECT * FROM t WHERE \"it's\" LIKE 'z' OR Nom LIKE 'é%'" << true << 1;
        QTest::newRow("comment holding a quote") << "SELECT * FROM t -- l'index\nWHERE Nom LIKE 'é%'" << true << 1;
        QTest::newRow("block comment holding a quote") << "SELECT * FROM t /* l'index */ WHERE Nom LIKE 'é%'" << true << 1;
        // The opposite mistake: an apostrophe read inside the brackets would start a literal
        // holding the accents and give true.
        QTest::newRow("accent in a bracketed name only") << "SELECT * FROM t WHERE [l'été] LIKE 'a%'" << false << 1;
        // SQLite's own LIKE ignores case for ASCII letters, so 'd%' finds Dupont without the
        // folding version.
        QTest::newRow("accent in a comment only") << "SELECT * FROM t WHERE Nom LIKE 'd%' -- é" << false << 1;
        QTest::newRow("unterminated literal") << "SELECT * FROM t WHERE Nom LIKE 'é" << true << -1;
    }
    void foldingLikeSeesOnlyLiterals()
    {
        QFETCH(QString, sql);
        QFETCH(bool, folding);
        QFETCH(int, rows);
        QCOMPARE(db::needsFoldingLike(sql, {}), folding);
        // The unterminated statement would not compile, so only the choice of like() is checked
        // for it.
        if (rows < 0)
            return;
        // As the engine runs it: the like() chosen, then the statement compiled.
        const Connection db = memoryDatabase();
        sqlite3 *raw = db.get();
        // The stored name starts with a capital É while the patterns use a small é. SQLite's
        // built-in LIKE does not match the two, so the rows expecting a hit need the folding one.
        QCOMPARE(sqlite3_exec(raw,
                              "CREATE TABLE t(\"it's\", Nom, [l'été]);"
                              "INSERT INTO t VALUES ('x', 'Élise', 'a1'), ('y', 'Dupont', 'b2')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        db::selectLike(raw, sql, {});
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, text.constData(), int(text.size()), &stmt, nullptr), SQLITE_OK);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owner(stmt, sqlite3_finalize);
        int read = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ++read;
        QCOMPARE(read, rows);
    }

    // The French order recognises its statements through comments and quotes.
    void orderedSelect_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column"); // empty: not recognised
        QTest::addColumn<QString>("like");
        // The column comes back unquoted, but the LIKE literal comes back as written, with its
        // quotes and its doubled apostrophe.
        QTest::newRow("composed") << "SELECT * FROM customer WHERE Nom LIKE '%d''A%' order by Nom DESC" << "Nom" << "'%d''A%'";
        QTest::newRow("comment holding a quote") << "SELECT * FROM customer -- l'ordre\norder by Ville" << "Ville" << "";
        QTest::newRow("quoted column") << "SELECT * FROM customer order by \"Année\"" << "Année" << "";
        QTest::newRow("bracketed column") << "SELECT * FROM customer order by [l'an]" << "l'an" << "";
        // The only "order by" here is data, so the statement must not be taken for an ordered one.
        QTest::newRow("order by inside a literal") << "SELECT * FROM customer WHERE Nom = ' order by Nom'" << "" << "";
        QTest::newRow("unterminated name") << "SELECT * FROM customer order by \"Nom" << "" << "";
        QTest::newRow("unterminated comment") << "SELECT * FROM customer order by Nom /* x" << "" << "";
    }
    void orderedSelect()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, like);
        const auto s = db::parseOrderedSelect(sql);
        // An empty expected column stands for "not recognised", so the result must then hold no
        // value. The test below keeps an empty result from being dereferenced.
        QCOMPARE(s.has_value(), !column.isEmpty());
        if (s) {
            QCOMPARE(s->column, column);
            QCOMPARE(s->likeLiteral, like);
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"
