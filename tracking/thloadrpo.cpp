#include "thloadrpo.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "FailureNote.h"
#include "ResultFile.h"
#include "ResultPage.h"
#include "TextRules.h"

namespace {

// The note for a failure that no request reported: the search note with the exception's text. Never
// throws; should even the note not fit in memory, the output stays empty.
LineList NoteForException(const std::exception_ptr& failure) noexcept {
    try {
        std::u16string errorText;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            errorText = text::fromUtf8(e.what());
        } catch (...) {
            errorText = u"unknown error";
        }
        return SearchNote(errorText);
    } catch (...) {
        return LineList();
    }
}

} // namespace

loadrpo::loadrpo(std::u16string barcode, std::u16string host, std::u16string login, std::u16string password,
                 std::shared_ptr<TBarcods> item, std::uint32_t ticket, SiteClientLimits limits,
                 std::u16string caFile, std::u16string resultPath, std::shared_ptr<TJobEnd> end,
                 JobPlace place)
    : Barcode(std::move(barcode)), Host(std::move(host)), Login(std::move(login)),
      Password(std::move(password)), Item(std::move(item)), Ticket(ticket), Limits(limits),
      CAFile(std::move(caFile)), ResultPath(std::move(resultPath)), End(std::move(end)),
      Place(std::move(place)) {}

loadrpo::~loadrpo() = default;

std::shared_ptr<TJobEnd> NewLatestJob(TBarcods& item, std::u16string host) {
    auto end = std::make_shared<TJobEnd>();
    end->Host = std::move(host);
    item.LatestJob = end;
    return end;
}

void loadrpo::Start(std::u16string Barcode, std::u16string Host, std::u16string Login,
                    std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                    SiteClientLimits Limits, std::u16string CAFile) {
    if (!Item) {
        throw std::invalid_argument("loadrpo::Start: no item");
    }
    // The job's result path, copied here on the window thread: the window may write FileName again
    // (a refresh) before the job's thread runs, and only the window thread may touch FileName.
    std::u16string resultPath = Item->FileName;
    std::shared_ptr<TJobEnd> end = NewLatestJob(*Item, Host);
    Begin(std::move(Barcode), std::move(Host), std::move(Login), std::move(Password), std::move(Item), Ticket,
          Limits, std::move(CAFile), {}, std::move(resultPath), std::move(end), JobPlace());
}

void loadrpo::StartRefused(std::u16string Barcode, std::u16string Reason, std::shared_ptr<TBarcods> Item,
                           std::uint32_t Ticket) {
    if (!Item) {
        throw std::invalid_argument("loadrpo::Start: no item");
    }
    std::u16string resultPath = Item->FileName;
    std::shared_ptr<TJobEnd> end = NewLatestJob(*Item);
    StartRefused(std::move(Barcode), std::move(Reason), std::move(Item), Ticket, std::move(resultPath),
                 std::move(end));
}

void loadrpo::StartRefused(std::u16string Barcode, std::u16string Reason, std::shared_ptr<TBarcods> Item,
                           std::uint32_t Ticket, std::u16string ResultPath, std::shared_ptr<TJobEnd> End) {
    if (!End) {
        throw std::invalid_argument("loadrpo::Start: no end record");
    }
    Begin(std::move(Barcode), {}, {}, {}, std::move(Item), Ticket, {}, {},
          Reason.empty() ? u"?" : std::move(Reason), std::move(ResultPath), std::move(End), JobPlace());
}

void loadrpo::Start(std::u16string Barcode, std::u16string Host, std::u16string Login,
                    std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                    std::u16string ResultPath, std::shared_ptr<TJobEnd> End, JobPlace Place,
                    SiteClientLimits Limits, std::u16string CAFile) {
    if (!End) {
        throw std::invalid_argument("loadrpo::Start: no end record");
    }
    Begin(std::move(Barcode), std::move(Host), std::move(Login), std::move(Password), std::move(Item), Ticket,
          Limits, std::move(CAFile), {}, std::move(ResultPath), std::move(End), std::move(Place));
}

void loadrpo::Begin(std::u16string Barcode, std::u16string Host, std::u16string Login,
                    std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                    SiteClientLimits Limits, std::u16string CAFile, std::u16string Refusal,
                    std::u16string ResultPath, std::shared_ptr<TJobEnd> End, JobPlace Place) {
    if (!Item) {
        throw std::invalid_argument("loadrpo::Start: no item");
    }
    const std::shared_ptr<TBarcods> item = Item;
    const std::shared_ptr<TJobEnd> end = End;
    try {
        std::unique_ptr<loadrpo> job(new loadrpo(
            std::move(Barcode), std::move(Host), std::move(Login), std::move(Password), std::move(Item),
            Ticket, Limits, std::move(CAFile), std::move(ResultPath), std::move(End), std::move(Place)));
        job->Refusal = std::move(Refusal);
        WorkerThread::Start(std::move(job));
    } catch (...) {
        // The job never ran: end it here, so that nobody waits on it for ever.
        ReportEnd(*item, Ticket, *end, bsFailed);
        throw;
    }
}

void loadrpo::Execute() {
    std::unique_ptr<TSiteClient> client;
    LineList output;
    bool done = false;
    try {
        Item->Status.store(bsRunning, std::memory_order_release);
        if (Refusal.empty()) {
            done = Converse(client, output);
        } else {
            output = LoginNote(Refusal);
        }
    } catch (...) {
        done = false;
        output = NoteForException(std::current_exception());
    }
    // The file is complete and closed before the status changes. A file that cannot be written makes a
    // failed job: a reader must not take a missing or partial page for a result.
    if (!WriteResultFile(ResultPath, output)) {
        done = false;
    }
    // The last access to the item; then the next waiting job may start.
    ReportEnd(*Item, Ticket, *End, done ? bsDone : bsFailed);
    Place.Release();
    // The client and the line lists go with this scope, the worker (and its hold of the item) when
    // Execute returns.
    if (client) {
        client->Disconnect();
    }
}

bool loadrpo::Converse(std::unique_ptr<TSiteClient>& client, LineList& output) const {
    client = std::make_unique<TSiteClient>(Host, Login, Password, Barcode, Limits, CAFile);
    SearchResult search = client->LoginAndSearch();
    if (search.failed == SearchResult::Failed::Login) {
        output = LoginNote(search.text);
        return false;
    }
    if (search.failed == SearchResult::Failed::Search) {
        output = SearchNote(search.text);
        return false;
    }
    // The answer is walked as it stands: its lines as items could take many times its size.
    PageResult page = BuildResultPage(std::u16string_view(search.text), Host, *client);
    if (!page.ok) {
        output = SearchNote(page.errorText);
        return false;
    }
    output = std::move(page.page);
    return true;
}

void loadrpo::ReportEnd(TBarcods& item, std::uint32_t ticket, TJobEnd& end, TBarcodsStatus outcome) noexcept {
    std::uint32_t latest = item.LatestEndedJob.load(std::memory_order_relaxed);
    while (latest < ticket && !item.LatestEndedJob.compare_exchange_weak(
                                  latest, ticket, std::memory_order_release, std::memory_order_relaxed)) {
    }
    end.Status.store(outcome, std::memory_order_release);
    item.Status.store(outcome, std::memory_order_release);
}
