// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
#pragma once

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
    // The statement no longer waits: it got its lock, gave up, or failed
    // (the time-out, or another error ended the wait).
    virtual void ended(bool failed) = 0;
};

// The program's hook, or null: statements then wait without a word.
void setLockWait(LockWait *hook);
LockWait *lockWait();

// Whether a statement is waiting for a lock now. What runs meanwhile (timers,
// painting) must not start reading or writing through a dataset.
bool waitingForLock();

// Raises the EAbort that ends a command the user gave up while it waited.
[[noreturn]] void abandonWait();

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
