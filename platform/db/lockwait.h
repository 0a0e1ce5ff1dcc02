// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

#include <QString>

// While a statement waits for a lock another program holds, the engine hands
// the time to the program through this hook: the windows keep painting and
// the user may give up. The engine never waits longer than the connection's
// command time-out, hook or not.
namespace db {

class LockWait
{
public:
    virtual ~LockWait() = default;
    // Called again and again while a statement waits, elapsedMs after the
    // wait began, of at most timeoutMs. Lets a few milliseconds pass; gives
    // false when the user gave up.
    virtual bool pause(int elapsedMs, int timeoutMs) = 0;
    // The same for a statement whose answer comes on socket: returns as soon
    // as something can be read there, so that a large answer arriving in
    // many pieces is not read a few milliseconds at a time.
    virtual bool pauseUntilReadable(int /*socket*/, int elapsedMs, int timeoutMs) { return pause(elapsedMs, timeoutMs); }
    // The same while a statement waits for work the engine does first on a
    // thread of its own (an index made, say): what tells the user what it
    // is, percent how much of it is done (0 to 100).
    virtual bool working(const QString &what, int elapsedMs, int percent) = 0;
    // The statement no longer waits: it got its lock, gave up, or failed
    // (the time-out, or another error ended the wait).
    virtual void ended(bool failed) = 0;
};

// The program's hook, or null: statements then wait without a word.
void setLockWait(LockWait *hook);
LockWait *lockWait();

// Whether a statement is waiting for a lock (or for the engine's work) now. What runs meanwhile (timers,
// painting) must not start reading or writing through a dataset.
bool waitingForLock();

// Raises the EAbort that ends a command the user gave up while it waited.
[[noreturn]] void abandonWait();
// The same for a wait for the engine's own work.
[[noreturn]] void abandonWork();

// Marks a wait for as long as it lives; tells the hook when the wait ends.
class LockWaitScope
{
public:
    LockWaitScope();
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope &) = delete;
    LockWaitScope &operator=(const LockWaitScope &) = delete;
    // The wait ends in an error: the command time-out, or the statement failed.
    void failed();
};

} // namespace db
