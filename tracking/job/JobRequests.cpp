#include "job/JobRequests.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "job/JobQueue.h"
#include "job/thloadrpo.h"
#include "settings/SiteSettings.h"

// The end record of a requested job until the job starts with it; a job that never does ends it as
// failed (without a file).
class JobRequests::PendingEnd {
public:
    explicit PendingEnd(std::shared_ptr<TJobEnd> end) : End(std::move(end)) {}
    ~PendingEnd() {
        if (End)
            End->Status.store(bsFailed, std::memory_order_release);
    }
    PendingEnd(const PendingEnd&) = delete;
    PendingEnd& operator=(const PendingEnd&) = delete;

    std::shared_ptr<TJobEnd> Take() { return std::move(End); }

private:
    std::shared_ptr<TJobEnd> End;
};

std::string StartFailureText(const std::exception& error) {
    const std::string lead = "Поиск не запущен: ";
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return lead + "не хватает памяти.";
    // A start asks the system for nothing but a thread for the job.
    if (const auto* refused = dynamic_cast<const std::system_error*>(&error)) {
        if (refused->code() == std::errc::resource_unavailable_try_again)
            return lead + "системе не хватает ресурсов на ещё один поток. Уменьшите число поисков "
                          "одновременно в настройках.";
        return lead + "система не дала запустить поток (код ошибки " +
               std::to_string(refused->code().value()) + ").";
    }
    return lead + error.what();
}

class JobRequests::StartFailures {
public:
    void Add(const std::exception& error) {
        std::string text = StartFailureText(error);
        const std::lock_guard lock(Mutex);
        if (std::find(Texts.begin(), Texts.end(), text) == Texts.end())
            Texts.push_back(std::move(text));
    }
    std::vector<std::string> Take() {
        const std::lock_guard lock(Mutex);
        return std::exchange(Texts, {});
    }

private:
    std::mutex Mutex;
    std::vector<std::string> Texts;
};

JobRequests::JobRequests()
    : Queue(JobQueue::Create(SiteSettings::DefaultMaxJobs)), Failures(std::make_shared<StartFailures>()) {}

JobRequests::~JobRequests() {
    Queue->CancelAll();
}

void JobRequests::Request(const std::shared_ptr<TBarcods>& item, std::u16string barcode, std::size_t maxJobs,
                          const JobCredentials& credentials) {
    // A request still held for the item is replaced, as a queued one is.
    std::erase_if(Held, [&item](const HeldRequest& held) { return held.Item == item; });
    HeldRequest request{item, std::move(barcode), item->FileName,
                        std::make_shared<PendingEnd>(NewLatestJob(*item, credentials.Host))};
    if (credentials.keychainPending) {
        Queue->Cancel(item.get());
        Held.push_back(std::move(request));
        return;
    }
    Start(request, maxJobs, credentials);
}

void JobRequests::Start(HeldRequest& request, std::size_t maxJobs, const JobCredentials& credentials) {
    const std::shared_ptr<TBarcods>& item = request.Item;
    std::u16string barcode = request.Barcode;
    if (!credentials.refusal.empty()) {
        Queue->Cancel(item.get());
        loadrpo::StartRefused({.Barcode = std::move(barcode),
                               .Reason = credentials.refusal,
                               .Item = item,
                               .ResultPath = request.ResultPath,
                               .End = request.End->Take()});
        return;
    }
    SiteClientLimits limits;
    if (credentials.RequestTimeout)
        limits.request = *credentials.RequestTimeout;
    Queue->SetLimit(maxJobs);
    // The start may run later on a job's thread: it takes copies of all it needs. Shared, as a queued
    // start is copied and a request holds the job's place, which cannot be.
    auto job = std::make_shared<JobRequest>(JobRequest{.Barcode = std::move(barcode),
                                                       .Host = credentials.Host,
                                                       .Login = credentials.Login,
                                                       .Password = credentials.Password,
                                                       .CAFile = credentials.CAFile,
                                                       .Limits = limits,
                                                       .Item = item,
                                                       .ResultPath = request.ResultPath});
    Queue->Enqueue(item.get(), [job, pending = request.End, failures = Failures](JobPlace place) {
        try {
            // A start runs once: the request is taken, not copied.
            JobRequest started = std::move(*job);
            started.End = pending->Take();
            started.Place = std::move(place);
            loadrpo::Start(std::move(started));
        } catch (const std::exception& error) {
            failures->Add(error);
        }
    });
}

void JobRequests::RequestApi(const std::shared_ptr<TBarcods>& item, std::u16string barcode,
                             std::size_t maxJobs, const JobCredentials& credentials, ApiUse use) {
    std::erase_if(Held, [&item](const HeldRequest& held) { return held.Item == item; });
    auto end = std::make_shared<PendingEnd>(NewLatestJob(*item, credentials.Host));
    if (!credentials.refusal.empty()) {
        Queue->Cancel(item.get());
        loadrpo::StartRefused({.Barcode = std::move(barcode),
                               .Reason = credentials.refusal,
                               .Item = item,
                               .ResultPath = item->FileName,
                               .End = end->Take()});
        return;
    }
    SiteClientLimits limits;
    if (credentials.RequestTimeout)
        limits.request = *credentials.RequestTimeout;
    Queue->SetLimit(maxJobs);
    auto job = std::make_shared<ApiJobRequest>(
        ApiJobRequest{.Barcode = std::move(barcode),
                      .Endpoint = {.host = credentials.Host,
                                   .access = {credentials.Login, credentials.Password},
                                   .caFile = credentials.CAFile,
                                   .limits = limits},
                      .TakeRequests = std::move(use.TakeRequests),
                      .CountSent = std::move(use.CountSent),
                      .DailyLimit = use.DailyLimit,
                      .Item = item,
                      .ResultPath = item->FileName});
    Queue->Enqueue(item.get(), [job, end, failures = Failures](JobPlace place) {
        try {
            ApiJobRequest started = std::move(*job);
            started.End = end->Take();
            started.Place = std::move(place);
            apijob::Start(std::move(started));
        } catch (const std::exception& error) {
            failures->Add(error);
        }
    });
}

void JobRequests::ReleaseHeld(std::size_t maxJobs, const JobCredentials& credentials) {
    std::vector<HeldRequest> held = std::exchange(Held, {});
    for (HeldRequest& request : held) {
        try {
            Start(request, maxJobs, credentials);
        } catch (const std::exception& error) {
            Failures->Add(error);
        }
    }
}

bool JobRequests::Promote(const TBarcods& item) {
    return Queue->Promote(&item);
}

bool JobRequests::IsWaiting(const TBarcods& item) const {
    return Queue->IsWaiting(&item) || std::any_of(Held.begin(), Held.end(), [&item](const HeldRequest& held) {
               return held.Item.get() == &item;
           });
}

void JobRequests::Cancel(const TBarcods& item) {
    Queue->Cancel(&item);
    std::erase_if(Held, [&item](const HeldRequest& held) { return held.Item.get() == &item; });
}

void JobRequests::CancelAll() {
    Queue->CancelAll();
    Held.clear();
}

std::vector<std::string> JobRequests::TakeStartFailures() {
    return Failures->Take();
}
