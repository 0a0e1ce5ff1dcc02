// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

// Creates the customer table with the sample rows in the database a
// connection string names ("Provider=PostgreSQL;host=...;dbname=...").
// Gives the process exit code; reasons go to standard error.
int writeServerSample(const QString &connectionString, long rows);
