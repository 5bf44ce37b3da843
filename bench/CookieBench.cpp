// Time for one answer's flood of Set-Cookie fields to go into a fresh cookie store, as a login answer
// with thousands of them would.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "web/CookieStore.h"

namespace {

void BM_SetCookieFlood(benchmark::State& state) {
    std::vector<std::string> fields;
    // Appended piece by piece: GCC 12's -Wrestrict misfires on "literal" + std::string&& at -O3.
    for (long i = 0; i < state.range(0); ++i) {
        std::string field = "c";
        field += std::to_string(i);
        field += "=1; Path=/";
        fields.push_back(std::move(field));
    }
    const auto now = CookieStore::Clock::from_time_t(1780315200);
    for (auto _ : state) {
        CookieStore store;
        for (const auto& field : fields)
            store.store(field, "tracking.example.ru", "/servlet/user", now);
        benchmark::DoNotOptimize(store.size());
    }
}
BENCHMARK(BM_SetCookieFlood)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
