// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>
#include <exception>

// The platform's error classes. The message is the text the user sees in
// the error box, so it is kept as a QString rather than a byte string.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Misuse of a dataset or field (closed dataset, unknown field, ...).
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// An error reported by the database engine; carries the engine's own text.
class EOleException : public Exception
{
public:
    using Exception::Exception;
};

// The user gave up (on a wait for another program's lock): the handler
// ends without a box, as after any other choice the user made.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// A variant that cannot be converted to the type asked for.
class EVariantError : public Exception
{
public:
    using Exception::Exception;
};
