// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "enginemessages.h"

#include <QRegularExpression>
#include <QStringList>
#include <sqlite3.h>

namespace db {

namespace {

// Puts the engine's own words after the French sentence, in brackets with the engine's name, so
// that the exact cause stays readable. With "no such table: customer" from SQLite the end reads
// "(SQLite : no such table: customer)". When the engine said nothing, the French sentence is
// returned alone, without empty brackets.
QString withOwnWords(const QString &french, const QString &engine, const char *name)
{
    // simplified() folds line breaks and runs of spaces into single spaces, so a message of
    // several lines fits between the brackets; the final full stops go because a bracket follows
    // them.
    QString words = engine.simplified();
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    if (words.isEmpty())
        return french;
    // One arg() call with three values replaces all the markers in a single pass: a "%1" inside
    // the engine's words or a column name stays as it is. Chained calls would replace it.
    return QStringLiteral("%1 (%2 : %3)").arg(french, QLatin1String(name), words);
}

// The name after "prefix: " in SQLite's words ("no such table: customer").
QString after(const QString &text, const QString &prefix)
{
    // Gives an empty string both when the prefix is absent and when nothing follows it; callers
    // take either as "not this message".
    return text.startsWith(prefix) ? text.mid(prefix.size()).trimmed() : QString();
}

// "customer.CustNo, customer.Addr2" -> "CustNo, Addr2"
QString columnsOf(const QString &list)
{
    QStringList names;
    // Section -1 is what follows the last dot, so a schema and a table name both drop off, and a
    // name without a dot is kept whole.
    for (const QString &item : list.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        names << item.section(QLatin1Char('.'), -1);
    return names.join(QStringLiteral(", "));
}

// The first name between double quotes in the server's words.
QString quotedName(const QString &text)
{
    // The pattern is static so that it is compiled once, at the first call. Group 1 leaves the
    // quotes themselves out; without a quoted name the result is empty.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    const auto m = quoted.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The column the server did not find: quoted ("column "x" does not exist"),
// or qualified and unquoted ("column other.x does not exist"), its table's
// name then left out as on the file.
QString missingColumn(const QString &text)
{
    // The class excludes spaces and double quotes, so a quoted name cannot match here and falls
    // through to quotedName. "column other.x does not exist" captures "other.x", and the last
    // section gives "x".
    static const QRegularExpression qualified(QStringLiteral("^column ([^\\s\"]+) does not exist"));
    if (const QRegularExpressionMatch m = qualified.match(text); m.hasMatch())
        return m.captured(1).section(QLatin1Char('.'), -1);
    return quotedName(text);
}

// Takes the names already joined into one string: a key of two columns appears as "CustNo, Addr2"
// within one pair of guillemets. An empty string means that the engine's message named no column,
// and picks a sentence that does without one.
QString unique(const QString &columns)
{
    if (columns.isEmpty())
        return QStringLiteral("Une autre fiche a déjà les mêmes valeurs, qui doivent être uniques : un autre "
                              "programme les a peut-être enregistrées entre-temps ; changez-les, puis réessayez");
    return QStringLiteral("La valeur de « %1 » est déjà celle d'une autre fiche, et elle doit être unique : un autre "
                          "programme l'a peut-être enregistrée entre-temps ; changez-la, ou refermez la fiche et "
                          "recommencez")
        .arg(columns);
}

QString notNull(const QString &column)
{
    return QStringLiteral("La colonne « %1 » doit recevoir une valeur : remplissez-la, puis réessayez").arg(column);
}

QString noTable(const QString &table)
{
    return QStringLiteral("La table « %1 » n'existe pas dans cette base de données : vérifiez que c'est la bonne").arg(table);
}

QString noColumn(const QString &column)
{
    return QStringLiteral("La colonne « %1 » n'existe pas dans la table : vérifiez son nom dans la base de données")
        .arg(column);
}

// These are plain UTF-8 literals with accents, hence QString::fromUtf8 wherever they are used. The
// check and foreign key sentences serve both engines.
const char *const checkFailed = "Une valeur ne respecte pas une règle de la table : corrigez-la, puis réessayez";
const char *const foreignKey = "La fiche renvoie à une autre qui n'existe pas, ou d'autres fiches renvoient à elle : "
                               "vérifiez les valeurs liées";
const char *const diskFull = "Le disque est plein : libérez de la place, puis réessayez";
const char *const noMemory = "Mémoire insuffisante : fermez d'autres programmes, puis réessayez";

} // namespace

// Works in two passes: the constraints are told apart by the whole extended result code, then
// everything else by its primary code. The caller must therefore pass the extended code, since a
// bare SQLITE_CONSTRAINT matches neither switch and gives the text back unchanged.
QString sqliteMessage(int code, const QString &text)
{
    QString french;
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        // "UNIQUE constraint failed: customer.CustNo, customer.Addr2" gives "CustNo, Addr2". If
        // the text starts otherwise, after() returns nothing and unique() chooses its sentence
        // without names.
        french = unique(columnsOf(after(text, QStringLiteral("UNIQUE constraint failed:"))));
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        french = notNull(columnsOf(after(text, QStringLiteral("NOT NULL constraint failed:"))));
        break;
    case SQLITE_CONSTRAINT_CHECK:
        french = QString::fromUtf8(checkFailed);
        break;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        french = QString::fromUtf8(foreignKey);
        break;
    case SQLITE_CONSTRAINT_TRIGGER:
        // Returned directly, so neither a French sentence nor the engine's name is put around it.
        return text; // the table's own rule, in its owner's words
    default:
        break;
    }
    if (french.isEmpty()) {
        // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives
        // 517 & 0xFF = 5, which is SQLITE_BUSY. One case thus covers every variant of an error.
        switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            french = QStringLiteral("La base de données est verrouillée par un autre programme qui y écrit : "
                                    "attendez qu'il ait fini, ou fermez-le, puis réessayez");
            break;
        case SQLITE_CANTOPEN:
            french = QStringLiteral("Le fichier est introuvable, ou vous n'avez pas le droit de l'ouvrir : vérifiez "
                                    "son emplacement, et vos droits sur lui et sur son dossier");
            break;
        case SQLITE_NOTADB:
            french = QStringLiteral("Ce fichier n'est pas une base de données SQLite, ou son début est endommagé : "
                                    "vérifiez que c'est le bon fichier");
            break;
        case SQLITE_CORRUPT:
            french = QStringLiteral("Le fichier de la base de données est endommagé : remettez en place une "
                                    "sauvegarde, ou récupérez ce qui peut l'être avec « sqlite3 FICHIER .recover »");
            break;
        case SQLITE_FULL:
            french = QString::fromUtf8(diskFull);
            break;
        case SQLITE_READONLY:
            french = QStringLiteral("Le fichier de la base de données ne peut pas être modifié : vérifiez vos droits "
                                    "sur lui et sur son dossier, ou travaillez sur une copie");
            break;
        case SQLITE_IOERR:
            french = QStringLiteral("Le fichier de la base de données n'a pas pu être lu ou écrit : vérifiez le "
                                    "disque (ou la clé, ou le réseau), puis réessayez");
            break;
        case SQLITE_NOMEM:
            french = QString::fromUtf8(noMemory);
            break;
        case SQLITE_TOOBIG:
            french = QStringLiteral("Une valeur est trop longue pour la base de données");
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            french = QStringLiteral("La base de données refuse cet accès");
            break;
        case SQLITE_ERROR:
            // SQLITE_ERROR covers many unrelated faults, so only the text tells them apart. "no
            // such table: main.customer" names "customer"; a text with neither prefix, such as a
            // syntax error, leaves french empty and is returned as it came.
            if (const QString t = after(text, QStringLiteral("no such table:")); !t.isEmpty())
                french = noTable(t.section(QLatin1Char('.'), -1));
            else if (const QString c = after(text, QStringLiteral("no such column:")); !c.isEmpty())
                french = noColumn(c.section(QLatin1Char('.'), -1));
            break;
        default:
            break;
        }
    }
    return french.isEmpty() ? text : withOwnWords(french, text, "SQLite");
}

// Chooses by the five-character SQLSTATE, which stays the same whatever language the server writes
// in; text, column and detail only supply the names. Exact states are compared before the
// two-character class, and a state found in neither gives the server's text unchanged.
QString postgresMessage(const QString &state, const QString &text, const QString &column, const QString &detail)
{
    QString french;
    const QString cls = state.left(2);
    if (state == QLatin1String("23505")) {
        // The columns are read from the detail, not from the message. The group is greedy up to
        // ")=(", so brackets within an expression are kept: "Key (lower(name))=(abc) already
        // exists." gives "lower(name)". An empty or different detail captures nothing, and
        // unique() then names no column.
        static const QRegularExpression key(QStringLiteral("^Key \\((.*)\\)=\\("));
        QString columns = key.match(detail).captured(1);
        // The server quotes names that hold capitals, as in "CustNo"; the guillemets of the
        // sentence replace those quotes.
        columns.remove(QLatin1Char('"'));
        french = unique(columns);
    } else if (state == QLatin1String("23502")) {
        // The column passed separately is preferred; the first quoted name of the message stands
        // in when it is empty.
        french = notNull(column.isEmpty() ? quotedName(text) : column);
    } else if (state == QLatin1String("23514")) {
        french = QString::fromUtf8(checkFailed);
    } else if (state == QLatin1String("23503")) {
        french = QString::fromUtf8(foreignKey);
    } else if (state == QLatin1String("42P01")) {
        french = noTable(quotedName(text));
    } else if (state == QLatin1String("42703")) {
        french = noColumn(missingColumn(text));
    } else if (state == QLatin1String("57014") || state == QLatin1String("55P03")) {
        // 57014 has to be compared before the class test further down: its class is 57 too, and a
        // cancelled statement would otherwise be announced as a lost connection.
        french = QStringLiteral("Le serveur a attendu trop longtemps, sans doute des fiches qu'un autre programme "
                                "tient verrouillées : réessayez dans un moment");
    } else if (state == QLatin1String("40P01") || state == QLatin1String("40001")) {
        french = QStringLiteral("Un autre programme modifiait les mêmes fiches au même moment : réessayez");
    } else if (state == QLatin1String("53100")) {
        french = QStringLiteral("Le disque du serveur est plein : prévenez son administrateur");
    } else if (state == QLatin1String("53200")) {
        french = QStringLiteral("Le serveur manque de mémoire : réessayez dans un moment");
    } else if (state == QLatin1String("25006")) {
        french = QStringLiteral("La connexion au serveur est en lecture seule : rien ne peut y être écrit");
    } else if (state == QLatin1String("42501")) {
        french = QStringLiteral("Le serveur ne vous permet pas cette opération : demandez ce droit à son "
                                "administrateur");
    } else if (state == QLatin1String("22001")) {
        french = QStringLiteral("Une valeur est trop longue pour sa colonne : raccourcissez-la");
    } else if (state == QLatin1String("22P02") || state == QLatin1String("22003")) {
        french = QStringLiteral("Une valeur n'a pas la forme que sa colonne attend (un nombre, une date…) : "
                                "corrigez-la");
    } else if (cls == QLatin1String("08") || cls == QLatin1String("57")) {
        // Catches what is left of the two classes after the exact states, for example 57P01, sent
        // when the server is shut down.
        french = QStringLiteral("La connexion au serveur a été coupée : réessayez, elle sera rétablie");
    }
    return french.isEmpty() ? text : withOwnWords(french, text, "PostgreSQL");
}

// Has no SQLSTATE to go by and looks for known English phrases, whatever their case; the first
// that matches decides. A message in another language matches none and is returned with only its
// spaces and line breaks folded.
QString postgresConnectionMessage(const QString &text)
{
    auto has = [&text](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    QString french;
    if (has("password authentication failed")) {
        french = QStringLiteral("Le serveur a refusé le mot de passe : corrigez-le dans ~/.pgpass (ou dans le fichier "
                                "que PGPASSFILE nomme, ou dans PGPASSWORD)");
    } else if (has("no password supplied")) {
        french = QStringLiteral("Le serveur demande un mot de passe et aucun n'a été trouvé : écrivez-le dans "
                                "~/.pgpass (ou dans le fichier que PGPASSFILE nomme), ou dans PGPASSWORD");
    } else if (has("Connection refused")) {
        french = QStringLiteral("Aucun serveur PostgreSQL ne répond à cette adresse : vérifiez qu'il est démarré, "
                                "et l'hôte (host) et le port de la chaîne de connexion");
    } else if (has("could not translate host name")) {
        french = QStringLiteral("Ce nom de serveur est inconnu : vérifiez l'hôte (host) de la chaîne de connexion");
    } else if (has("timeout expired")) {
        french = QStringLiteral("Le serveur n'a pas répondu à temps : vérifiez l'hôte, le port et le réseau");
    } else if (has("no pg_hba.conf entry")) {
        french = QStringLiteral("Le serveur n'accepte pas de connexion de ce poste ou de cet utilisateur "
                                "(pg_hba.conf) : demandez à son administrateur");
    } else if (has("database \"") && has("does not exist")) {
        // The search starts at the word database because the message may quote the host first: in
        // "connection to server at "localhost" … database "shop" does not exist", quotedName on
        // the whole text would give "localhost" instead of "shop".
        french = QStringLiteral("La base « %1 » n'existe pas sur ce serveur : vérifiez son nom (dbname)")
                     .arg(quotedName(text.mid(text.indexOf(QLatin1String("database \"")))));
    } else if (has("role \"") && has("does not exist")) {
        // Cut at the word role for the same reason, so that the user's name is the first one in
        // quotes.
        french = QStringLiteral("L'utilisateur « %1 » n'existe pas sur ce serveur : vérifiez son nom (user)")
                     .arg(quotedName(text.mid(text.indexOf(QLatin1String("role \"")))));
    } else if (has("No such file or directory") && has("socket")) {
        // Both phrases are required: a missing file alone could be something other than the local
        // server's socket.
        french = QStringLiteral("Aucun serveur PostgreSQL ne répond sur ce poste : vérifiez qu'il est démarré, ou "
                                "indiquez l'hôte (host) où il est");
    }
    return french.isEmpty() ? text.simplified() : withOwnWords(french, text, "PostgreSQL");
}

} // namespace db
