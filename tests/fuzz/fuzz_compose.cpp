// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// libFuzzer target for the composition of statements (see composecheck.h).

#include "composecheck.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A copy of the arguments: Qt must not take libFuzzer's options.
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    static QApplication app(qtArgc, qtArgv);
    std::atexit([] {
        const composecheck::Counts &c = composecheck::counts();
        std::fprintf(stderr, "composed: %ld values, %ld INSERT, %ld UPDATE, %ld SELECT, %ld LIKE; %ld refused before any SQL\n",
                     c.values, c.inserts, c.updates, c.selects, c.likes, c.refused);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString error = composecheck::check(data, size);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        std::abort();
    }
    return 0;
}
