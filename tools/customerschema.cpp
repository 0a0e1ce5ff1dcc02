// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "customerschema.h"

#include <array>
#include <cstdio>

namespace customerschema {

namespace {

// What a column holds, apart from how a database spells it: fileType and serverType each turn a
// kind into their own SQL, so a new kind needs a case in both.
enum class Kind { Key, Number, CaseLessText, Text };

struct Column {
    const char *name;
    Kind kind;
};

// In the sample's order; the record form's columns come first.
constexpr std::array<Column, 11> columns = {{
    {"CustNo", Kind::Key},
    {"Année", Kind::Number},
    {"Ville", Kind::CaseLessText},
    {"Nom", Kind::CaseLessText},
    {"societe", Kind::CaseLessText},
    {"Adresse", Kind::CaseLessText},
    {"Addr2", Kind::CaseLessText},
    {"Zip", Kind::Text},
    {"Pays", Kind::CaseLessText},
    {"Telephone", Kind::Text},
    {"Contact", Kind::CaseLessText},
}};
// The record form's table is the first eight entries of the array, CustNo to Zip. A column
// inserted or moved among them changes that table too, and this number has to follow.
constexpr size_t recordFormColumns = 8;

size_t count(Columns which)
{
    return which == Columns::Sample ? columns.size() : recordFormColumns;
}

// PostgreSQL folds unquoted names to lower case, so "CustNo" keeps its capitals on a server only
// when quoted. The names come from the array above and hold no quotes themselves, so nothing is
// escaped.
std::string quoted(const char *name)
{
    return std::string("\"") + name + "\"";
}

// The file's spelling: quoted only where a name is not plain ASCII.
std::string fileName(const char *name)
{
    for (const char *c = name; *c; ++c) {
        // In UTF-8 every byte of a non-ASCII character is 0x80 or more. The cast matters where
        // char is signed: such a byte would be negative and the test would never be true.
        if (static_cast<unsigned char>(*c) >= 0x80)
            return quoted(name);
    }
    return name;
}

// Characters, not bytes, so that the types line up under "Année" too.
size_t width(const std::string &utf8)
{
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Continuation bytes have the form 10xxxxxx and are skipped. The quoted "Année" is 8 bytes but
    // counts as 7, because its "é" takes two bytes.
    return n;
}

std::string fileType(Kind kind, TextOrder order)
{
    switch (kind) {
    case Kind::Key: return "INTEGER PRIMARY KEY";
    case Kind::Number: return "INTEGER";
    case Kind::CaseLessText: return order == TextOrder::NoCase ? "TEXT COLLATE NOCASE" : "TEXT";
    case Kind::Text: return "TEXT";
    }
    return {};
}

// The collation goes between quotes as given: "C" yields citext COLLATE "C", and an empty one
// leaves the database's default in force.
std::string serverType(Kind kind, const std::string &collation)
{
    switch (kind) {
    case Kind::Key: return "bigint PRIMARY KEY";
    case Kind::Number: return "numeric";
    case Kind::CaseLessText: return collation.empty() ? "citext" : "citext COLLATE \"" + collation + "\"";
    case Kind::Text: return "text";
    }
    return {};
}

} // namespace

std::string fileTable(Columns which, TextOrder order, const std::string &table)
{
    std::string sql = "CREATE TABLE " + table + " (";
    for (size_t i = 0; i < count(which); ++i) {
        std::string name = fileName(columns[i].name);
        // Names are padded to 9 characters: CustNo gets 3 spaces, the quoted "Année" 2 and
        // Telephone none. The test comes before the subtraction because size_t is unsigned, and a
        // name longer than 9 would otherwise ask for a huge number of spaces.
        name.append(9 > width(name) ? 9 - width(name) : 0, ' ');
        sql += (i ? ",\n    " : "\n    ") + name + " " + fileType(columns[i].kind, order);
    }
    return sql + "\n)";
}

std::string serverTable(Columns which, const std::string &collation)
{
    std::string sql = "CREATE TABLE customer (";
    for (size_t i = 0; i < count(which); ++i)
        sql += (i ? ",\n    " : "\n    ") + quoted(columns[i].name) + " " + serverType(columns[i].kind, collation);
    return sql + "\n)";
}

// To be run once the customer table exists, as the trigger is attached to it. It fires before the
// insert so that the key is filled in by the time the primary key rejects nulls. In an empty table
// max gives null, coalesce makes it 0 and the first customer gets 1; a number given by the caller
// is kept.
const char *const serverNextKey = R"(
CREATE FUNCTION customer_next_key() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NEW."CustNo" IS NULL THEN
        SELECT coalesce(max("CustNo"), 0) + 1 INTO NEW."CustNo" FROM customer;
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER customer_next_key BEFORE INSERT ON customer FOR EACH ROW EXECUTE FUNCTION customer_next_key();
)";

// The schema is put before the index's name and must bring its own dot, as in "main.". SQLite
// looks for the table in the index's schema and takes no schema after ON.
std::string fileIndexes(const std::string &schema)
{
    return "CREATE INDEX " + schema + "customer_nom ON customer (Nom);\n"
         + "CREATE INDEX " + schema + "customer_ville ON customer (Ville);\n"
         + "CREATE INDEX " + schema + "customer_annee ON customer (\"Année\");\n";
}

// The columns were created with quoted names, so they must be quoted here as well: a bare Nom
// would be looked up as nom and not found.
std::string serverIndexes()
{
    return "CREATE INDEX customer_nom ON customer (\"Nom\");\n"
           "CREATE INDEX customer_ville ON customer (\"Ville\");\n"
           "CREATE INDEX customer_annee ON customer (\"Année\");\n";
}

