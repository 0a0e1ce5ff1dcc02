// tembrel-bench: Google Benchmark measures of the browse window on sample
// files of 10,000, 100,000 and 1,000,000 customers (TEMBREL_BENCH_ROWS
// chooses others, comma-separated). Each measure runs its baseline in the
// same iterations and reports both with their ratio.

#include <QApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

int memoryProbe(const QString &kind, const QString &file);
void registerWindowBenchmarks(const std::vector<long> &sizes);
void registerSettingsBenchmarks(const std::vector<long> &sizes);
void registerLockWaitBenchmarks(const std::vector<long> &sizes);
void registerOrderBenchmarks(const std::vector<long> &sizes);
void releaseWindows();

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--probe")
        return memoryProbe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    std::vector<long> sizes;
    const QByteArray env = qgetenv("TEMBREL_BENCH_ROWS");
    for (const QByteArray &s : (env.isEmpty() ? QByteArray("10000,100000,1000000") : env).split(','))
        sizes.push_back(s.toLong());
    registerSettingsBenchmarks(sizes);
    registerWindowBenchmarks(sizes);
    registerLockWaitBenchmarks(sizes);
    registerOrderBenchmarks(sizes);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseWindows();
    return 0;
}
