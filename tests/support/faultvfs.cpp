// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "faultvfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <sqlite3.h>

namespace testsupport {

namespace {

// Wraps SQLite's default VFS in one that forwards calls to it but injects errors for one database
// file and the files named after it. Constructing a FaultVfs makes the wrapper the default. From
// then on vfsOpen marks files as watched or not, and the read and write callbacks check that mark
// and the current FaultVfs to decide whether to fail. The callbacks are plain functions, so they
// reach this state through the two globals here. The destructor makes the real VFS the default
// again.
sqlite3_vfs *realVfs = nullptr;
// Null while no FaultVfs lives; files still open at that point then count as unwatched.
FaultVfs *current = nullptr;

// Our file: the real VFS's file follows it in the same allocation.
struct FaultFile {
    // Must stay the first member: SQLite hands the callbacks a sqlite3_file pointer, which they
    // cast back to FaultFile.
    sqlite3_file base;
    sqlite3_file *real;
    // Settled once at open, from the file's name, because the later callbacks are not given a
    // name.
    bool watched;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<FaultFile *>(f)->real; }
bool watched(sqlite3_file *f) { return current && reinterpret_cast<FaultFile *>(f)->watched; }

int xClose(sqlite3_file *f)
{
    sqlite3_file *r = real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}

int xRead(sqlite3_file *f, void *buf, int amount, sqlite3_int64 offset)
{
    if (watched(f) && current->failReads()) {
        current->countFault();
        return SQLITE_IOERR_READ;
    }
    return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}

int xWrite(sqlite3_file *f, const void *buf, int amount, sqlite3_int64 offset)
{
    sqlite3_file *r = real(f);
    if (watched(f)) {
        sqlite3_int64 size = 0;
        if (r->pMethods->xFileSize(r, &size) != SQLITE_OK)
            return SQLITE_IOERR_FSTAT;
        // Only bytes past the present end use up space. With a file of 4096 bytes, writing 4096 at
        // offset 4096 grows it by 4096, while rewriting them at offset 0 gives 0.
        const sqlite3_int64 growth = offset + amount - size;
        // allowGrowth also deducts the bytes, so it must be called once per write and only for
        // real growth.
        if (growth > 0 && !current->allowGrowth(growth)) {
            current->countFault();
            return SQLITE_FULL;
        }
    }
    return r->pMethods->xWrite(r, buf, amount, offset);
}

int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p) { return real(f)->pMethods->xUnfetch(real(f), offset, p); }

// The table claims version 3, so SQLite may call the shared-memory and fetch entries. They forward
// without a check and need a real VFS whose files have them too.
const sqlite3_io_methods ioMethods = {
    3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
    xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch,
};

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<FaultFile *>(file);
    f->base.pMethods = nullptr; // SQLite calls xClose only on files that opened
    // The first byte after our struct; szOsFile, set in the constructor, reserves room for the
    // real file there.
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->watched = current && current->concerns(name);
    const bool mainDb = flags & SQLITE_OPEN_MAIN_DB;
    // The open faults concern the main database alone: its journal is watched as well, but still
    // opens normally.
    if (f->watched && mainDb && current->denyAccess()) {
        current->countFault();
        return SQLITE_CANTOPEN;
    }
    if (f->watched && mainDb && current->readOnly() && (flags & SQLITE_OPEN_READWRITE)) {
        current->countFault();
        // SQLITE_OPEN_CREATE is valid only together with READWRITE, so both flags go.
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even if the open reported an error. Ours is
    // therefore set exactly when the real one is, so that the close reaches the real file.
    if (f->real->pMethods)
        f->base.pMethods = &ioMethods;
    return rc;
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir) { return realVfs->xDelete(realVfs, name, syncDir); }
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return realVfs->xAccess(realVfs, name, flags, out); }
int vfsFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return realVfs->xFullPathname(realVfs, name, n, out);
}
void *vfsDlOpen(sqlite3_vfs *, const char *name) { return realVfs->xDlOpen(realVfs, name); }
void vfsDlError(sqlite3_vfs *, int n, char *out) { realVfs->xDlError(realVfs, n, out); }
void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void) { return realVfs->xDlSym(realVfs, handle, symbol); }
void vfsDlClose(sqlite3_vfs *, void *handle) { realVfs->xDlClose(realVfs, handle); }
int vfsRandomness(sqlite3_vfs *, int n, char *out) { return realVfs->xRandomness(realVfs, n, out); }
int vfsSleep(sqlite3_vfs *, int microseconds) { return realVfs->xSleep(realVfs, microseconds); }
int vfsCurrentTime(sqlite3_vfs *, double *out) { return realVfs->xCurrentTime(realVfs, out); }
int vfsGetLastError(sqlite3_vfs *, int n, char *out) { return realVfs->xGetLastError(realVfs, n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return realVfs->xCurrentTimeInt64(realVfs, out); }
int vfsSetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr p)
{
    return realVfs->xSetSystemCall(realVfs, name, p);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *, const char *name) { return realVfs->xGetSystemCall(realVfs, name); }
