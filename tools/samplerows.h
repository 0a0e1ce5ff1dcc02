// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

// The sample customers, the same rows for the same seed on every machine,
// whichever database they are written to.

#include <random>
#include <string>

struct SampleRow {
    long custNo;
    int annee;
    std::string ville, nom, societe, adresse;
    std::string addr2; // empty: NULL
    std::string zip, telephone, contact;
};

class SampleRows
{
public:
    SampleRows() : m_random(20261221u) {}
    SampleRow row(long custNo); // call with 1, 2, 3, ... in turn

private:
    std::mt19937 m_random;
};

inline constexpr const char *samplePays = "France";
