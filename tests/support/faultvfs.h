// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

// Faults of the file system for one database file, injected under SQLite:
// while a FaultVfs lives, it is SQLite's default VFS, so the program's own
// connection meets the faults. It passes everything through to the real VFS
// except for the file it was given (and that file's journal).
namespace testsupport {

class FaultVfs
{
public:
    explicit FaultVfs(const QString &databasePath);
    ~FaultVfs();
    FaultVfs(const FaultVfs &) = delete;
    FaultVfs &operator=(const FaultVfs &) = delete;

    // Opening the file fails as it does without permission to read it.
    void denyAccess(bool on) { m_denyAccess = on; }
    // Read-write opens of the file come back read-only, as for a file without write permission.
    void makeReadOnly(bool on) { m_readOnly = on; }
    // Every read of the file fails with an I/O error.
    void failReads(bool on) { m_failReads = on; }
    // The disk holds this many more bytes: a write that would grow the file
    // or its journal beyond them fails as on a full disk. Negative: no limit.
    void setFreeSpace(qint64 bytes) { m_freeSpace = bytes; }
    void clearFaults();

    // How many operations were made to fail so far.
    int faultsInjected() const { return m_faults; }

    // Internal, for the VFS callbacks.
    bool concerns(const char *fileName) const;
    bool denyAccess() const { return m_denyAccess; }
    bool readOnly() const { return m_readOnly; }
    bool failReads() const { return m_failReads; }
    bool allowGrowth(qint64 bytes);
    void countFault() { ++m_faults; }

private:
    QByteArray m_path;
    bool m_denyAccess = false;
    bool m_readOnly = false;
    bool m_failReads = false;
    qint64 m_freeSpace = -1;
    int m_faults = 0;
};

} // namespace testsupport
