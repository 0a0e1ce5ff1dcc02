// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// The PostgreSQL engine's parts that need no server: statement rewriting,
// connection keywords, type mapping, and a server that cannot be reached.

#include "ADOSqlExecute.h"
#include "db/adoconnection.h"
#include "db/adoquery.h"
#include "db/datasource.h"
#include "db/exceptions.h"
#include "db/postgres/postgresengine.h"
#include "db/postgres/postgresnames.h"
#include "db/postgres/postgressql.h"
#include "db/secrets.h"
#include "main.h"
#include "testsupport.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testsupport;

namespace {
QMap<QString, QString> keywordsOf(const QString &connectionString)
{
    TADOConnection c;
    c.setConnectionString(connectionString);
    QMap<QString, QString> map;
    for (const auto &[k, v] : db::postgresConnectionKeywords(c.settings()))
        map.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return map;
}

// A matcher on a made-up catalog: "schema.table:column,column|...".
db::PostgresNames namesFor(const QString &catalog)
{
    QList<db::CatalogTable> tables;
    for (const QString &entry : catalog.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString table = entry.section(QLatin1Char(':'), 0, 0);
        tables.append({table.section(QLatin1Char('.'), 0, 0), table.section(QLatin1Char('.'), 1),
                       entry.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)});
    }
    db::PostgresNames names([tables](const QString &schema, const QString &name) {
        QList<db::CatalogTable> found;
        for (const db::CatalogTable &t : tables) {
            if (t.name.toLower() == name && (schema.isEmpty() || t.schema == schema))
                found << t;
        }
        return found;
    });
    names.setKeywords({"select", "from", "where", "order", "by", "desc", "like", "insert", "into", "values", "update",
                       "set", "delete", "as", "begin", "create", "index", "on", "alter", "table", "drop", "column", "text",
                       "join", "left", "inner", "using", "max", "and", "distinct", "year", "extract", "in", "is", "not",
                       "to", "grant", "trim"});
    return names;
}

// A loopback port with nothing listening on it.
quint16 closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot find a free loopback port");
    close(fd); // bound but never listening, and now closed
    return ntohs(address.sin_port);
}
} // namespace

class TestPostgresEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        FinalizeADOSqlExecute();
        InitializeADOSqlExecute();
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("values") << "INSERT INTO \"customer\" (\"custno\",\"nom\") VALUES (?,?)" << 2
                                << "INSERT INTO \"customer\" (\"custno\",\"nom\") VALUES ($1,$2)";
        QTest::newRow("null-safe equality") << "DELETE FROM t WHERE \"a\" IS ? AND \"b\" is ?" << 2
                                            << "DELETE FROM t WHERE \"a\" IS NOT DISTINCT FROM $1 AND \"b\" IS NOT DISTINCT FROM $2";
        QTest::newRow("null-safe difference") << "SELECT 1 WHERE a IS NOT ?" << 1 << "SELECT 1 WHERE a IS DISTINCT FROM $1";
        QTest::newRow("word ending in is") << "UPDATE t SET basis = ? WHERE axis = ?" << 2
                                           << "UPDATE t SET basis = $1 WHERE axis = $2";
        QTest::newRow("string literal") << "SELECT '?', 'it''s ?', ?" << 1 << "SELECT '?', 'it''s ?', $1";
        QTest::newRow("escape string") << "SELECT E'\\'?', ?" << 1 << "SELECT E'\\'?', $1";
        QTest::newRow("quoted name") << "SELECT \"why?\", \"a\"\"?\" FROM t WHERE b = ?" << 1
                                     << "SELECT \"why?\", \"a\"\"?\" FROM t WHERE b = $1";
        QTest::newRow("line comment") << "SELECT ? -- which ?\n, ?" << 2 << "SELECT $1 -- which ?\n, $2";
        QTest::newRow("nested block comment") << "SELECT /* ? /* ? */ ? */ ?" << 1 << "SELECT /* ? /* ? */ ? */ $1";
        QTest::newRow("dollar quoting") << "SELECT $$?$$, $f$ ? $f$, ?" << 1 << "SELECT $$?$$, $f$ ? $f$, $1";
        QTest::newRow("ten and more") << "VALUES (?,?,?,?,?,?,?,?,?,?,?)" << 11
                                      << "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11)";
    }
    void placeholders()
    {
        QFETCH(QString, sql);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(db::postgresPlaceholders(sql, count), expected);
    }

    void placeholderCountMismatch_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");
        QTest::newRow("more values") << "SELECT ?" << 2;
        QTest::newRow("more markers") << "SELECT ?, ?" << 1;
        QTest::newRow("marker in a literal") << "SELECT '?'" << 1;
    }
    void placeholderCountMismatch()
    {
        QFETCH(QString, sql);
        QFETCH(int, count);
        QVERIFY_THROWS_EXCEPTION(EOleException, db::postgresPlaceholders(sql, count));
    }

    // Unquoted names in any letter case reach the tables and columns whose names have capitals.
    // The catalog: "schema.table:column,column" entries, separated by '|', in search path order.
    void names_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("expected");
        const QString customer = QStringLiteral("public.customer:CustNo,Année,Ville,Nom,Adresse,societe");
        QTest::newRow("ordering") << "SELECT * FROM customer order by Nom" << customer
                                  << "SELECT * FROM customer order by \"Nom\"";
        QTest::newRow("filter, other cases") << "SELECT * FROM customer WHERE nom LIKE 'Nom%' order by NOM DESC" << customer
                                             << "SELECT * FROM customer WHERE \"Nom\" LIKE 'Nom%' order by \"Nom\" DESC";
        QTest::newRow("function left alone") << "SELECT MAX(custNo) FROM CUSTOMER" << (customer + QStringLiteral(",Max"))
                                             << "SELECT MAX(\"CustNo\") FROM CUSTOMER";
        QTest::newRow("accented name") << "SELECT * FROM customer order by Année" << customer
                                       << "SELECT * FROM customer order by \"Année\"";
        QTest::newRow("only ASCII folds") << "SELECT * FROM customer order by ANNÉE" << customer
                                          << "SELECT * FROM customer order by ANNÉE";
        QTest::newRow("insert") << "INSERT INTO CUSTOMER (custNo,societe,Adresse) VALUES (7,'Nom','1 rue Haute')" << customer
                                << "INSERT INTO CUSTOMER (\"CustNo\",societe,\"Adresse\") VALUES (7,'Nom','1 rue Haute')";
        QTest::newRow("quoted and qualified") << "SELECT \"nom\", customer.nom -- nom\nFROM customer" << customer
                                              << "SELECT \"nom\", customer.\"Nom\" -- nom\nFROM customer";
        QTest::newRow("keyword left alone") << "SELECT * FROM t order by Nom DESC" << "public.t:Nom,Desc"
                                            << "SELECT * FROM t order by \"Nom\" DESC";
        QTest::newRow("lower-case tables") << "SELECT * FROM customer order by custNo" << "public.customer:custno,nom"
                                           << "SELECT * FROM customer order by custNo";
        // The table itself spelled with capitals, where a '(' follows it too.
        const QString capitals = QStringLiteral("public.Customer:CustNo,societe,Adresse");
        QTest::newRow("table with capitals, insert") << "INSERT INTO CUSTOMER (custNo,societe) VALUES (7,'x')" << capitals
                                                     << "INSERT INTO \"Customer\" (\"CustNo\",societe) VALUES (7,'x')";
        QTest::newRow("table with capitals, no space") << "INSERT INTO customer(custNo) VALUES (7)" << capitals
                                                       << "INSERT INTO \"Customer\"(\"CustNo\") VALUES (7)";
        QTest::newRow("table with capitals, update") << "UPDATE CUSTOMER SET societe = 'a' WHERE custNo = 7" << capitals
                                                     << "UPDATE \"Customer\" SET societe = 'a' WHERE \"CustNo\" = 7";
        QTest::newRow("table with capitals, qualifier") << "SELECT customer.custno FROM Customer" << capitals
                                                        << "SELECT \"Customer\".\"CustNo\" FROM \"Customer\"";
        // Only the columns of the tables the statement names count.
        QTest::newRow("other table's spelling") << "SELECT * FROM customer order by Ville"
                                                << (customer + QStringLiteral("|public.villes:VILLE,Pays"))
                                                << "SELECT * FROM customer order by \"Ville\"";
        QTest::newRow("column of no table named") << "SELECT * FROM customer order by Pays"
                                                  << (customer + QStringLiteral("|public.villes:VILLE,Pays"))
                                                  << "SELECT * FROM customer order by Pays";
        // The first schema of the search path that has the name decides, as on the server.
        QTest::newRow("first schema") << "SELECT nom FROM customer"
                                      << "a.Customer:Nom|b.customer:nom|b.CUSTOMER:NOM" << "SELECT \"Nom\" FROM \"Customer\"";
        QTest::newRow("schema given") << "DELETE FROM b.customer WHERE nom = 'x'"
                                      << "b.customer:NOM" << "DELETE FROM b.customer WHERE \"NOM\" = 'x'";
        QTest::newRow("quoted table") << "SELECT nom FROM \"customer\"" << "public.customer:nom|public.Customer:Nom"
                                      << "SELECT nom FROM \"customer\"";
        QTest::newRow("list of tables") << "SELECT nom, pays FROM customer c, villes AS v"
                                        << (customer + QStringLiteral("|public.villes:VILLE,Pays"))
                                        << "SELECT \"Nom\", \"Pays\" FROM customer c, villes AS v";
        QTest::newRow("index on a table") << "CREATE INDEX i ON customer (Nom)" << customer
                                          << "CREATE INDEX i ON customer (\"Nom\")";
        QTest::newRow("altering a table") << "ALTER TABLE customer DROP COLUMN Ville" << customer
                                          << "ALTER TABLE customer DROP COLUMN \"Ville\"";
        QTest::newRow("no table named") << "CREATE TABLE t (Nom text)" << customer << "CREATE TABLE t (Nom text)";
        QTest::newRow("second statement") << "BEGIN; SELECT nom FROM customer" << customer
                                          << "BEGIN; SELECT \"Nom\" FROM customer";
    }
    // Joins, aliases and qualified names: an alias stays the statement's own
    // name, a name before a '.' is a table's or an alias, and the column
    // after it one of that table's.
    void joinedNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("expected");
        const QString customer = QStringLiteral("public.customer:CustNo,Ville,Nom");
        const QString villes = QStringLiteral("|public.villes:VILLE,Pays");
        QTest::newRow("join, ON without brackets")
            << "SELECT customer.* FROM customer JOIN customer AS other ON other.CustNo = customer.CustNo" << customer
            << "SELECT customer.* FROM customer JOIN customer AS other ON other.\"CustNo\" = customer.\"CustNo\"";
        QTest::newRow("join, ON in brackets")
            << "SELECT customer.* FROM customer JOIN customer AS other ON (other.CustNo = customer.CustNo + 1)" << customer
            << "SELECT customer.* FROM customer JOIN customer AS other ON (other.\"CustNo\" = customer.\"CustNo\" + 1)";
        QTest::newRow("aliases without AS")
            << "SELECT c.nom, v.pays FROM customer c LEFT JOIN villes v ON v.ville = c.ville" << (customer + villes)
            << "SELECT c.\"Nom\", v.\"Pays\" FROM customer c LEFT JOIN villes v ON v.\"VILLE\" = c.\"Ville\"";
        QTest::newRow("alias named like a column")
            << "SELECT nom.custno FROM customer AS nom WHERE nom.nom = 'x'" << customer
            << "SELECT nom.\"CustNo\" FROM customer AS nom WHERE nom.\"Nom\" = 'x'";
        QTest::newRow("table with capitals, aliased")
            << "SELECT o.custno FROM customer JOIN customer o ON o.custno = customer.custno"
            << "public.Customer:CustNo"
            << "SELECT o.\"CustNo\" FROM \"Customer\" JOIN \"Customer\" o ON o.\"CustNo\" = \"Customer\".\"CustNo\"";
        QTest::newRow("USING")
            << "SELECT customer.nom FROM customer JOIN customer other USING (custno) ORDER BY custno" << customer
            << "SELECT customer.\"Nom\" FROM customer JOIN customer other USING (\"CustNo\") ORDER BY \"CustNo\"";
        QTest::newRow("subquery in ON")
            << "SELECT c.nom FROM customer c JOIN villes v ON v.ville = (SELECT max(x.ville) FROM customer x WHERE custno = 1)"
            << (customer + villes)
            << "SELECT c.\"Nom\" FROM customer c JOIN villes v ON v.\"VILLE\" = (SELECT max(x.\"Ville\") FROM customer x WHERE "
               "\"CustNo\" = 1)";
        QTest::newRow("IN a subquery in ON")
            << "SELECT c.nom FROM customer c INNER JOIN customer o ON o.custno IN (SELECT custno FROM customer)" << customer
            << "SELECT c.\"Nom\" FROM customer c INNER JOIN customer o ON o.\"CustNo\" IN (SELECT \"CustNo\" FROM customer)";
        // A qualified column is the qualifier's own: villes' "VILLE", not customer's "Ville".
        QTest::newRow("qualified where a name is two columns")
            << "SELECT v.ville FROM customer c, villes v WHERE v.pays = 'France'" << (customer + villes)
            << "SELECT v.\"VILLE\" FROM customer c, villes v WHERE v.\"Pays\" = 'France'";
        QTest::newRow("schema.table.column")
            << "SELECT public.customer.nom, public.customer.* FROM public.customer" << "public.Customer:Nom"
            << "SELECT public.\"Customer\".\"Nom\", public.\"Customer\".* FROM public.\"Customer\"";
        QTest::newRow("an alias the statement gives")
            << "SELECT nom AS ville FROM customer" << customer << "SELECT \"Nom\" AS ville FROM customer";
        QTest::newRow("FROM in a function's arguments")
            << "SELECT EXTRACT(YEAR FROM custno), trim(' ' FROM nom) FROM customer" << customer
            << "SELECT EXTRACT(YEAR FROM \"CustNo\"), trim(' ' FROM \"Nom\") FROM customer";
        QTest::newRow("IS DISTINCT FROM a column")
            << "SELECT * FROM customer WHERE ville IS DISTINCT FROM nom" << customer
            << "SELECT * FROM customer WHERE \"Ville\" IS DISTINCT FROM \"Nom\"";
        QTest::newRow("DELETE USING")
            << "DELETE FROM customer USING villes v WHERE customer.ville = v.ville" << (customer + villes)
            << "DELETE FROM customer USING villes v WHERE customer.\"Ville\" = v.\"VILLE\"";
        QTest::newRow("ON naming a table")
            << "GRANT SELECT ON customer TO someone" << "public.Customer:Nom" << "GRANT SELECT ON \"Customer\" TO someone";
    }
    void joinedNames()
    {
        QFETCH(QString, sql);
        QFETCH(QString, catalog);
        QFETCH(QString, expected);
        QCOMPARE(namesFor(catalog).match(sql), expected);
    }

    void names()
    {
        QFETCH(QString, sql);
        QFETCH(QString, catalog);
        QFETCH(QString, expected);
        QCOMPARE(namesFor(catalog).match(sql), expected);
    }

    // A table's name alone, as the writes name the table they lock.
    void tableName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capitals") << "CUSTOMER" << "public.Customer:CustNo" << "\"Customer\"";
        QTest::newRow("lower case") << "CUSTOMER" << "public.customer:custno" << "CUSTOMER";
        QTest::newRow("unknown") << "CUSTOMER" << "public.other:x" << "CUSTOMER";
        QTest::newRow("quoted") << "\"Customer\"" << "public.Customer:CustNo" << "\"Customer\"";
    }
    void tableName()
    {
        QFETCH(QString, name);
        QFETCH(QString, catalog);
        QFETCH(QString, expected);
        QCOMPARE(namesFor(catalog).tableName(name), expected);
    }

    // Two tables or two columns answer the name: refused, naming them.
    void ambiguousNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("catalog");
        QTest::addColumn<QString>("message");
        const QString both = QStringLiteral("public.customer:custno|public.Customer:CustNo");
        QTest::newRow("two tables, read") << "SELECT * FROM customer order by custNo" << both
                                          << "Le nom « customer » désigne plusieurs tables du serveur : public.customer, "
                                             "public.\"Customer\". Rien n'y est lu ni écrit tant qu'une seule table porte ce nom";
        QTest::newRow("two tables, insert") << "INSERT INTO CUSTOMER (custNo) VALUES (8)" << both
                                            << "Le nom « CUSTOMER » désigne plusieurs tables du serveur : public.customer, "
                                               "public.\"Customer\". Rien n'y est lu ni écrit tant qu'une seule table porte ce nom";
        QTest::newRow("two columns") << "SELECT * FROM t order by ville" << "public.t:Ville,VILLE"
                                     << "Le nom « ville » désigne plusieurs colonnes : t.\"Ville\", t.\"VILLE\". Rien n'y "
                                        "est lu ni écrit tant qu'une seule colonne porte ce nom";
    }
    void ambiguousNames()
    {
        QFETCH(QString, sql);
        QFETCH(QString, catalog);
        QFETCH(QString, message);
        db::PostgresNames names = namesFor(catalog);
        try {
            names.match(sql);
            QFAIL("an ambiguous name was taken");
        } catch (const EOleException &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void plainLike_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("filter") << "SELECT * FROM customer WHERE Nom LIKE '%a\\b%' order by Nom"
                                << "SELECT * FROM customer WHERE Nom LIKE '%a\\b%' ESCAPE '' order by Nom";
        QTest::newRow("lower case, at the end") << "select 1 where x like 'a\\'" << "select 1 where x like 'a\\' ESCAPE ''";
        QTest::newRow("own escape kept") << "SELECT 1 WHERE x LIKE 'a!%' ESCAPE '!'" << "SELECT 1 WHERE x LIKE 'a!%' ESCAPE '!'";
        QTest::newRow("parameter") << "SELECT 1 WHERE x LIKE ?" << "SELECT 1 WHERE x LIKE ?";
        QTest::newRow("word in a literal") << "SELECT 'like' || ' x'" << "SELECT 'like' || ' x'";
        QTest::newRow("name ending in like") << "SELECT unlike 'x'" << "SELECT unlike 'x'";
    }
    void plainLike()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(db::postgresPlainLike(sql), expected);
    }

    // The libpq keys pass, the ADO ones do not; the text always travels as UTF-8.
    void connectionKeywords_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("server keys")
            << "Provider=PostgreSQL;host=127.0.0.1;port=5433;dbname=tembrel;user=anne;sslmode=disable"
            << QStringList{"host=127.0.0.1", "port=5433", "dbname=tembrel", "user=anne", "sslmode=disable",
                           "client_encoding=UTF8", "connect_timeout=10",
                           "options=-c standard_conforming_strings=on -c DateStyle=ISO,DMY -c extra_float_digits=3 "
                           "-c statement_timeout=30000"}
            << QStringList{"provider"};
        QTest::newRow("ADO keys left out")
            << "Provider=PostgreSQL;User ID=Admin;Persist Security Info=False;Extended Properties=\"\";service=crm"
            << QStringList{"service=crm"} << QStringList{"user id", "persist security info", "extended properties"};
        QTest::newRow("encoding forced") << "Provider=PostgreSQL;client_encoding=LATIN1;connect_timeout=4"
                                         << QStringList{"client_encoding=UTF8", "connect_timeout=4"} << QStringList{};
        QTest::newRow("own statement time-out") << "Provider=PostgreSQL;options=-c statement_timeout=0"
                                                << QStringList{"options=-c statement_timeout=0 -c standard_conforming_strings=on "
                                                               "-c DateStyle=ISO,DMY -c extra_float_digits=3"}
                                                << QStringList{};
        // The string's own settings come first: the ones the program relies on win.
        QTest::newRow("own settings overridden") << "Provider=PostgreSQL;options=-c standard_conforming_strings=off -c DateStyle=German"
                                                 << QStringList{"options=-c standard_conforming_strings=off -c DateStyle=German "
                                                                "-c standard_conforming_strings=on -c DateStyle=ISO,DMY "
                                                                "-c extra_float_digits=3 -c statement_timeout=30000"}
                                                 << QStringList{};
        QTest::newRow("read-only") << "Provider=PostgreSQL;Mode=Read;options=-cwork_mem=8MB"
                                   << QStringList{"options=-cwork_mem=8MB -c default_transaction_read_only=on "
                                                  "-c standard_conforming_strings=on -c DateStyle=ISO,DMY "
                                                  "-c extra_float_digits=3 -c statement_timeout=30000"}
                                   << QStringList{"mode"};
    }
    void connectionKeywords()
    {
        QFETCH(QString, connectionString);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const QMap<QString, QString> keywords = keywordsOf(connectionString);
        for (const QString &pair : expected) {
            const QString key = pair.section(QLatin1Char('='), 0, 0);
            QCOMPARE(key + QLatin1Char('=') + keywords.value(key, QStringLiteral("<absent>")), pair);
        }
        for (const QString &key : absent)
            QVERIFY2(!keywords.contains(key), qPrintable(key));
    }

    // A password never comes from the connection string, and is never shown back.
    void passwordRefused_data()
    {
        QTest::addColumn<QString>("pair");
        QTest::newRow("password") << "password=s3cr3t-value";
        QTest::newRow("Password") << "Password=s3cr3t-value";
        QTest::newRow("Pwd") << "Pwd=s3cr3t-value";
    }
    void passwordRefused()
    {
        QFETCH(QString, pair);
        TADOConnection c;
        c.setConnectionString(QStringLiteral("Provider=PostgreSQL;host=127.0.0.1;port=%1;%2").arg(closedPort()).arg(pair));
        try {
            c.Open();
            QFAIL("a password was taken from the connection string");
        } catch (const EOleException &e) {
            QVERIFY2(e.message().contains(QLatin1String("~/.pgpass")), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1String("s3cr3t")), qPrintable(e.message()));
        }
        QVERIFY(!c.Connected());
    }

    void maskSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pair") << "host=db;password=s3cr3t;port=5432" << "host=db;password=****;port=5432";
        QTest::newRow("at the end, spaces") << "Pwd = s3cr3t " << "Pwd = ****";
        QTest::newRow("quoted, with a separator") << "PASSWORD=\"s3;cr\"\"3t\";host=db" << "PASSWORD=****;host=db";
        QTest::newRow("unclosed quote") << "password=\"s3cr3t;host=db" << "password=****";
        QTest::newRow("libpq quoting") << "host=db password='s3 \\' cr3t' port=1" << "host=db password=**** port=1";
        QTest::newRow("key ending in password") << "Jet OLEDB:Database Password=s3cr3t;Mode=Read"
                                                << "Jet OLEDB:Database Password=****;Mode=Read";
        QTest::newRow("key holding password") << "sslpassword=s3cr3t" << "sslpassword=****";
        QTest::newRow("empty value") << "Jet OLEDB:Database Password=\"\";x=1" << "Jet OLEDB:Database Password=\"\";x=1";
        QTest::newRow("in a quoted message") << "invalid value: \"password=s3cr3t\"" << "invalid value: \"password=****\"";
        QTest::newRow("URI user and password") << "host \"postgresql://anne:s3cr3t@db/crm\" unknown"
                                               << "host \"postgresql://anne:****@db/crm\" unknown";
        QTest::newRow("URI query") << "postgres://db/crm?sslmode=require&password=s3cr3t&x=1"
                                   << "postgres://db/crm?sslmode=require&password=****&x=1";
        QTest::newRow("URI without password") << "postgresql://anne@db:5432/crm" << "postgresql://anne@db:5432/crm";
        QTest::newRow("nothing secret") << "relation \"customer\" does not exist" << "relation \"customer\" does not exist";
    }
    void maskSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(db::maskSecrets(text), expected);
    }

    // Connection strings users get wrong, with a password in them: no box shows it.
    void noPasswordInBoxes_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("unclosed quote") << "Provider=PostgreSQL;host=127.0.0.1;password=\"s3cr3t;port=1";
        QTest::newRow("pair without a value")
            << "Provider=SQLite;Data Source=/nonexistent/x.db;Jet OLEDB:Database Password=s3cr3t;Mode";
        QTest::newRow("quoted pwd") << "Provider=PostgreSQL;Pwd=\"s3\"\"cr3t\";host";
        QTest::newRow("URI as host") << "Provider=PostgreSQL;host=postgresql://anne:s3cr3t@nowhere.invalid/crm";
        QTest::newRow("password in a host") << "Provider=PostgreSQL;host=nowhere.invalid?password=s3cr3t";
        QTest::newRow("separator left out") << "Provider=PostgreSQL password=s3cr3t;host=127.0.0.1";
    }
    void noPasswordInBoxes()
    {
        QFETCH(QString, connectionString);
        DialogRecorder dialogs;
        TForm1 form(connectionString);
        form.show();
        QCOMPARE(dialogs.shown().size(), 3);
        for (const QString &text : dialogs.texts()) {
            QVERIFY2(!text.contains(QLatin1String("cr3t")) && !text.contains(QLatin1String("s3")), qPrintable(text));
            QVERIFY2(text.contains(QLatin1String("****")), qPrintable(text));
        }
        QVERIFY(!form.ADOConnection1->Connected());
        // Nor what the message carries to the places that print it.
        try {
            form.ADOConnection1->Open();
            QFAIL("connected");
        } catch (const EOleException &e) {
            QVERIFY2(!e.message().contains(QLatin1String("cr3t")), qPrintable(e.message()));
            QVERIFY2(!QByteArray(e.what()).contains("cr3t"), e.what());
        }
    }

    // The sample generator prints the same messages on its error output.
    void noPasswordPrinted_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("unclosed quote") << "Provider=PostgreSQL;host=127.0.0.1;password=\"s3cr3t;port=1";
        QTest::newRow("URI as host") << "Provider=PostgreSQL;host=postgresql://anne:s3cr3t@nowhere.invalid/crm";
    }
    void noPasswordPrinted()
    {
        QFETCH(QString, connectionString);
        QProcess p;
        p.start(QStringLiteral(TEMBREL_SAMPLE_TOOL), {connectionString, QStringLiteral("1")});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.startsWith("tembrel-sample: "), err.constData());
        QVERIFY2(!err.contains("cr3t"), err.constData());
        QVERIFY2(err.contains("****"), err.constData());
    }

    void fieldTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<char>("category");
        QTest::addColumn<int>("type");
        QTest::newRow("text") << "text" << 'S' << int(ftWideString);
        QTest::newRow("varchar") << "character varying" << 'S' << int(ftWideString);
        QTest::newRow("citext") << "citext" << 'S' << int(ftWideString);
        QTest::newRow("char") << "character" << 'S' << int(ftWideString);
        QTest::newRow("int2") << "smallint" << 'N' << int(ftSmallint);
        QTest::newRow("int4") << "integer" << 'N' << int(ftInteger);
        QTest::newRow("int8") << "bigint" << 'N' << int(ftLargeint);
        QTest::newRow("float4") << "real" << 'N' << int(ftFloat);
        QTest::newRow("float8") << "double precision" << 'N' << int(ftFloat);
        QTest::newRow("numeric") << "numeric" << 'N' << int(ftFloat);
        QTest::newRow("bool") << "boolean" << 'B' << int(ftBoolean);
        QTest::newRow("date") << "date" << 'D' << int(ftDate);
        QTest::newRow("timestamp") << "timestamp without time zone" << 'D' << int(ftDateTime);
        QTest::newRow("bytea") << "bytea" << 'U' << int(ftBlob);
        QTest::newRow("uuid") << "uuid" << 'U' << int(ftString);
    }
    void fieldTypes()
    {
        QFETCH(QString, name);
        QFETCH(char, category);
        QFETCH(int, type);
        QCOMPARE(int(db::postgresFieldType(name, category)), type);
    }

    // Nothing listens on the port: every step of start-up says so, and the window opens empty.
    void unreachableServer()
    {
        const quint16 port = closedPort();
        const QString location =
            QStringLiteral("Provider=PostgreSQL;host=127.0.0.1;port=%1;dbname=tembrel;user=tembrel").arg(port);
        DialogRecorder dialogs;
        TForm1 form(location);
        form.show();

        QCOMPARE(form.ADOConnection1->ConnectionString(), location);
        QCOMPARE(dialogs.shown().size(), 3);
        for (const ui::DialogRequest &r : dialogs.shown()) {
            QVERIFY2(r.text.startsWith(QLatin1String("Impossible de se connecter au serveur PostgreSQL : ")),
                     qPrintable(r.text));
            QVERIFY2(r.text.contains(QString::number(port)), qPrintable(r.text));
            QVERIFY2(r.text.contains(QLatin1String("refused")), qPrintable(r.text));
            QCOMPARE(r.icon, QMessageBox::Critical);
        }
        QVERIFY(!form.ADOConnection1->Connected());
        QVERIFY(!form.ADOQuery1->Active());
        QCOMPARE(form.DBGrid1()->model()->rowCount(), 0);
        QVERIFY(openQueries->isEmpty());
        QVERIFY(form.isVisible());
    }
};

QTEST_MAIN(TestPostgresEngine)
#include "tst_postgresengine.moc"