// The order is that of the tables made above; code that binds or copies values by position relies
// on it.
std::string columnList(Columns which)
{
    std::string list;
    for (size_t i = 0; i < count(which); ++i)
        list += (i ? ", " : "") + quoted(columns[i].name);
    return list;
}

// The sample's customers.
namespace {

// The order and length of this list and the ones below are part of the sample: an entry added,
// removed or moved changes which values the same draws select.
constexpr std::array lastNames = {
    "Dupont", "Durand", "Dubois", "Duval", "Dumas", "Martin", "Bernard", "Thomas", "Petit", "Robert",
    "Richard", "Moreau", "Laurent", "Simon", "Michel", "Lefèvre", "Leroy", "Roux", "David", "Bertrand",
    "Morel", "Fournier", "Girard", "Bonnet", "André", "François", "Mercier", "Blanc", "Guérin", "Boyer",
    "Garnier", "Chevalier", "Lambert", "Faure", "Rousseau", "Vincent", "Müller", "Lemaître", "Bélanger", "Côté",
    "d'Artagnan", "d'Aubigné", "O'Neil", "de La Fontaine", "Lenôtre", "Séguin", "Hébert", "Noël", "Pâris", "Ézéchiel",
};
constexpr std::array firstNames = {
    "Émilie", "Étienne", "Jean", "Marie", "Pierre", "Anne", "Hélène", "François", "Chloé", "Loïc",
    "Zoé", "Jérôme", "Amélie", "Gaëlle", "Noémie", "Benoît", "Cécile", "Raphaël", "Inès", "Léa",
};
constexpr std::array towns = {
    "Paris", "Lyon", "Marseille", "Toulouse", "Nice", "Nantes", "Strasbourg", "Montpellier", "Bordeaux", "Lille",
    "Rennes", "Reims", "Saint-Étienne", "Le Havre", "Grenoble", "Dijon", "Angers", "Nîmes", "Aix-en-Provence",
    "Brest", "Le Mans", "Amiens", "Tours", "Limoges", "Clermont-Ferrand", "Besançon", "Orléans", "Rouen",
    "L'Haÿ-les-Roses", "Châlons-en-Champagne", "Sète", "Évry", "Béziers", "Annecy", "Valence",
};
constexpr std::array streets = {
    "rue de la Paix", "avenue Victor-Hugo", "boulevard Haussmann", "rue du Faubourg-Saint-Honoré",
    "place de l'Église", "chemin des Écoliers", "rue Jean-Jaurès", "allée des Tilleuls", "quai d'Orsay",
    "impasse du Moulin", "route de Lyon", "rue des Hêtres",
};
constexpr std::array companyKinds = {"SARL", "SA", "SAS", "EURL", "Établissements", "Maison", "Atelier", "Société"};
constexpr std::array trades = {
    "Boulangerie", "Plomberie", "Menuiserie", "Imprimerie", "Librairie", "Pâtisserie", "Fromagerie",
    "Quincaillerie", "Électricité", "Conseil", "Transports", "Bâtiment",
};

template<typename Array>
const char *pick(std::mt19937 &random, const Array &values)
{
    // The C++ standard fixes mt19937's output but not how its distributions use it, so a plain
    // remainder is what gives the same choice with every library. The list must not be empty.
    return values[random() % values.size()];
}

} // namespace

// The customer depends on the generator's state, not on custNo, which is merely copied into the
// row. Calling out of turn or skipping a number therefore gives other customers under the same
// numbers.
SampleRow SampleRows::row(long custNo)
{
    // One draw per statement: the order of evaluation of a call's arguments
    // differs between compilers, and the same seed must give the same
    // customers whichever built the program. The order is the one the first
    // builds (g++) drew in, so that samples made before stay the same.
    std::mt19937 &random = m_random;
    const char *const name = pick(random, lastNames);
    const char *const town = pick(random, towns);
    const char *const trade = pick(random, trades);
    const char *const kind = pick(random, companyKinds);
    const char *const street = pick(random, streets);
    const unsigned number = unsigned(1 + random() % 180);
    std::string addr2;
    // About one row in four has a building, lettered A to F. The letter costs one more draw, so a
    // row takes 15 draws or 16, and a row can't be reached by skipping a fixed number of them.
    if (random() % 4 == 0)
        addr2 = "Bâtiment " + std::string(1, char('A' + random() % 6));
    char zip[8];
    // The range is 1000 to 94999, and the padding keeps the leading zero: 1000 becomes "01000". It
    // is stored as text for the same reason.
    std::snprintf(zip, sizeof zip, "%05u", unsigned(1000 + random() % 94000));
    // The telephone number's groups, the last one drawn first.
    const unsigned group4 = unsigned(random() % 100);
    const unsigned group3 = unsigned(random() % 100);
    const unsigned group2 = unsigned(random() % 100);
    const unsigned group1 = unsigned(random() % 100);
    const unsigned area = unsigned(1 + random() % 5);
    char telephone[20];
    // Two digits and four groups of a space and two digits make 14 characters, well within the
    // buffer.
    std::snprintf(telephone, sizeof telephone, "0%u %02u %02u %02u %02u", area, group1, group2, group3, group4);
    const char *const firstName = pick(random, firstNames);

    SampleRow r;
    r.custNo = custNo;
    r.ville = town;
    r.nom = name;
    r.societe = std::string(kind) + " " + trade + " " + name;
    r.adresse = std::to_string(number) + " " + street;
    r.addr2 = addr2;
    r.zip = zip;
    r.telephone = telephone;
    r.contact = std::string(firstName) + " " + name;
    // Years run from 1950 to 2025. This is the row's last draw, although the year is the table's
    // second column.
    r.annee = int(1950 + random() % 76);
    return r;
}

} // namespace customerschema
