#include "job/thloadrpo.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "history/ItemHistory.h"
#include "job/FailureNote.h"
#include "job/ResultFile.h"
#include "page/ResultPage.h"
#include "text/TextRules.h"

namespace {

// Hands the job's client to the page builder and keeps the details answer it gave, to be read once more
// for the item's cash-on-delivery state.
class KeptCodDetails : public CodDetailsSource {
public:
    explicit KeptCodDetails(CodDetailsSource& source) : Source(source) {}
    RequestResult GetCodDetails() override {
        RequestResult details = Source.GetCodDetails();
        if (details.ok) {
            Kept = details.text;
        }
        return details;
    }
    const std::u16string& Text() const { return Kept; }

private:
    CodDetailsSource& Source;
    std::u16string Kept;
};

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

loadrpo::loadrpo(JobRequest request, std::u16string refusal)
    : Request(std::move(request)), Refusal(std::move(refusal)) {}

loadrpo::~loadrpo() = default;

void loadrpo::Start(JobRequest Request) {
    Begin(std::move(Request), {});
}

void loadrpo::StartRefused(RefusedJobRequest Request) {
    std::u16string reason = Request.Reason.empty() ? u"?" : std::move(Request.Reason);
    Begin(JobRequest{.Barcode = std::move(Request.Barcode),
                     .Item = std::move(Request.Item),
                     .ResultPath = std::move(Request.ResultPath),
                     .End = std::move(Request.End)},
          std::move(reason));
}

void loadrpo::Begin(JobRequest Request, std::u16string Refusal) {
    if (!Request.Item) {
        throw std::invalid_argument("loadrpo::Start: no item");
    }
    if (!Request.End) {
        throw std::invalid_argument("loadrpo::Start: no end record");
    }
    const std::shared_ptr<TBarcods> item = Request.Item;
    const std::shared_ptr<TJobEnd> end = Request.End;
    try {
        WorkerThread::Start(std::unique_ptr<loadrpo>(new loadrpo(std::move(Request), std::move(Refusal))));
    } catch (...) {
        // The job never ran: end it here, so that nobody waits on it for ever. Its place went with it.
        ReportEnd(*item, *end, bsFailed);
        throw;
    }
}

void loadrpo::Execute() {
    std::unique_ptr<TSiteClient> client;
    LineList output;
    std::shared_ptr<TJobFindings> findings;
    bool done = false;
    try {
        Request.Item->Status.store(bsRunning, std::memory_order_release);
        if (Refusal.empty()) {
            done = Converse(client, output, findings);
        } else {
            output = LoginNote(Refusal);
        }
    } catch (...) {
        done = false;
        output = NoteForException(std::current_exception());
    }
    // The file is complete and closed before the status changes. A file that cannot be written makes a
    // failed job: a reader must not take a missing or partial page for a result.
    if (!WriteResultFile(Request.ResultPath, output)) {
        done = false;
    }
    if (done) {
        Request.End->Findings = std::move(findings);
    }
    // The last access to the item; then the next waiting job may start.
    ReportEnd(*Request.Item, *Request.End, done ? bsDone : bsFailed);
    Request.Place.Release();
    // The client and the line lists go with this scope, the worker (and its hold of the item) when
    // Execute returns.
    if (client) {
        client->Disconnect();
    }
}

bool loadrpo::Converse(std::unique_ptr<TSiteClient>& client, LineList& output,
                       std::shared_ptr<TJobFindings>& findings) const {
    client = std::make_unique<TSiteClient>(Request.Host, Request.Login, Request.Password, Request.Barcode,
                                           Request.Limits, Request.CAFile);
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
    KeptCodDetails details(*client);
    PageResult page = BuildResultPage(std::u16string_view(search.text), Request.Host, details);
    if (!page.ok) {
        output = SearchNote(page.errorText);
        return false;
    }
    output = std::move(page.page);
    findings = std::make_shared<TJobFindings>(TJobFindings{history::readHistory(ResultBlockOf(search.text)),
                                                           history::readCodDetails(details.Text())});
    return true;
}

void loadrpo::ReportEnd(TBarcods& item, TJobEnd& end, TBarcodsStatus outcome) noexcept {
    end.Status.store(outcome, std::memory_order_release);
    item.Status.store(outcome, std::memory_order_release);
}
