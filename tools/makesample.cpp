// tembrel-sample: writes a customer database of N plausible French
// customers, the same rows for the same N on every machine.
//
//   tembrel-sample FILE [ROWS]     (ROWS defaults to 1000)
//
// It never overwrites: an existing FILE is an error. The file is built under
// a temporary name and renamed into place, so a half-written one never shows.

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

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
    return values[random() % values.size()];
}

bool run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "tembrel-sample: %s\n", error ? error : "unknown error");
        sqlite3_free(error);
        return false;
    }
    return true;
}

struct Closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};

const char *const schema = R"(
CREATE TABLE customer (
    CustNo    INTEGER PRIMARY KEY,
    "Année"   INTEGER,
    Ville     TEXT COLLATE NOCASE,
    Nom       TEXT COLLATE NOCASE,
    societe   TEXT COLLATE NOCASE,
    Adresse   TEXT COLLATE NOCASE,
    Addr2     TEXT COLLATE NOCASE,
    Zip       TEXT,
    Pays      TEXT COLLATE NOCASE,
    Telephone TEXT,
    Contact   TEXT COLLATE NOCASE
);
)";

const char *const indexes = R"(
CREATE INDEX customer_nom ON customer (Nom);
CREATE INDEX customer_ville ON customer (Ville);
CREATE INDEX customer_annee ON customer ("Année");
)";

bool fill(sqlite3 *db, long rows)
{
    if (!run(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") || !run(db, schema) || !run(db, "BEGIN"))
        return false;
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO customer (CustNo, \"Année\", Ville, Nom, societe, Adresse, Addr2, Zip, Pays, "
                       "Telephone, Contact) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, Finalizer> insert(raw);
    std::mt19937 random(20261221u);
    std::string text[8];
    for (long i = 1; i <= rows; ++i) {
        const char *name = pick(random, lastNames);
        const char *town = pick(random, towns);
        text[0] = town;
        text[1] = name;
        text[2] = std::string(pick(random, companyKinds)) + " " + pick(random, trades) + " " + name;
        text[3] = std::to_string(1 + random() % 180) + " " + pick(random, streets);
        text[4] = random() % 4 == 0 ? "Bâtiment " + std::string(1, char('A' + random() % 6)) : std::string();
        char zip[8];
        std::snprintf(zip, sizeof zip, "%05u", unsigned(1000 + random() % 94000));
        text[5] = zip;
        char phone[20];
        std::snprintf(phone, sizeof phone, "0%u %02u %02u %02u %02u", unsigned(1 + random() % 5),
                      unsigned(random() % 100), unsigned(random() % 100), unsigned(random() % 100),
                      unsigned(random() % 100));
        text[6] = phone;
        text[7] = std::string(pick(random, firstNames)) + " " + name;

        sqlite3_bind_int64(insert.get(), 1, i);
        sqlite3_bind_int(insert.get(), 2, int(1950 + random() % 76));
        sqlite3_bind_text(insert.get(), 3, text[0].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 4, text[1].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 5, text[2].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 6, text[3].c_str(), -1, SQLITE_STATIC);
        if (text[4].empty())
            sqlite3_bind_null(insert.get(), 7);
        else
            sqlite3_bind_text(insert.get(), 7, text[4].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 8, text[5].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 9, "France", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 10, text[6].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 11, text[7].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            std::fprintf(stderr, "tembrel-sample: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(insert.get());
    }
    insert.reset();
    return run(db, indexes) && run(db, "COMMIT") && run(db, "ANALYZE; PRAGMA journal_mode=DELETE;");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tembrel-sample FILE [ROWS]\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    char *end = nullptr;
    const long rows = argc == 3 ? std::strtol(argv[2], &end, 10) : 1000;
    if (rows < 0 || (end && *end)) {
        std::fprintf(stderr, "tembrel-sample: ROWS must be a whole number, 0 or more\n");
        return 2;
    }
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        std::fprintf(stderr, "tembrel-sample: %s exists already; it is left as it is\n", target.c_str());
        return 1;
    }
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::path partial = target;
    partial += ".partial";
    std::filesystem::remove(partial, ec);
    {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open(partial.c_str(), &raw);
        std::unique_ptr<sqlite3, Closer> db(raw);
        if (rc != SQLITE_OK || !fill(db.get(), rows)) {
            if (rc != SQLITE_OK)
                std::fprintf(stderr, "tembrel-sample: %s: %s\n", partial.c_str(), sqlite3_errmsg(db.get()));
            db.reset();
            std::filesystem::remove(partial, ec);
            return 1;
        }
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::fprintf(stderr, "tembrel-sample: %s: %s\n", target.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("%s: %ld customers\n", target.c_str(), rows);
    return 0;
}
