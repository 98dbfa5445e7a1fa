// Runs one report on a real server and prints how long each run took and the process's resident
// memory before the first run and at its peak.
//     report_run_bench CONNECTION-STRING QUERY [table|progress|ratio] [RUNS]
// The first run sets the peak; later runs reuse its freed memory and give the timings.

#include "reports/runner.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvaran::reports;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING QUERY [table|progress|ratio] [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string kind = argc > 3 ? argv[3] : "table";
    const int runs = argc > 4 ? std::stoi(argv[4]) : 10;
    const ReportType type = kind == "progress" ? ReportType::Progress
                            : kind == "ratio"  ? ReportType::Ratio
                                               : ReportType::Table;
    const Report report{"bench", argv[2], type};

    DBPool pool = newDBPool(argv[1]);
    const long idle = residentKiB();
    std::vector<double> seconds;
    std::size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ReportData data = runReportSync(report, pool);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        rows = std::visit([](const auto& d) { return d.rows.size(); }, data);
        if (i == 0) std::printf("peak_rss_kib %ld\nidle_rss_kib %ld\n", peakKiB(), idle);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("rows %zu\nruns %d\nmedian_s %.4f\nmin_s %.4f\n", rows, runs, seconds[seconds.size() / 2],
                seconds.front());
    return 0;
}