const char *vfsNextSystemCall(sqlite3_vfs *, const char *name) { return realVfs->xNextSystemCall(realVfs, name); }

// Static because SQLite keeps the pointer for as long as the VFS is registered.
sqlite3_vfs faultVfs = {};

} // namespace

FaultVfs::FaultVfs(const QString &databasePath)
{
    if (current)
        qFatal("only one FaultVfs at a time");
    // SQLite names files by their full path with links resolved.
    const QFileInfo info(databasePath);
    // Only the directory is resolved: canonicalFilePath returns an empty string for a file that
    // does not exist, and the database may still have to be created.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    m_path = QFile::encodeName(QDir(dir).filePath(info.fileName()));

    sqlite3_initialize();
    // The real VFS is looked up before the wrapper is registered; afterwards the default would be
    // the wrapper itself, and its calls would recurse. Later instances reuse both.
    if (!realVfs) {
        realVfs = sqlite3_vfs_find(nullptr);
        faultVfs = {3,
                    int(sizeof(FaultFile)) + realVfs->szOsFile,
                    realVfs->mxPathname,
                    nullptr,
                    "fault",
                    nullptr,
                    vfsOpen,
                    vfsDelete,
                    vfsAccess,
                    vfsFullPathname,
                    vfsDlOpen,
                    vfsDlError,
                    vfsDlSym,
                    vfsDlClose,
                    vfsRandomness,
                    vfsSleep,
                    vfsCurrentTime,
                    vfsGetLastError,
                    vfsCurrentTimeInt64,
                    vfsSetSystemCall,
                    vfsGetSystemCall,
                    vfsNextSystemCall};
    }
    current = this;
    // The 1 makes it the default, which connections that name no VFS will use.
    sqlite3_vfs_register(&faultVfs, 1);
}

FaultVfs::~FaultVfs()
{
    sqlite3_vfs_unregister(&faultVfs);
    sqlite3_vfs_register(realVfs, 1);
    current = nullptr;
}

void FaultVfs::clearFaults()
{
    // The count of injected faults is kept, so a test can still read it after clearing.
    m_denyAccess = m_readOnly = m_failReads = false;
    m_freeSpace = -1;
}

bool FaultVfs::concerns(const char *fileName) const
{
    if (!fileName)
        return false;
    const QByteArray name(fileName);
    // SQLite names its side files after the database with a dash: for /tmp/a.db, /tmp/a.db-journal
    // and /tmp/a.db-wal match, but /tmp/a.db2 does not.
    return name == m_path || name.startsWith(m_path + '-');
}

bool FaultVfs::allowGrowth(qint64 bytes)
{
    if (m_freeSpace < 0)
        return true;
    // A refused write deducts nothing. With 5000 bytes free, growth of 4096 leaves 904; a second
    // 4096 is refused and the 904 remain for a smaller write.
    if (bytes > m_freeSpace)
        return false;
    m_freeSpace -= bytes;
    return true;
}

} // namespace testsupport
