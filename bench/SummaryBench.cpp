// Time to build the printable summary of a long list.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "summary/SummaryPage.h"

namespace {

using history::DateTime;

// Eight words of the site's kind, a different set for each n, so that no two rows are the same.
std::u16string eightWords(std::size_t n) {
    static constexpr std::array<std::u16string_view, 8> kWords{
        u"Прибыло", u"в", u"сортировочный", u"центр", u"Московский", u"АСЦ", u"участок", u"№"};
    std::u16string out;
    for (std::size_t word = 0; word < kWords.size(); ++word) {
        out.append(kWords[(word + n) % kWords.size()]).push_back(u' ');
    }
    const std::string digits = std::to_string(n);
    out.append(digits.begin(), digits.end());
    return out;
}

// Entries of every status in turn, each with every text filled in, one in eight never searched and one
// in five whose last search failed; half the moving ones have not moved for weeks.
std::vector<summary::SummaryEntry> listOf(std::size_t count) {
    std::vector<summary::SummaryEntry> entries;
    entries.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::string digits = std::to_string(10'000'000 + n);
        summary::SummaryEntry entry{.identifier =
                                        u"RA" + std::u16string(digits.begin(), digits.end()) + u"RU"};
        const auto status = static_cast<history::ItemStatus>(n % 8);
        if (status != history::ItemStatus::noData) {
            entry.status = status;
            entry.latest = history::Operation{DateTime{2026, 12, n % 2 == 0 ? 14 : 1, 9, 30, 0},
                                              eightWords(n), eightWords(n + 1), u"101000", eightWords(n + 2)};
            entry.cod = history::codStateOf(u"1500.00 руб.", eightWords(n + 3));
            entry.lastSearchAt = 1'797'400'000 + static_cast<std::int64_t>(n);
            entry.lastSearchFailed = n % 5 == 0;
            entry.failureReason = entry.lastSearchFailed ? eightWords(n + 4) : std::u16string();
            entry.isNew = n % 3 == 0;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void BM_BuildSummaryPage(benchmark::State& state) {
    const auto entries = listOf(static_cast<std::size_t>(state.range(0)));
    const summary::LocalTime moscow = [](std::int64_t seconds) {
        return DateTime::fromWallSeconds(seconds + 3 * 3600);
    };
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page =
            summary::buildSummaryPage(entries, DateTime{2026, 12, 16, 12, 0, 0}, 7, moscow);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_BuildSummaryPage)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
