#pragma once

#include <memory>

#include "job/Barcods.h"
#include "job/JobRequest.h"
#include "job/WorkerThread.h"
#include "net/SiteClient.h"
#include "text/LineList.h"

// The job worker: one per submission, on a thread of its own. Asks the site about the item's identifier,
// writes the result page or a failure note to the request's result path, and only then reports the
// outcome through the end record and the item's Status. There is no way to cancel a job or to wait for it.
class loadrpo : public WorkerThread {
public:
    // Starts one job for the request's item, whose Status (bsQueued) the caller has set. Returns at once;
    // may be called on any thread, as the request carries all the job reads. Throws std::invalid_argument
    // without an item or an end record. When the job cannot be started (no thread can be created) it ends
    // the job as failed at once, without a file, lets go of the place and throws (std::system_error).
    static void Start(JobRequest Request);

    // Starts a job that sends nothing: it ends at once as failed, its file holding the login note with the
    // reason as the error text. Otherwise as Start.
    static void StartRefused(RefusedJobRequest Request);

    // Releases the inputs and with them the job's hold of the item.
    ~loadrpo() override;

protected:
    void Execute() override;

private:
    loadrpo(JobRequest request, std::u16string refusal);

    // Start's work; a non-empty refusal makes the job send nothing.
    static void Begin(JobRequest Request, std::u16string Refusal);

    // Logs in, searches and builds the page into output, or puts the note of the failed request there;
    // returns whether the page was built, and then what the answers say of the item in findings.
    bool Converse(std::unique_ptr<TSiteClient>& client, LineList& output,
                  std::shared_ptr<TJobFindings>& findings) const;

    // Ends the job: the final status stores, the job's own first.
    static void ReportEnd(TBarcods& item, TJobEnd& end, TBarcodsStatus outcome) noexcept;

    JobRequest Request;
    const std::u16string Refusal; // set: the job sends nothing and fails with this reason
};
