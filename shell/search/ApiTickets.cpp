/*
 * Puts searches in tickets and collects the answers, as a cycle driven from the window thread. Add
 * queues entries in Forming and, for a login not yet loaded, first fetches its kept tickets; Form
 * then joins each entry to a kept ticket asked for the same barcode or has Ask request a new one.
 * Stepped records the outcome of a step, Arm sets the single timer for the earliest due ticket,
 * and Collect starts the next step. Workers and store tasks touch no member: their results come
 * back through Box.
 */
#include "search/ApiTickets.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include <QDateTime>
#include <QTimer>

#include "search/PostBox.h"
#include "text/TextRules.h"

namespace {

store::UnixSeconds now() {
    return QDateTime::currentSecsSinceEpoch();
}

// An entry dropped before its answer: nobody waits for its end any more.
void dropEntry(const ticketjobs::Entry& entry) {
    entry.End->Status.store(bsFailed, std::memory_order_release);
}

} // namespace

TApiTickets::TApiTickets(Book book, QObject* parent)
    : QObject(parent), UseBook(std::move(book)), Box(std::make_shared<TPostBox>(this)),
      Due(new QTimer(this)) {
    Due->setSingleShot(true);
    Due->setTimerType(Qt::VeryCoarseTimer);
    connect(Due, &QTimer::timeout, this, &TApiTickets::Collect);
}

TApiTickets::~TApiTickets() {
    // The callbacks hold a raw pointer to this object and reach it only through Box, so closing it
    // cuts off outcomes that come late.
    Box->Close();
}

void TApiTickets::Add(const api::ApiEndpoint& endpoint, int waitSeconds,
                      std::vector<ticketjobs::Entry> entries) {
    Endpoint = endpoint;
    // A wait of 0 would make a ticket due again the moment its step ends, and Arm and Collect
    // would ask without pause.
    WaitSeconds = std::max(waitSeconds, 1);
    for (ticketjobs::Entry& entry : entries) {
        // A search of the item asked again replaces the one that waits, in the ticket it waits in.
        Cancel(*entry.Item);
        // Counted per entry, not as a flag: Cancel leaves an entry in a busy ticket alone, so an
        // item may have an old search ending there while this one waits, a count of 2.
        ++Held[entry.Item.get()];
        Forming.push_back(std::move(entry));
    }
    // No Form is queued here because Loaded calls it once the kept tickets are in; asking sooner
    // could request again what a kept ticket already covers.
    if (LoadedLogin != endpoint.access.login) {
        Load(endpoint.access.login);
        return;
    }
    // Once per turn of the event loop, however many searches come in it.
    QTimer::singleShot(0, this, &TApiTickets::Form);
}

namespace {

// The kept tickets on their way to the window: sent once, by the store's task, or with none when the store
// drops the task unrun, so that the searches waiting for them never wait for ever.
class KeptTickets {
public:
    explicit KeptTickets(std::function<void(std::vector<store::ApiTicket>)> send) : Send(std::move(send)) {}
    // Does nothing after Give, which empties Send; otherwise it sends an empty list, so that
    // Loaded still runs and clears Loading.
    ~KeptTickets() { Give({}); }
    KeptTickets(const KeptTickets&) = delete;
    KeptTickets& operator=(const KeptTickets&) = delete;

    void Give(std::vector<store::ApiTicket> kept) {
        if (const auto send = std::exchange(Send, nullptr))
            send(std::move(kept));
    }

private:
    std::function<void(std::vector<store::ApiTicket>)> Send;
};

} // namespace

void TApiTickets::Load(const std::u16string& login) {
    if (Loading)
        return;
    Loading = true;
    // The work posted runs only while this object lives: the box closes with it.
    auto answer = std::make_shared<KeptTickets>([box = Box, self = this,
                                                 login](std::vector<store::ApiTicket> kept) {
        box->Post([self, login, kept = std::move(kept)]() mutable { self->Loaded(login, std::move(kept)); });
    });
    // std::function needs a copyable callable, so the uncopyable KeptTickets travels by
    // shared_ptr; when its last owner goes, the destructor answers.
    UseBook([answer = std::move(answer), login](store::ApiBook* book) {
        std::vector<store::ApiTicket> kept;
        try {
            if (book)
                kept = book->Tickets(login);
        } catch (const std::exception&) {
            // A store that fails keeps no tickets: the searches ask anew.
        }
        answer->Give(std::move(kept));
    });
}

