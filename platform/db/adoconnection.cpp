// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "adoconnection.h"

#include "dataset.h"
#include "engines.h"
#include "exceptions.h"
#include "secrets.h"

#include <QStringList>

// Turns connection strings into key and value pairs and back, and manages the engine that those
// pairs select. The engine opens on demand: engine() calls Open(), which parses the string through
// settings(), so a malformed string raises there and not when it is set. While an engine is open,
// Open() does nothing, so a new string or mode counts only after Close(). Attached datasets are
// closed before the engine is destroyed, and they stay attached for the next opening.
QList<QPair<QString, QString>> parseConnectionString(const QString &text)
{
    QList<QPair<QString, QString>> pairs;
    int i = 0;
    const int n = int(text.size());
    auto fail = [&text]() -> void {
        throw EOleException(QStringLiteral("Chaîne de connexion illisible : « %1 »").arg(db::maskSecrets(text)));
    };
    while (i < n) {
        const int eq = int(text.indexOf(QLatin1Char('='), i));
        const int semi = int(text.indexOf(QLatin1Char(';'), i));
        // The next '=' belongs to a later pair, or there is none: "a;b=1" fails on "a", while
        // "b=1;;" passes.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // Only blank text may stand between separators without a '='.
            const QString rest = text.mid(i, semi < 0 ? -1 : semi - i);
            if (!rest.trimmed().isEmpty())
                fail();
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        if (key.isEmpty())
            fail();
        i = eq + 1;
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n)
                    fail();
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote inside a quoted value stands for one quote, so "a""b" reads
                    // as a"b; a single one ends the value.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            while (i < n && text.at(i) == QLatin1Char(' '))
                ++i;
            // After the closing quote only spaces may come before the ';' or the end.
            if (i < n && text.at(i) != QLatin1Char(';'))
                fail();
        } else {
            // Unquoted, the value runs to the next ';' and may itself hold '=': "a=b=c" gives the
            // key a and the value b=c.
            const int end = int(text.indexOf(QLatin1Char(';'), i));
            value = text.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end < 0 ? n : end;
        }
        pairs.append({key, value});
        if (i < n)
            ++i; // the ';'
    }
    return pairs;
}

QString formatConnectionString(const QList<QPair<QString, QString>> &pairs)
{
    QStringList parts;
    for (const auto &[key, value] : pairs) {
        QString written = value;
        if (value.isEmpty()) {
            written = QStringLiteral("\"\"");
        } else if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"')) || value.trimmed() != value) {
            // Inner quotes are doubled before the outer ones go on: a;b"c is written "a;b""c".
            written.replace(QLatin1Char('"'), QLatin1String("\"\""));
            written = QLatin1Char('"') + written + QLatin1Char('"');
        }
        parts << key + QLatin1Char('=') + written;
    }
    return parts.join(QLatin1Char(';'));
}

bool isConnectionString(const QString &text)
{
    // Meant as one even when mistyped: opening it then says what is wrong.
    if (text.trimmed().startsWith(QLatin1String("Provider="), Qt::CaseInsensitive))
        return true;
    try {
        bool provider = false;
        for (const auto &[key, value] : parseConnectionString(text)) {
            // "/data/x=1;Provider=y/customer.db" parses as pairs, but its first key is "/data/x",
            // so it is a path.
            if (key.contains(QLatin1Char('/')))
                return false; // a path's folders, one of them named "...=..."
            provider = provider || key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0;
        }
        return provider;
    } catch (const Exception &) {
        // Text that does not parse, such as a plain file path, is no connection string.
        return false;
    }
}

TADOConnection::TADOConnection(QObject *owner) : QObject(owner) {}

TADOConnection::~TADOConnection()
{
    Close();
}

db::ConnectionSettings TADOConnection::settings() const
{
    db::ConnectionSettings s;
    s.timeoutSeconds = m_commandTimeout;
    // Inserting replaces, so the last of several equal keys wins, whatever their case.
    for (const auto &[key, value] : parseConnectionString(m_connectionString))
        s.params.insert(key.toLower(), value);
    s.provider = s.params.value(QStringLiteral("provider"));
    s.dataSource = s.params.value(QStringLiteral("data source"));
    const QString mode = s.params.value(QStringLiteral("mode")).toLower();
    // Either the string or the Mode property is enough to make the connection read-only.
    if (mode == QLatin1String("read") || m_mode == cmRead)
        s.mode = db::OpenMode::ReadOnly;
    return s;
}

void TADOConnection::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void TADOConnection::Open()
{
    if (m_engine)
        return;
    // If opening raises, m_engine stays null and the next call tries again.
    m_engine = db::openEngine(settings());
}

void TADOConnection::Close()
{
    // Loops over a copy, so a dataset that detaches while closing cannot upset the iteration.
    for (TDataSet *d : QList<TDataSet *>(m_dataSets))
        d->Close();
    m_engine.reset();
}

db::Engine &TADOConnection::engine()
{
    Open();
    return *m_engine;
}

void TADOConnection::attach(TDataSet *dataSet)
{
    if (!m_dataSets.contains(dataSet))
        m_dataSets.append(dataSet);
}

void TADOConnection::detach(TDataSet *dataSet)
{
    m_dataSets.removeAll(dataSet);
}
