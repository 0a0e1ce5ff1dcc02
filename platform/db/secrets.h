// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

namespace db {

// The text with every password it holds replaced by "****": the value of any
// key=value pair whose key ends in password, passwd or pwd (quoted in either
// way or not), and the password of a URI's user:password@. For messages that
// quote a connection string or a server's text back to the user.
QString maskSecrets(const QString &text);

} // namespace db
