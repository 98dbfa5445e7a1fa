// getReport and listReports over 1,000 stored reports, on a real store file, with the statement
// log written to /dev/null (so its formatting and write(2) are part of the cost).

#include "reports/store_ops.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace kelvaran;
using namespace kelvaran::reports;

namespace {

// A store file in a fresh temporary directory, filled with 1,000 reports that the benchmarks only
// read, so one instance can serve them all.
struct Fixture {
    std::filesystem::path dir;
    int devNull;
    std::unique_ptr<StorePool> store;

    Fixture() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and dir
        // is taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvaran-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        devNull = ::open("/dev/null", O_WRONLY);
        store = std::make_unique<StorePool>(
            openReportStore((dir / "reports.db").string(), log::fdLogFunction(devNull)));
        for (int i = 0; i < 1000; ++i) {
            // Names run down from "report 1000" to "report 1", so insertion order is not name
            // order.
            createReport(Report{"report " + std::to_string(1000 - i),
                                "select day, count(*) from orders where shop = " + std::to_string(i) +
                                    " group by day order by day",
                                ReportType::Progress},
                         *store);
        }
    }
    ~Fixture() {
        // Members are destroyed after this body, so without the reset the store would outlive its
        // log descriptor and its directory.
        store.reset();
        ::close(devNull);
        std::filesystem::remove_all(dir);
    }
};

Fixture& fixture() {
    // Built on the first call; the language makes threads that arrive together wait for that one
    // construction.
    static Fixture f;
    return f;
}

void BM_getReport(benchmark::State& state) {
    auto& store = *fixture().store;
    std::int64_t key = 0;
    for (auto _ : state) {
        // Cycles through 1 to 1000: 0 gives 1, and 1000 wraps to 1.
        key = key % 1000 + 1;
        benchmark::DoNotOptimize(getReport(ReportKey(key), store));
    }
}
BENCHMARK(BM_getReport);
// Wall-clock time is reported here, so time that threads spend waiting for each other counts.
BENCHMARK(BM_getReport)->Threads(5)->UseRealTime();

void BM_listReports(benchmark::State& state) {
    auto& store = *fixture().store;
    for (auto _ : state) {
        auto reports = listReports(store);
        if (reports.size() != 1000) state.SkipWithError("expected 1000 reports");
        benchmark::DoNotOptimize(reports);
    }
}
BENCHMARK(BM_listReports)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_listReports)->Unit(benchmark::kMicrosecond)->Threads(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
