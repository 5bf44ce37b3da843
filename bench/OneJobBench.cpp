// Runs one job against a site that runs elsewhere (a simulator in a process of its own, so that the
// peak memory of this process is the job's alone) and reports how it ended.
//
//   one_job_bench HOST RESULT_FILE
//                 prints "outcome wall_ms result_bytes maxrss_kb"; outcome is "done" or "failed"
//
// Run it under /usr/bin/time -v to read the peak from outside as well.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <sys/resource.h>

#include "job/thloadrpo.h"
#include "text/TextRules.h"

namespace {

using Clock = std::chrono::steady_clock;

bool isFinal(std::int32_t status) {
    return status == bsDone || status == bsFailed;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: one_job_bench HOST RESULT_FILE\n");
        return 2;
    }
    const std::filesystem::path file = argv[2];
    auto item = std::make_shared<TBarcods>();
    item->Barcode = u"RA123456782RU";
    item->FileName = text::fromUtf8(file.string());

    const auto start = Clock::now();
    item->Status.store(bsQueued, std::memory_order_release);
    const std::u16string host = text::fromUtf8(argv[1]);
    const std::shared_ptr<TJobEnd> job = NewLatestJob(*item, host);
    loadrpo::Start({.Barcode = item->Barcode,
                    .Host = host,
                    .Login = u"abcd",
                    .Password = u"Secret12",
                    .Item = item,
                    .ResultPath = item->FileName,
                    .End = job});
    while (!isFinal(job->Status.load(std::memory_order_acquire)) ||
           !isFinal(item->Status.load(std::memory_order_acquire))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    std::printf("%s %.0f %llu %ld\n", item->Status.load() == bsDone ? "done" : "failed", wall,
                static_cast<unsigned long long>(error ? 0 : bytes), peakKilobytes());
    return 0;
}
