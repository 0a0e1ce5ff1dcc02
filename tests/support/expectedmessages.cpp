// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "expectedmessages.h"

namespace testsupport::expected {

namespace {
// Puts SQLite's own words in brackets after the French sentence. The result ends in ")", which
// decides what boxed() does with it. Both arguments are filled in one pass, so a "%2" inside the
// French text stays as it is.
QString sqlite(const QString &french, const QString &words)
{
    return QStringLiteral("%1 (SQLite : %2)").arg(french, words);
}
} // namespace

// Adds a full stop only when the last character's code is above that of ".". A letter or "»" gets
// one; a text already ending in "." is left alone, and so is one ending in ")", whose code is
// lower. An empty message stays empty, and the check for it must come first because back() needs a
// character.
QString boxed(const QString &message)
{
    return !message.isEmpty() && message.back() > QLatin1Char('.') ? message + QLatin1Char('.') : message;
}

// Path and reason are filled in together, so a path holding "%2" is not expanded again.
QString cannotOpen(const QString &path, const QString &reason)
{
    return boxed(QStringLiteral("Impossible d'ouvrir la base de données « %1 » : %2").arg(path, reason));
}

// With sqliteLocked() as the reason the message ends in "locked)" and gets no full stop; with
// frenchNotNull() it ends in "réessayez" and gets one.
QString refused(const QString &reason)
{
    return boxed(QStringLiteral("La base de données a refusé l'instruction : %1").arg(reason));
}

// Like the other sqlite functions below, gives the reason alone; cannotOpen() and refused() put
// the sentence around it. The bracketed words are SQLite's text for SQLITE_CANTOPEN.
QString sqliteCannotOpen()
{
    return sqlite(QStringLiteral("Le fichier est introuvable, ou vous n'avez pas le droit de l'ouvrir : vérifiez son "
                                 "emplacement, et vos droits sur lui et sur son dossier"),
                  QStringLiteral("unable to open database file"));
}

// SQLite's text for SQLITE_BUSY; SQLITE_LOCKED reads differently, "database table is locked".
QString sqliteLocked()
{
    return sqlite(QStringLiteral("La base de données est verrouillée par un autre programme qui y écrit : attendez "
                                 "qu'il ait fini, ou fermez-le, puis réessayez"),
                  QStringLiteral("database is locked"));
}

QString sqliteNotADatabase()
{
    return sqlite(QStringLiteral("Ce fichier n'est pas une base de données SQLite, ou son début est endommagé : "
                                 "vérifiez que c'est le bon fichier"),
                  QStringLiteral("file is not a database"));
}

QString sqliteMalformed()
{
    return sqlite(QStringLiteral("Le fichier de la base de données est endommagé : remettez en place une sauvegarde, "
                                 "ou récupérez ce qui peut l'être avec « sqlite3 FICHIER .recover »"),
                  QStringLiteral("database disk image is malformed"));
}

QString sqliteIoError()
{
    return sqlite(QStringLiteral("Le fichier de la base de données n'a pas pu être lu ou écrit : vérifiez le disque "
                                 "(ou la clé, ou le réseau), puis réessayez"),
                  QStringLiteral("disk I/O error"));
}

QString sqliteFull()
{
    return sqlite(QStringLiteral("Le disque est plein : libérez de la place, puis réessayez"),
                  QStringLiteral("database or disk is full"));
}

QString sqliteReadOnly()
{
    return sqlite(QStringLiteral("Le fichier de la base de données ne peut pas être modifié : vérifiez vos droits sur "
                                 "lui et sur son dossier, ou travaillez sur une copie"),
                  QStringLiteral("attempt to write a readonly database"));
}

// The name stands in both halves: "customer" gives "La table « customer » …" and then "no such
// table: customer" in the brackets.
QString sqliteNoTable(const QString &table)
{
    return sqlite(frenchNoTable(table), QStringLiteral("no such table: %1").arg(table));
}

// The French half names the column alone, SQLite's half table and column, as in "customer.CustNo".
// This fits a constraint on one column; for several, SQLite lists each with its table.
QString sqliteUnique(const QString &table, const QString &column)
{
    return sqlite(frenchUnique(column), QStringLiteral("UNIQUE constraint failed: %1.%2").arg(table, column));
}

QString sqliteNotNull(const QString &table, const QString &column)
{
    return sqlite(frenchNotNull(column), QStringLiteral("NOT NULL constraint failed: %1.%2").arg(table, column));
}

// The text of columns goes in as given: a caller with several columns must join them first.
QString frenchUnique(const QString &columns)
{
    return QStringLiteral("La valeur de « %1 » est déjà celle d'une autre fiche, et elle doit être unique : un autre "
                          "programme l'a peut-être enregistrée entre-temps ; changez-la, ou refermez la fiche et "
                          "recommencez")
        .arg(columns);
}

QString frenchNotNull(const QString &column)
{
    return QStringLiteral("La colonne « %1 » doit recevoir une valeur : remplissez-la, puis réessayez").arg(column);
}

QString frenchNoTable(const QString &table)
{
    return QStringLiteral("La table « %1 » n'existe pas dans cette base de données : vérifiez que c'est la bonne").arg(table);
}

QString frenchNoColumn(const QString &column)
{
    return QStringLiteral("La colonne « %1 » n'existe pas dans la table : vérifiez son nom dans la base de données").arg(column);
}

QString frenchServerTimeout()
{
    return QStringLiteral("Le serveur a attendu trop longtemps, sans doute des fiches qu'un autre programme tient "
                          "verrouillées : réessayez dans un moment");
}

QString frenchConnectionRefused()
{
    return QStringLiteral("Aucun serveur PostgreSQL ne répond à cette adresse : vérifiez qu'il est démarré, et l'hôte "
                          "(host) et le port de la chaîne de connexion");
}

// Ends in ")", so boxed() adds no full stop to it.
QString frenchWrongPassword()
{
    return QStringLiteral("Le serveur a refusé le mot de passe : corrigez-le dans ~/.pgpass (ou dans le fichier que "
                          "PGPASSFILE nomme, ou dans PGPASSWORD)");
}

// Ends in a letter, unlike frenchWrongPassword(), so boxed() does add a full stop.
QString frenchNoPassword()
{
    return QStringLiteral("Le serveur demande un mot de passe et aucun n'a été trouvé : écrivez-le dans ~/.pgpass (ou "
                          "dans le fichier que PGPASSFILE nomme), ou dans PGPASSWORD");
}

} // namespace testsupport::expected
