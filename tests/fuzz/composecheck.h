// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Checks the composition of statements from arbitrary input, shared by the
// libFuzzer target and the suite that replays the seed corpus.
//
// The input chooses what is composed (a value, an INSERT or UPDATE from the
// record form's boxes, or the browse SELECT from the browse window's
// controls) and the texts. The composed text must prepare in SQLite as
// exactly one statement of the intended kind that touches only the
// customer table, and every text must read back from the database exactly
// as it was given. The program's case-folding LIKE must agree with SQLite's
// own on folded texts. A text holding U+0000 cannot stand in SQL: such a
// statement must fail to prepare, so nothing at all runs.
namespace composecheck {

// Needs a QApplication. Gives an empty text when the input passes, else what went wrong.
QString check(const uint8_t *data, size_t size);

// What an input asks to compose, and from which texts.
struct Input {
    enum Kind { Value, Insert, Update, Select, Like } kind = Value;
    int valueKind = 0;                     // Value: the box's Tag
    QString text;                          // Value: the text; Select: the filter; Like: the text matched
    QString number, societe, adresse, key; // Insert and Update: the record form's boxes, the key
    int column = 0, operation = 0;         // Select: the grid column (CustNo, Année, Ville, Nom), the operation
    bool descending = false;
    QString pattern;                       // Like
};
Input decode(const uint8_t *data, size_t size);

// The statements the real windows compose: the record form's INSERT and
// UPDATE (false when refused before any SQL exists), and the browse SELECT
// with the LIKE pattern it should hold (empty when none applies).
bool composeInsert(const QString &number, const QString &societe, const QString &adresse, QString &sql);
bool composeUpdate(const QString &number, const QString &societe, const QString &adresse, const QString &key, QString &sql);
QString composeSelect(int column, int operation, bool descending, const QString &filter, QString *pattern);

// What the inputs exercised so far, per kind of composition.
struct Counts {
    long values = 0, inserts = 0, updates = 0, selects = 0, likes = 0, refused = 0;
};
const Counts &counts();

} // namespace composecheck
