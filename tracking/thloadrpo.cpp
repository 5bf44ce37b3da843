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
                 std::u16string caFile, std::u16string resultPath, std::shared_ptr<TJobEnd> end)
    : Barcode(std::move(barcode)), Host(std::move(host)), Login(std::move(login)),
      Password(std::move(password)), Item(std::move(item)), Ticket(ticket), Limits(limits),
      CAFile(std::move(caFile)), ResultPath(std::move(resultPath)), End(std::move(end)) {}

loadrpo::~loadrpo() = default;

void loadrpo::Start(std::u16string Barcode, std::u16string Host, std::u16string Login,
                    std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                    SiteClientLimits Limits, std::u16string CAFile) {
    Begin(std::move(Barcode), std::move(Host), std::move(Login), std::move(Password), std::move(Item), Ticket,
          Limits, std::move(CAFile), {});
}

void loadrpo::StartRefused(std::u16string Barcode, std::u16string Reason, std::shared_ptr<TBarcods> Item,
                           std::uint32_t Ticket) {
    Begin(std::move(Barcode), {}, {}, {}, std::move(Item), Ticket, {}, {},
          Reason.empty() ? u"?" : std::move(Reason));
}

void loadrpo::Begin(std::u16string Barcode, std::u16string Host, std::u16string Login,
                    std::u16string Password, std::shared_ptr<TBarcods> Item, std::uint32_t Ticket,
                    SiteClientLimits Limits, std::u16string CAFile, std::u16string Refusal) {
    if (!Item) {
        throw std::invalid_argument("loadrpo::Start: no item");
    }
    const std::shared_ptr<TBarcods> item = Item;
    auto end = std::make_shared<TJobEnd>();
    item->LatestJob = end;
    try {
        // The job's result path, copied here on the window thread: the window may write FileName again
        // (a refresh) before the job's thread runs, and only the window thread may touch FileName.
        std::u16string resultPath = item->FileName;
        std::unique_ptr<loadrpo> job(new loadrpo(std::move(Barcode), std::move(Host), std::move(Login),
                                                 std::move(Password), std::move(Item), Ticket, Limits,
                                                 std::move(CAFile), std::move(resultPath), end));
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
    // The last access to the item.
    ReportEnd(*Item, Ticket, *End, done ? bsDone : bsFailed);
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
    const LineList answer(search.text);
    PageResult page = BuildResultPage(answer, Host, *client);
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
