#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

enum TBarcodsStatus : std::int32_t { bsQueued = 0, bsRunning = 1, bsFailed = 2, bsDone = 3 };

// One entry's tracking item, shared (std::shared_ptr) by the list entry, every job started for it and
// every result view waiting on it. Only the window thread writes Barcode, FileName and JobsStarted.
struct TBarcods {
    std::u16string Barcode;
    std::u16string FileName;
    // Written by the window thread (bsQueued) and the jobs; a job's final store is a release store made
    // after its result file is complete, the window's loads are acquire loads.
    std::atomic<std::int32_t> Status{bsQueued};
    // Ticket of the newest job started for the item (window thread only), and the highest ticket of a
    // job that has ended, raised by each job just before its final status store. A waiting view uses
    // them to tell an older job's late final status from the end of the job it waits for.
    std::uint32_t JobsStarted = 0;
    std::atomic<std::uint32_t> LatestEndedJob{0};
};

// The job worker: one per submission, on a thread of its own (declared by the worker module).
