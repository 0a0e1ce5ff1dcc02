// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Tembrel developers
// tembrel-bench: Google Benchmark measures of the browse window on sample
// files of 10,000, 100,000 and 1,000,000 customers (TEMBREL_BENCH_ROWS
// chooses others, comma-separated). Each measure runs its baseline in the
// same iterations and reports both with their ratio. With a server named,
// the same gestures on its sample beside the file's.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

int memoryProbe(const QString &kind, const QString &file);
int serverMemoryProbe(const QString &kind, const QString &location);
void registerServerBenchmarks(const std::vector<long> &sizes);
void releaseServerWindows();
void registerWindowBenchmarks(const std::vector<long> &sizes);
void registerSettingsBenchmarks(const std::vector<long> &sizes);
void registerLockWaitBenchmarks(const std::vector<long> &sizes);
void registerOrderBenchmarks(const std::vector<long> &sizes);
void registerMessageBenchmarks();
void releaseWindows();
void registerGestureBenchmarks(const std::vector<long> &sizes);
void registerProcessBenchmarks(const std::vector<long> &sizes);
void releaseGestureWindows();
int startupChild(QApplication &app, const QString &where, bool empty);
int memoryChild(const QString &stage, const QString &where);

int main(int argc, char *argv[])
{
    // Settings of its own, never the user's, and a desktop-sized screen, on
    // which the browse window keeps its stored size (offscreen's is 800x800).
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    QFile screen(scratch.filePath(QStringLiteral("screen.json")));
    if (screen.open(QIODevice::WriteOnly))
        screen.write(R"({ "screens": [ { "name": "desktop", "width": 1920, "height": 1080 } ] })");
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    QApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--probe")
        return memoryProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && (std::string(argv[1]) == "--startup" || std::string(argv[1]) == "--startup-empty"))
        return startupChild(app, QString::fromLocal8Bit(argv[2]), std::string(argv[1]) == "--startup-empty");
    if (argc == 4 && std::string(argv[1]) == "--memory")
        return memoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--server-probe")
        return serverMemoryProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    std::vector<long> sizes;
    const QByteArray env = qgetenv("TEMBREL_BENCH_ROWS");
    for (const QByteArray &s : (env.isEmpty() ? QByteArray("10000,100000,1000000") : env).split(','))
        sizes.push_back(s.toLong());
    registerSettingsBenchmarks(sizes);
    registerWindowBenchmarks(sizes);
    registerLockWaitBenchmarks(sizes);
    registerOrderBenchmarks(sizes);
    registerMessageBenchmarks();
    registerServerBenchmarks(sizes);
    registerGestureBenchmarks(sizes);
    registerProcessBenchmarks(sizes);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseWindows();
    releaseServerWindows();
    releaseGestureWindows();
    return 0;
}
