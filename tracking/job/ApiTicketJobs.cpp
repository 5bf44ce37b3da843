#include "job/ApiTicketJobs.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "api/ApiOutcome.h"
#include "job/FailureNote.h"
#include "job/ResultFile.h"
#include "job/WorkerThread.h"
#include "text/TextRules.h"

namespace ticketjobs {
namespace {

// Threads that build the pages of one ticket's answer.
constexpr std::size_t kPageThreads = 4;

void endEntry(const Entry& entry, const LineList& output, std::shared_ptr<TJobFindings> findings) {
    const bool done = findings && WriteResultFile(entry.ResultPath, output);
    if (!done) {
        WriteResultFile(entry.ResultPath, output);
    } else {
        entry.End->Findings = std::move(findings);
    }
    entry.End->Status.store(done ? bsDone : bsFailed, std::memory_order_release);
    entry.Item->Status.store(done ? bsDone : bsFailed, std::memory_order_release);
}

} // namespace

void EndWith(const Entry& entry, const api::ItemOutcome& outcome) {
    if (!outcome.answered) {
        endEntry(entry, SearchNote(outcome.failureWords()), nullptr);
        return;
    }
    if (!outcome.page.ok) {
        endEntry(entry, SearchNote(outcome.page.errorText), nullptr);
        return;
    }
    // An identifier the service does not know is a search that found nothing, as the site's "не найдена".
    endEntry(entry, outcome.page.page,
             std::make_shared<TJobFindings>(
                 TJobFindings{outcome.item.fault.failed() ? history::ItemHistory{} : outcome.item.history,
                              outcome.cod, history::ItemSource::api}));
}

namespace {

std::u16string upperAscii(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return text;
}

class Step : public WorkerThread {
public:
    Step(api::ApiEndpoint endpoint, std::u16string ticket, std::vector<Entry> entries, Done done)
        : Endpoint(std::move(endpoint)), Ticket(std::move(ticket)), Entries(std::move(entries)),
          Finish(std::move(done)) {}

protected:
    void Execute() override {
        Outcome outcome;
        try {
            for (const Entry& entry : Entries) {
                entry.Item->Status.store(bsRunning, std::memory_order_release);
            }
            api::ApiClient client(Endpoint);
            outcome = Ticket.empty() ? Ask(client) : Collect(client);
            outcome.requests = client.requestsSent();
        } catch (const std::exception& error) {
            outcome = {Outcome::Kind::retry, Ticket, text::fromUtf8(error.what())};
        } catch (...) {
            outcome = {Outcome::Kind::retry, Ticket, u"unknown error"};
        }
        if (outcome.kind == Outcome::Kind::refused) {
            FailEntries(Entries, outcome.words);
        } else if (outcome.kind != Outcome::Kind::collected) {
            // Back to waiting: the searches are not over.
            for (const Entry& entry : Entries) {
                entry.Item->Status.store(bsQueued, std::memory_order_release);
            }
        }
        try {
            Finish(std::move(outcome));
        } catch (...) {
            // The listener's own failure must not end the process.
        }
    }

private:
    Outcome Ask(api::ApiClient& client) {
        std::vector<std::u16string> barcodes;
        barcodes.reserve(Entries.size());
        for (const Entry& entry : Entries) {
            barcodes.push_back(entry.Barcode);
        }
        const api::TicketCall call = client.getTicket(barcodes);
        if (!call.transport.ok) {
            return {Outcome::Kind::refused, {}, call.transport.errorText};
        }
        if (call.answer.fault.failed() || call.answer.ticket.empty()) {
            return {Outcome::Kind::refused, {}, call.answer.fault.words()};
        }
        return {Outcome::Kind::asked, call.answer.ticket, {}};
    }

    Outcome Collect(api::ApiClient& client) {
        const api::BatchCall call = client.getResponseByTicket(Ticket);
        if (!call.transport.ok) {
            return {Outcome::Kind::retry, Ticket, call.transport.errorText};
        }
        const api::Fault& fault = call.answer.fault;
        switch (fault.kind) {
        case api::FaultKind::none:
            break;
        case api::FaultKind::ticketNotReady:
            return {Outcome::Kind::notReady, Ticket, fault.words()};
        case api::FaultKind::ticketExpired:
            return {Outcome::Kind::expired, Ticket, fault.words()};
        case api::FaultKind::authorization:
        case api::FaultKind::limit:
        case api::FaultKind::unknownIdentifier:
        case api::FaultKind::other:
            return {Outcome::Kind::refused, Ticket, fault.words()};
        }
        std::unordered_map<std::u16string, const api::ItemAnswer*> byBarcode;
        for (const api::ItemAnswer& item : call.answer.items) {
            byBarcode.emplace(upperAscii(item.barcode), &item);
        }
        const auto endPart = [&](std::size_t first, std::size_t last) {
            for (std::size_t at = first; at < last; ++at) {
                const Entry& entry = Entries[at];
                const auto found = byBarcode.find(upperAscii(entry.Barcode));
                if (found == byBarcode.end()) {
                    endEntry(entry, SearchNote(u"Ответ по билету API не содержит этого отправления"),
                             nullptr);
                } else {
                    EndWith(entry, api::outcomeOf(*found->second));
                }
            }
        };
        // Thousands of pages: a few threads build and write them, as the site's searches do theirs.
        const std::size_t parts = std::clamp<std::size_t>(Entries.size() / 250, 1, kPageThreads);
        std::vector<std::future<void>> others;
        const std::size_t share = (Entries.size() + parts - 1) / parts;
        for (std::size_t part = 1; part < parts; ++part) {
            const std::size_t first = std::min(Entries.size(), part * share);
            const std::size_t last = std::min(Entries.size(), first + share);
            try {
                others.push_back(std::async(std::launch::async, endPart, first, last));
            } catch (const std::system_error&) {
                endPart(first, last); // no thread now: this one does that part too
            }
        }
        endPart(0, std::min(Entries.size(), share));
        for (std::future<void>& other : others) {
            other.get();
        }
        return {Outcome::Kind::collected, Ticket, {}};
    }

    const api::ApiEndpoint Endpoint;
    const std::u16string Ticket; // empty: the step asks for one
    const std::vector<Entry> Entries;
    const Done Finish;
};

} // namespace

void AskTicket(api::ApiEndpoint endpoint, std::vector<Entry> entries, Done done) {
    WorkerThread::Start(
        std::make_unique<Step>(std::move(endpoint), std::u16string(), std::move(entries), std::move(done)));
}

void CollectTicket(api::ApiEndpoint endpoint, std::u16string ticket, std::vector<Entry> entries, Done done) {
    WorkerThread::Start(
        std::make_unique<Step>(std::move(endpoint), std::move(ticket), std::move(entries), std::move(done)));
}

void FailEntries(const std::vector<Entry>& entries, std::u16string_view words) {
    const LineList note = SearchNote(words.empty() ? u"?" : words);
    for (const Entry& entry : entries) {
        endEntry(entry, note, nullptr);
    }
}

} // namespace ticketjobs
