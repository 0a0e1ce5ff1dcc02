#include "samplerows.h"

#include <array>
#include <cstdio>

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

} // namespace

SampleRow SampleRows::row(long custNo)
{
    // The draws keep their order: the same seed gives the same customers.
    std::mt19937 &random = m_random;
    std::string text[8];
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


    SampleRow r;
    r.custNo = custNo;
    r.ville = text[0];
    r.nom = text[1];
    r.societe = text[2];
    r.adresse = text[3];
    r.addr2 = text[4];
    r.zip = text[5];
    r.telephone = text[6];
    r.contact = text[7];
    r.annee = int(1950 + random() % 76);
    return r;
}
