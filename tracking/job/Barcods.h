#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "history/ItemHistory.h"
#include "history/ItemSource.h"

enum TBarcodsStatus : std::int32_t { bsQueued = 0, bsRunning = 1, bsFailed = 2, bsDone = 3 };

// What a successful search found out about the item, read from the site's answers.
struct TJobFindings {
    history::ItemHistory History;
    history::CodState Cod;
    history::ItemSource Source = history::ItemSource::site;
};

// How one job ended, shared by the job and every view that waits for that job: bsQueued until the job's
// final release store of bsFailed or bsDone, made once its result file is complete. The item's Status
// shows whichever job of the item ended last; this shows the one job. Host, set when the job is requested
// and never changed, is the site that the job asks, whose images its page may show.
struct TJobEnd {
    std::u16string Host;
    std::atomic<std::int32_t> Status{bsQueued};
    // Set by a job that ends bsDone, before its final store: read only once Status is seen final.
    std::shared_ptr<const TJobFindings> Findings;
};

// One entry's tracking item, shared (std::shared_ptr) by the list entry, every job started for it and
// every result view waiting on it. Only the window thread writes Barcode, FileName and LatestJob.
struct TBarcods {
    std::u16string Barcode;
    std::u16string FileName;
    // Written by the window thread (bsQueued) and the jobs; a job's final store is a release store made
    // after its result file is complete, the window's loads are acquire loads.
    std::atomic<std::int32_t> Status{bsQueued};
    // The end of the newest job requested for the item: a view copies it with FileName and waits for that
    // job's end, not for an older one's ending late or a newer one's.
    std::shared_ptr<const TJobEnd> LatestJob;
};

// Gives the item a new end record as its LatestJob, for a job requested now and started later, and
// returns it. On the thread that writes FileName.
std::shared_ptr<TJobEnd> NewLatestJob(TBarcods& item, std::u16string host = {});

// How the job that a view waits for has ended; bsRunning while it has not. The item's status alone could
// be the final status of another job of the item (an older one ending late, a newer one ending first),
// whose end says nothing about the awaited file. Acquire loads: the job's file is complete once its end
// is seen. An item without a job record counts by its own status.
std::int32_t EndedStatus(const TBarcods& item, const TJobEnd* job);
