// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "samplerows.h"

#include <array>
#include <cstdio>

namespace {

// Makes up French customers by picking from fixed word lists with a random generator that
// SampleRows keeps between calls. Each call to row moves that generator on, so a row depends on
// the calls made before it, while the number passed in is merely copied. The lists are part of the
// result: adding, removing or moving an entry changes what the same seed gives.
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

// Takes the remainder of one draw by the list's length: a draw of 123 over the 50 last names gives
// index 23, "Bonnet". The standard fixes the numbers std::mt19937 yields but not how its
// distributions use them, so a plain remainder gives the same choice with every library. An empty
// list would divide by zero.
template<typename Array>
const char *pick(std::mt19937 &random, const Array &values)
{
    return values[random() % values.size()];
}

} // namespace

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
    const unsigned number = 1 + random() % 180;
    std::string addr2;
    // The letter, A to F, is drawn only when the first draw is a multiple of 4. Rows therefore use
    // up differing numbers of draws, and row 5 can't be had without making rows 1 to 4.
    if (random() % 4 == 0)
        addr2 = "Bâtiment " + std::string(1, char('A' + random() % 6));
    char zip[8];
    // Gives 1000 to 94999 padded to five digits, so 1000 becomes "01000".
    std::snprintf(zip, sizeof zip, "%05u", unsigned(1000 + random() % 94000));
    // The telephone number's groups, the last one drawn first.
    const unsigned group4 = random() % 100;
    const unsigned group3 = random() % 100;
    const unsigned group2 = random() % 100;
    const unsigned group1 = random() % 100;
    const unsigned area = 1 + random() % 5;
    char telephone[20];
    // Ten digits and four spaces, 15 bytes with the closing null.
    std::snprintf(telephone, sizeof telephone, "0%u %02u %02u %02u %02u", area, group1, group2, group3, group4);
    const char *const firstName = pick(random, firstNames);

    SampleRow r;
    r.custNo = custNo;
    r.ville = town;
    r.nom = name;
    // The last name is shared with the contact, so company and person agree.
    r.societe = std::string(kind) + " " + trade + " " + name;
    r.adresse = std::to_string(number) + " " + street;
    r.addr2 = addr2;
    r.zip = zip;
    r.telephone = telephone;
    r.contact = std::string(firstName) + " " + name;
    // 1950 to 2025, the row's last draw.
    r.annee = int(1950 + random() % 76);
    return r;
}
