#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "JobPlace.h"
#include "LineList.h"
#include "SiteClient.h"
#include "WorkerThread.h"

enum TBarcodsStatus : std::int32_t { bsQueued = 0, bsRunning = 1, bsFailed = 2, bsDone = 3 };

// How one job ended, shared by the job and every view that waits for that job: bsQueued until the job's
// final release store of bsFailed or bsDone, made once its result file is complete. The item's Status
// shows whichever job of the item ended last; this shows the one job. Host, set when the job is requested
// and never changed, is the site that the job asks, whose images its page may show.
struct TJobEnd {
    std::u16string Host;
    std::atomic<std::int32_t> Status{bsQueued};
};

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
    // The end of the newest job started for the item, set by loadrpo::Start on the thread that writes
    // FileName: a view copies it with FileName and waits for that job's end, not for a later one's.
    std::shared_ptr<const TJobEnd> LatestJob;
};

// Gives the item a new end record as its LatestJob, for a job requested now and started later, and
// returns it. On the thread that writes FileName.
std::shared_ptr<TJobEnd> NewLatestJob(TBarcods& item, std::u16string host = {});

// The job worker: one per submission, on a thread of its own. Asks the site about the item's identifier,
// writes the result page or a failure note to the item's result file, and only then reports the outcome
// through the item's Status. There is no way to cancel a job or to wait for it.
class loadrpo : public WorkerThread {
public:
    // Starts one job for item, whose FileName and Status (bsQueued) the caller has set; ticket is the
    // item's JobsStarted value counted for this job. The job's result path is the item's FileName as it
    // is now, read on the calling thread, which also gets the job's end record into the item's LatestJob:
    // the window may give the item a new file name and job at any time after this returns. Returns at once.
    // Throws std::invalid_argument without an item. When the job cannot be started (no thread can be created)
    // it ends the job as failed at once, without a file, and throws (std::system_error).
    // CAFile names authorities trusted for an https site beside the system's.
    static void Start(std::u16string Barcode, std::u16string Host, std::u16string Login,
                      std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                      SiteClientLimits Limits = {}, std::u16string CAFile = {});

    // Starts a job that sends nothing: it ends at once as failed, its file holding the login note with
    // reason as the error text (the settings allow no login). Otherwise as Start.
    static void StartRefused(std::u16string Barcode, std::u16string Reason, std::shared_ptr<TBarcods> Item,
                             std::uint32_t Ticket);
    // As StartRefused, for a job whose result path and end record were set when it was requested (see
    // NewLatestJob).
    static void StartRefused(std::u16string Barcode, std::u16string Reason, std::shared_ptr<TBarcods> Item,
                             std::uint32_t Ticket, std::u16string ResultPath, std::shared_ptr<TJobEnd> End);

    // As Start, for a job that waited for its place and may be started on any thread: ResultPath is the
    // item's FileName and End the item's LatestJob as they were when the job was requested (see
    // NewLatestJob). The job lets go of Place once it has reported its end, or at once when it cannot
    // be started.
    static void Start(std::u16string Barcode, std::u16string Host, std::u16string Login,
                      std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                      std::u16string ResultPath, std::shared_ptr<TJobEnd> End, JobPlace Place,
                      SiteClientLimits Limits = {}, std::u16string CAFile = {});

    // Releases the inputs and with them the job's hold of the item.
    ~loadrpo() override;

protected:
    void Execute() override;

private:
    loadrpo(std::u16string barcode, std::u16string host, std::u16string login, std::u16string password,
            std::shared_ptr<TBarcods> item, std::uint32_t ticket, SiteClientLimits limits,
            std::u16string caFile, std::u16string resultPath, std::shared_ptr<TJobEnd> end, JobPlace place);

    // Start's work; a non-empty refusal makes the job send nothing.
    static void Begin(std::u16string Barcode, std::u16string Host, std::u16string Login,
                      std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                      SiteClientLimits Limits, std::u16string CAFile, std::u16string Refusal,
                      std::u16string ResultPath, std::shared_ptr<TJobEnd> End, JobPlace Place);

    // Logs in, searches and builds the page into output, or puts the note of the failed request there;
    // returns whether the page was built.
    bool Converse(std::unique_ptr<TSiteClient>& client, LineList& output) const;

    // Ends the job: raises the item's LatestEndedJob to the ticket, then the final status stores, the
    // job's own first.
    static void ReportEnd(TBarcods& item, std::uint32_t ticket, TJobEnd& end,
                          TBarcodsStatus outcome) noexcept;

    const std::u16string Barcode;
    const std::u16string Host;
    const std::u16string Login;
    const std::u16string Password;
    const std::shared_ptr<TBarcods> Item;
    const std::uint32_t Ticket;
    const SiteClientLimits Limits;
    const std::u16string CAFile;
    const std::u16string ResultPath; // the item's FileName when the job was started
    std::u16string Refusal;          // set: the job sends nothing and fails with this reason
    const std::shared_ptr<TJobEnd> End;
    JobPlace Place;
};
