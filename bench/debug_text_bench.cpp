// The debug text of statement parameters, written to the store's log on every store operation.

#include "lib/persist/value.hpp"
#include "lib/text/quoted.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kelvaran;

std::string query(bool nonAscii) {
    std::string q;
    while (q.size() < 4000)
        q += nonAscii ? "select d\xc3\xa9j\xc3\xa0, \"\xe2\x82\xac\" 1\nfrom t where x = 'y'\n"
                      : "select day, \"sum\" 1\n\tfrom t where x = 'y'\n";
    return q;
}

void quotedAscii(benchmark::State& state) {
    const std::string text = query(false);
    for (auto _ : state) benchmark::DoNotOptimize(text::quotedLiteral(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(quotedAscii);

void quotedNonAscii(benchmark::State& state) {
    const std::string text = query(true);
    for (auto _ : state) benchmark::DoNotOptimize(text::quotedLiteral(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(quotedNonAscii);

// The parameters of an update: name, query, type word and key.
void updateParameters(benchmark::State& state) {
    const persist::Values values{persist::Text{"Monthly sales"}, persist::Text{query(false)},
                                 persist::Text{"progress"}, persist::Int64{42}};
    for (auto _ : state) benchmark::DoNotOptimize(persist::valuesDebugText(values));
}
BENCHMARK(updateParameters);

}  // namespace

BENCHMARK_MAIN();