void TApiTickets::Loaded(const std::u16string& login, std::vector<store::ApiTicket> kept) {
    Loading = false;
    LoadedLogin = login;
    // Idle tickets without entries leave memory only, not the store, where a later load of their
    // login can find them.
    std::erase_if(Tickets, [](const std::shared_ptr<Ticket>& ticket) {
        return !ticket->busy && ticket->entries.empty();
    });
    const store::UnixSeconds at = now();
    for (store::ApiTicket& ticket : kept) {
        // With AnswerKept at 115200 seconds, a ticket asked at 1000 is dropped from 116200 on.
        if (ticket.askedAt + AnswerKept <= at) {
            // Its answer is gone: its items are asked again as the list's searches bring them.
            UseBook([id = ticket.id](store::ApiBook* book) {
                if (book)
                    book->DropTicket(id);
            });
            continue;
        }
        // It starts with no entries, so Arm passes over it until Form matches a search to one of
        // its identifiers.
        auto waiting = std::make_shared<Ticket>();
        waiting->kept = std::move(ticket);
        Tickets.push_back(std::move(waiting));
    }
    if (LoadedLogin != Endpoint.access.login) {
        Load(Endpoint.access.login); // the login changed meanwhile
        return;
    }
    Form();
}

void TApiTickets::Form() {
    if (Loading || Forming.empty() || LoadedLogin != Endpoint.access.login)
        return;
    // A kept ticket collects the items it was asked for: a restart does not ask for them again.
    std::unordered_map<std::u16string, std::shared_ptr<Ticket>> keptFor;
    for (const std::shared_ptr<Ticket>& ticket : Tickets)
        if (!ticket->kept.id.empty() && ticket->kept.login == Endpoint.access.login)
            for (const std::u16string& identifier : ticket->kept.identifiers)
                keptFor.emplace(identifier, ticket);
    std::vector<ticketjobs::Entry> fresh;
    for (ticketjobs::Entry& entry : std::exchange(Forming, {})) {
        // A busy ticket gets no new entry, as its running step works on a copy made before the
        // entry came.
        if (const auto found = keptFor.find(entry.Barcode); found != keptFor.end() && !found->second->busy)
            found->second->entries.push_back(std::move(entry));
        else
            fresh.push_back(std::move(entry));
    }
    // Were the maximum 100, 250 entries would go as 0 to 99, 100 to 199 and 200 to 249.
    for (std::size_t first = 0; first < fresh.size(); first += api::kMaxTicketItems) {
        const std::size_t last = std::min(fresh.size(), first + api::kMaxTicketItems);
        Ask(std::vector<ticketjobs::Entry>(
            std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(first)),
            std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(last))));
    }
    Arm();
}

void TApiTickets::Ask(std::vector<ticketjobs::Entry> entries) {
    auto ticket = std::make_shared<Ticket>();
    ticket->kept.login = Endpoint.access.login;
    for (const ticketjobs::Entry& entry : entries)
        ticket->kept.identifiers.push_back(entry.Barcode);
    // The ticket keeps a copy because entries is moved into AskTicket; the catch below needs it to
    // fail the searches.
    ticket->entries = entries;
    ticket->busy = true;
    Tickets.push_back(ticket);
    try {
        ticketjobs::AskTicket(
            Endpoint, std::move(entries), [box = Box, self = this, ticket](ticketjobs::Outcome outcome) {
                box->Post([self, ticket, outcome = std::move(outcome)] { self->Stepped(ticket, outcome); });
            });
    } catch (const std::exception& error) {
        ticketjobs::FailEntries(ticket->entries, text::fromUtf8(error.what()));
        Forget(ticket);
    }
}

void TApiTickets::Stepped(const std::shared_ptr<Ticket>& ticket, ticketjobs::Outcome outcome) {
    using Kind = ticketjobs::Outcome::Kind;
    Sent += outcome.requests;
    ticket->busy = false;
    const store::UnixSeconds at = now();
    switch (outcome.kind) {
    case Kind::asked:
        ticket->kept.id = outcome.ticket;
        ticket->kept.askedAt = at;
        ticket->kept.nextAt = at + WaitSeconds;
        UseBook([kept = ticket->kept](store::ApiBook* book) {
            if (book)
                book->KeepTicket(kept);
        });
        break;
    case Kind::notReady:
    case Kind::retry:
        ticket->kept.nextAt = at + WaitSeconds;
        UseBook([id = ticket->kept.id, next = ticket->kept.nextAt](store::ApiBook* book) {
            if (book)
                book->PutTicketOff(id, next);
        });
        break;
    case Kind::expired: {
        // The same searches go in a new ticket.
        std::vector<ticketjobs::Entry> again = std::move(ticket->entries);
        // again has taken the entries, so Forget finds none to Unhold and the items stay held
        // while they pass back through Forming.
        Forget(ticket);
        for (ticketjobs::Entry& entry : again)
            Forming.push_back(std::move(entry));
        Form();
        return;
    }
    case Kind::collected:
    case Kind::refused:
        Forget(ticket);
        break;
    }
    Arm();
}

