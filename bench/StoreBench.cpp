// The item store in its SQLite file, at 10,000 items of eight operations each: recording them as
// searches ending in batches of 100 would, recording the same answers again (a refresh that brings
// nothing new), finding all 10,000, and opening the file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "history/DateTime.h"
#include "store/SqliteStore.h"
#include "text/TextRules.h"

namespace {

constexpr int kItems = 10'000;
constexpr int kBatch = 100;
constexpr int kOperations = 8;
constexpr store::UnixSeconds kNow = 1'765'886'400;

std::u16string identifier(int number) {
    return text::fromUtf8("RA" + std::to_string(100'000'000 + number) + "RU");
}

std::vector<std::u16string> allIdentifiers() {
    std::vector<std::u16string> all;
    for (int i = 0; i < kItems; ++i) {
        all.push_back(identifier(i));
    }
    return all;
}

// The answers for all items, in batches.
std::vector<std::vector<store::SearchOutcome>> batches(store::UnixSeconds endedAt) {
    std::vector<std::vector<store::SearchOutcome>> all(kItems / kBatch);
    for (int i = 0; i < kItems; ++i) {
        store::SearchOutcome outcome;
        outcome.identifier = identifier(i);
        outcome.endedAt = endedAt;
        outcome.succeeded = true;
        for (int day = 1; day <= kOperations; ++day) {
            outcome.history.operations.push_back({history::DateTime{2026, 12, day, 10, 0, 0}, u"Обработка",
                                                  u"Прибыло в сортировочный центр", u"101000", u"Москва"});
        }
        outcome.cod = {u"1 500,00 руб.", u"Ожидает оплаты"};
        all[static_cast<std::size_t>(i / kBatch)].push_back(std::move(outcome));
    }
    return all;
}

// A folder of the benchmark's own, removed at exit.
class Folder {
public:
    Folder() : path_(std::filesystem::temp_directory_path() / ("store-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::filesystem::path file(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

const Folder& folder() {
    static const Folder made;
    return made;
}

// The file with all items recorded once, made on first use.
const std::filesystem::path& filledFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path made = folder().file("filled.db");
        auto store = store::SqliteStore::Open(made, kNow).store;
        for (const auto& batch : batches(kNow)) {
            store->Record(batch);
        }
        return made;
    }();
    return file;
}

void BM_RecordNewItems(benchmark::State& state) {
    const auto all = batches(kNow);
    const std::filesystem::path file = folder().file("new.db");
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(file.string() + suffix);
        }
        auto store = store::SqliteStore::Open(file, kNow).store;
        state.ResumeTiming();
        for (const auto& batch : all) {
            benchmark::DoNotOptimize(store->Record(batch));
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RecordNewItems)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordTheSameAnswersAgain(benchmark::State& state) {
    auto store = store::SqliteStore::Open(filledFile(), kNow).store;
    const auto all = batches(kNow + 3600);
    for (auto _ : state) {
        for (const auto& batch : all) {
            benchmark::DoNotOptimize(store->Record(batch));
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RecordTheSameAnswersAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindAll(benchmark::State& state) {
    auto store = store::SqliteStore::Open(filledFile(), kNow).store;
    const std::vector<std::u16string> all = allIdentifiers();
    for (auto _ : state) {
        const auto found = store->Find(all);
        if (found.size() != all.size()) {
            state.SkipWithError("not every item was found");
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenTheFile(benchmark::State& state) {
    const std::filesystem::path& file = filledFile();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    for (auto _ : state) {
        auto opened = store::SqliteStore::Open(file, kNow);
        if (opened.opening.state != store::StoreOpening::State::opened) {
            state.SkipWithError("the file did not open as it was");
        }
    }
}
BENCHMARK(BM_OpenTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
