#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiClient.h"
#include "api/ApiOutcome.h"
#include "job/Barcods.h"

// The two steps of batch access, each a worker on a thread of its own: asking a ticket for many items,
// and asking for the ticket's answer, which writes every item's page (or failure note) to its result path
// and ends its search, as a site's job ends its one. The items' searches stay queued in between.
namespace ticketjobs {

// One item's search waiting for a ticket: what a job of its own would have.
struct Entry {
    std::u16string Barcode; // as searched, Latin letters
    std::shared_ptr<TBarcods> Item;
    std::u16string ResultPath;
    std::shared_ptr<TJobEnd> End;
};

// How a step went.
struct Outcome {
    enum class Kind {
        asked,     // the ticket is there: its answer may be asked for later
        notReady,  // the answer is not prepared yet: ask again after the wait
        retry,     // the network or the service failed: the ticket stands, ask again after the wait
        expired,   // the answer is gone (kept 32 hours): the items need a new ticket
        collected, // every item's search has ended with the answer
        refused,   // the service refused (the login, a limit ...): every item's search has ended failed
    };
    Kind kind = Kind::refused;
    std::u16string ticket;
    std::u16string words; // why it failed or waits, in the user's words
    int requests = 0;     // requests sent
};

// Called on the worker's thread once the step has ended.
using Done = std::function<void(Outcome)>;

// getTicket for the entries (at most api::kMaxTicketItems). Throws std::system_error when no thread can be
// had, the entries untouched.
void AskTicket(api::ApiEndpoint endpoint, std::vector<Entry> entries, Done done);

// getResponseByTicket; on an answer, each entry's page is written and its search ended, done or failed.
void CollectTicket(api::ApiEndpoint endpoint, std::u16string ticket, std::vector<Entry> entries, Done done);

// Ends the entry's search with what the service said of its item: its page written and the findings
// kept, or the failure's note. On any thread.
void EndWith(const Entry& entry, const api::ItemOutcome& outcome);

// Ends each entry's search failed, its file holding the note with words: on any thread.
void FailEntries(const std::vector<Entry>& entries, std::u16string_view words);

} // namespace ticketjobs