void TApiTickets::Unhold(const TBarcods& item) {
    // Holds tests for presence alone, so a count falling from 1 to 0 must erase the key; from 2 to
    // 1 it stays.
    if (const auto found = Held.find(&item); found != Held.end() && --found->second <= 0)
        Held.erase(found);
}

// ticket must be a pointer held outside Tickets: std::erase shifts the elements while it still
// compares with it.
void TApiTickets::Forget(const std::shared_ptr<Ticket>& ticket) {
    for (const ticketjobs::Entry& entry : ticket->entries)
        Unhold(*entry.Item);
    if (!ticket->kept.id.empty())
        UseBook([id = ticket->kept.id](store::ApiBook* book) {
            if (book)
                book->DropTicket(id);
        });
    std::erase(Tickets, ticket);
}

// Sets the timer to the earliest nextAt among idle tickets with an id and entries; with none, the
// maximum stays in next and the timer stops.
void TApiTickets::Arm() {
    store::UnixSeconds next = std::numeric_limits<store::UnixSeconds>::max();
    for (const std::shared_ptr<Ticket>& ticket : Tickets)
        if (!ticket->busy && !ticket->kept.id.empty() && !ticket->entries.empty())
            next = std::min(next, ticket->kept.nextAt);
    if (next == std::numeric_limits<store::UnixSeconds>::max()) {
        Due->stop();
        return;
    }
    const store::UnixSeconds wait = std::max<store::UnixSeconds>(next - now(), 0);
    // nextAt 1900 at time 1000 gives 900000 ms; the cap of 86400 seconds keeps the product,
    // 86400000, within int, and a timer that fires early only leads Collect to arm it again.
    Due->start(static_cast<int>(std::min<store::UnixSeconds>(wait, 86400) * 1000));
}

void TApiTickets::Collect() {
    const store::UnixSeconds at = now();
    for (const std::shared_ptr<Ticket>& ticket : Tickets) {
        if (ticket->busy || ticket->kept.id.empty() || ticket->entries.empty() || ticket->kept.nextAt > at)
            continue;
        // The outcome is posted rather than handled in the call, so Stepped cannot change Tickets
        // during this loop.
        ticket->busy = true;
        try {
            ticketjobs::CollectTicket(Endpoint, ticket->kept.id, ticket->entries,
                                      [box = Box, self = this, ticket](ticketjobs::Outcome outcome) {
                                          box->Post([self, ticket, outcome = std::move(outcome)] {
                                              self->Stepped(ticket, outcome);
                                          });
                                      });
        } catch (const std::exception&) {
            ticket->busy = false; // no thread now: the next wait tries again
            ticket->kept.nextAt = at + WaitSeconds;
        }
    }
    Arm();
}

bool TApiTickets::Holds(const TBarcods& item) const {
    return Held.contains(&item);
}

void TApiTickets::Cancel(const TBarcods& item) {
    if (!Held.contains(&item))
        return;
    const auto drop = [this, &item](std::vector<ticketjobs::Entry>& entries) {
        std::erase_if(entries, [this, &item](const ticketjobs::Entry& entry) {
            if (entry.Item.get() != &item)
                return false;
            dropEntry(entry);
            Unhold(item);
            return true;
        });
    };
    drop(Forming);
    // A step that runs has its own copy of the entries: it ends the search as it ends.
    for (const std::shared_ptr<Ticket>& ticket : Tickets)
        if (!ticket->busy)
            drop(ticket->entries);
}

void TApiTickets::CancelAll() {
    for (const ticketjobs::Entry& entry : std::exchange(Forming, {}))
        dropEntry(entry);
    // Cleared whole and rebuilt below from the busy tickets, whose entries still count as waiting
    // until their steps end.
    Held.clear();
    for (const std::shared_ptr<Ticket>& ticket : Tickets) {
        if (!ticket->busy) {
            for (const ticketjobs::Entry& entry : std::exchange(ticket->entries, {}))
                dropEntry(entry);
        } else {
            for (const ticketjobs::Entry& entry : ticket->entries)
                ++Held[entry.Item.get()];
        }
    }
    // Idle tickets have no entries left, so this stops the timer.
    Arm();
}
