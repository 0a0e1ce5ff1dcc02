// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

// The customer table, in a file and on a PostgreSQL server, and the sample's
// customers: one place for the sample tool, the suites' databases, the fuzz
// checker and the bench, so that none of them drifts from the others.

#include <random>
#include <string>

namespace customerschema {

// The record form's eight columns (CustNo to Zip), or those and the three
// more the sample has (Pays, Telephone, Contact).
enum class Columns { RecordForm, Sample };
// Text columns compared without regard to case, as the sample has them, or
// in binary order (the sample without that choice, for the bench).
enum class TextOrder { NoCase, Binary };

// "CREATE TABLE customer (...)" for a file; the stored text is the sample's
// as its first versions wrote it. table may name a schema ("main.customer").
std::string fileTable(Columns columns, TextOrder order = TextOrder::NoCase, const std::string &table = "customer");
// The same on a server, in the file's spelling of the names. Types that hold
// what the file's columns hold: a 64-bit key, any number in "Année"; text
// columns are citext (comparisons and LIKE without regard to case), in this
// collation when it is not empty.
std::string serverTable(Columns columns, const std::string &collation);
// A customer added without a number gets the largest plus one, as the file's
// INTEGER PRIMARY KEY gives it (a function and its trigger).
extern const char *const serverNextKey;
// The sample's indexes (Nom, Ville, "Année"); schema: "" or "main." for a file.
std::string fileIndexes(const std::string &schema = {});
std::string serverIndexes();
// The columns' names for an INSERT or a COPY, quoted where the server needs it.
std::string columnList(Columns columns);

// One of the sample customers; an empty addr2 stands for NULL.
struct SampleRow {
    long custNo;
    int annee;
    std::string ville, nom, societe, adresse;
    std::string addr2;
    std::string zip, telephone, contact;
};
inline constexpr const char *samplePays = "France";

// The sample customers, the same rows for the same seed on every machine,
// whichever database they are written to.
class SampleRows
{
public:
    SampleRows() : m_random(20261221u) {}
    SampleRow row(long custNo); // call with 1, 2, 3, ... in turn

private:
    std::mt19937 m_random;
};

} // namespace customerschema
