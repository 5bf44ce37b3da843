#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/ApiClient.h"
#include "job/Barcods.h"
#include "job/JobPlace.h"
#include "job/WorkerThread.h"

// The counter of single access's requests, asked from a job's thread: how many of wanted requests may
// go out now (0 at the day's limit), each one then counted. It may wait for the store; it never throws.
using ApiRequestCounter = std::function<int(int wanted)>;

// Everything one search of an item through single access works with, taken when the search is requested.
struct ApiJobRequest {
    std::u16string Barcode{}; // the identifier as searched, Latin letters
    api::ApiEndpoint Endpoint{};
    // Takes the requests before they go out; more than the one asked beforehand are counted afterwards
    // with the limit ignored, as they went out already.
    ApiRequestCounter TakeRequests{};
    ApiRequestCounter CountSent{};
    int DailyLimit = 0; // for the words of a search stopped at it
    std::shared_ptr<TBarcods> Item{};
    std::u16string ResultPath{};
    std::shared_ptr<TJobEnd> End{};
    JobPlace Place{};
};

// A search of one item through the tracking service's single access (getOperationHistory, and the cash
// on delivery's events where the item has one), on a thread of its own like the site's job: it writes the
// page built from the answer, or a failure note, to the result path, and only then reports the outcome
// through the end record and the item's Status. An identifier the service does not know is a search that
// succeeded with no operations, as the site's "не найдена" is.
class apijob : public WorkerThread {
public:
    // Returns at once; throws as loadrpo::Start does, having ended the job as failed.
    static void Start(ApiJobRequest Request);
    ~apijob() override;

    // The words of a search stopped at the day's limit.
    static std::u16string LimitWords(int dailyLimit);

protected:
    void Execute() override;

private:
    explicit apijob(ApiJobRequest request);

    ApiJobRequest Request;
};
