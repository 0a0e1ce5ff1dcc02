// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include "engine.h"

#include <QList>
#include <QObject>
#include <QPair>

class TDataSet;

enum TConnectMode { cmUnknown, cmRead, cmWrite, cmReadWrite, cmShareDenyRead, cmShareDenyWrite, cmShareExclusive, cmShareDenyNone };
enum TXactAttribute { xaCommitRetaining = 1, xaAbortRetaining = 2 };

// Parses "key=value;key=value". A value may be wrapped in double quotes
// (needed when it holds ';'); two double quotes alone are an empty value.
// Raises EOleException on text that is not such a list.
QList<QPair<QString, QString>> parseConnectionString(const QString &text);
// The other way: values quoted where the parser needs it (a ';' or '"'
// inside, spaces at the ends, an empty value).
QString formatConnectionString(const QList<QPair<QString, QString>> &pairs);
// Whether text is meant as a connection string rather than a file's path
// (which may hold "Provider=" in a folder's name): it starts with
// "Provider=", or it parses as pairs, none of whose keys holds a '/', one of
// them Provider.
bool isConnectionString(const QString &text);

// A connection to one database, through the engine its Provider names.
class TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override;

    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString &text) { m_connectionString = text; }
    bool LoginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool on) { m_loginPrompt = on; }
    bool KeepConnection() const { return m_keepConnection; }
    void setKeepConnection(bool on) { m_keepConnection = on; }
    TConnectMode Mode() const { return m_mode; }
    void setMode(TConnectMode mode) { m_mode = mode; }
    int Attributes() const { return m_attributes; }
    void setAttributes(int attributes) { m_attributes = attributes; }
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }

    bool Connected() const { return m_engine != nullptr; }
    void setConnected(bool on);
    void Open();  // nothing when already connected; raises EOleException
    void Close(); // closes the datasets on this connection first

    // Settings read from the connection string (keys in lower case).
    db::ConnectionSettings settings() const;

    int DataSetCount() const { return int(m_dataSets.size()); }

    // For datasets: the open engine, connecting first when needed.
    db::Engine &engine();

private:
    friend class TADOQuery;
    void attach(TDataSet *dataSet);
    void detach(TDataSet *dataSet);

    QString m_connectionString;
    bool m_loginPrompt = true;
    bool m_keepConnection = true;
    TConnectMode m_mode = cmUnknown;
    int m_attributes = 0;
    int m_commandTimeout = 30;
    std::unique_ptr<db::Engine> m_engine;
    QList<TDataSet *> m_dataSets;
};
