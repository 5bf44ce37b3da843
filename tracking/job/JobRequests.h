#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "job/ApiJob.h"
#include "job/Barcods.h"
#include "settings/JobCredentials.h"

class JobQueue;

// What the window says when a job could not be started, in the interface's words (UTF-8): the cause in
// Russian, with the system's own figure where it refused.
std::string StartFailureText(const std::exception& error);

// The window's requests for jobs, one item at a time: each request becomes a job at once (a refused
// one, which sends nothing), waits for a place under MaxJobs, or is held while the keychain has not
// answered yet. One request per item is ever waiting: a newer one replaces it and keeps its turn.
//
// Window thread only, apart from the jobs' starts, which may run on whichever thread frees a place and
// take copies of all they need. A request that never becomes a job (replaced, cancelled, dropped) ends
// its end record as failed, so that no view waits for it for ever.
class JobRequests {
public:
    JobRequests();
    // Waiting and held requests are not wanted any more; running jobs end with the process.
    ~JobRequests();
    JobRequests(const JobRequests&) = delete;
    JobRequests& operator=(const JobRequests&) = delete;

    // Requests a job that searches barcode (the text as typed this time) for the item, whose FileName (the
    // result path) and Status (bsQueued) the caller has set; gives the item a new end record as its
    // LatestJob. maxJobs: the setting, 0 for no limit.
    void Request(const std::shared_ptr<TBarcods>& item, std::u16string barcode, std::size_t maxJobs,
                 const JobCredentials& credentials);

    // The same for a search through the tracking service's single access, under the same MaxJobs and in
    // the same queue as the site's; credentials: the service's (credentialsForApi). Never held: a refusal,
    // the keychain's pending state too, ends the search failed at once.
    struct ApiUse {
        ApiRequestCounter TakeRequests = {};
        ApiRequestCounter CountSent = {};
        int DailyLimit = 0;
    };
    void RequestApi(const std::shared_ptr<TBarcods>& item, std::u16string barcode, std::size_t maxJobs,
                    const JobCredentials& credentials, ApiUse use);

    // Sends the held requests on with the credentials as they are now; a refusal (the keychain's pending
    // state too, when the wait has been given up) ends them failed.
    void ReleaseHeld(std::size_t maxJobs, const JobCredentials& credentials);
    bool HasHeld() const { return !Held.empty(); }
    // Held requests end failed, without a file: nobody waits for the keychain any more.
    void DropHeld() { Held.clear(); }

    // The user wants this one now: its waiting job goes first. False when none waits.
    bool Promote(const TBarcods& item);
    // Waiting for a place or held for the keychain.
    bool IsWaiting(const TBarcods& item) const;
    // Drops the item's waiting or held request, or every one; running jobs are not touched.
    void Cancel(const TBarcods& item);
    void CancelAll();

    // Why deferred starts failed since the last call, each text once; collected from any thread.
    std::vector<std::string> TakeStartFailures();

private:
    class PendingEnd;
    class StartFailures;
    // A request with its result path and end record set, so that a view waits for it as for a queued one.
    struct HeldRequest {
        std::shared_ptr<TBarcods> Item;
        std::u16string Barcode;
        std::u16string ResultPath;
        std::shared_ptr<PendingEnd> End;
    };

    void Start(HeldRequest& request, std::size_t maxJobs, const JobCredentials& credentials);

    std::shared_ptr<JobQueue> Queue;
    std::shared_ptr<StartFailures> Failures;
    std::vector<HeldRequest> Held;
};
