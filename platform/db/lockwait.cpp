// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#include "lockwait.h"

#include "exceptions.h"

namespace db {

namespace {
LockWait *hook = nullptr;
int waits = 0; // one thread: the GUI's
bool waitFailed = false;
} // namespace

void setLockWait(LockWait *h)
{
    hook = h;
}

LockWait *lockWait()
{
    return hook;
}

bool waitingForLock()
{
    return waits > 0;
}

LockWaitScope::LockWaitScope()
{
    ++waits;
}

LockWaitScope::~LockWaitScope()
{
    // Still waiting while the hook hears of it: what it runs must not start
    // a statement behind this one.
    if (waits == 1 && hook)
        hook->ended(waitFailed);
    if (--waits == 0)
        waitFailed = false;
}

void LockWaitScope::failed()
{
    waitFailed = true;
}

void abandonWait()
{
    throw EAbort(QStringLiteral("Attente abandonnée : la base de données était occupée par un autre programme"));
}

void abandonWork()
{
    throw EAbort(QStringLiteral("Préparation abandonnée"));
}

} // namespace db
