#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "api/ApiClient.h"
#include "job/ApiTicketJobs.h"
#include "store/ApiBook.h"

class QTimer;
class TPostBox;

// The list's own searches through batch access: the searches asked for in one turn of the event loop go
// in tickets of up to api::kMaxTicketItems items; each ticket is kept in the store with its identifiers,
// and its answer is asked for once the wait (TicketWaitSeconds) has passed, then again after each wait
// while it is not ready. A restart finds the kept tickets and collects them for the same items instead of
// asking again; a ticket whose answer has expired (kept 32 hours) is asked again. Nothing here waits on
// the network or the store: the steps run on workers and the store's thread, and their outcomes come back
// to the window thread.
class TApiTickets : public QObject {
    Q_OBJECT

public:
    // How long the service keeps a ticket's answer.
    static constexpr store::UnixSeconds AnswerKept = 32 * 3600;

    using Book = std::function<void(std::function<void(store::ApiBook*)>)>;
    TApiTickets(Book book, QObject* parent);
    ~TApiTickets() override;

    // The searches to go in a ticket, with the service's endpoint and the wait as the settings are now.
    void Add(const api::ApiEndpoint& endpoint, int waitSeconds, std::vector<ticketjobs::Entry> entries);
    // Whether a search of the item waits for a ticket.
    bool Holds(const TBarcods& item) const;
    // The item's search, or every one, is not wanted any more: it ends failed, and the ticket's answer
    // leaves the item alone.
    void Cancel(const TBarcods& item);
    void CancelAll();

    // Requests sent to batch access so far: for the benchmark and tests.
    int RequestsSent() const { return Sent; }

private:
    struct Ticket {
        store::ApiTicket kept; // id empty while it is asked for
        std::vector<ticketjobs::Entry> entries;
        bool busy = false; // a step of it runs
    };

    // Once the kept tickets of the login are known, the searches waiting are put in tickets.
    void Load(const std::u16string& login);
    void Loaded(const std::u16string& login, std::vector<store::ApiTicket> kept);
    void Form();
    void Ask(std::vector<ticketjobs::Entry> entries);
    void Stepped(const std::shared_ptr<Ticket>& ticket, ticketjobs::Outcome outcome);
    void Collect();
    void Arm();
    void Forget(const std::shared_ptr<Ticket>& ticket);
    void Unhold(const TBarcods& item);

    Book UseBook;
    std::shared_ptr<TPostBox> Box;
    QTimer* Due;
    api::ApiEndpoint Endpoint;
    int WaitSeconds = 900;
    std::u16string LoadedLogin;
    bool Loading = false;
    std::vector<ticketjobs::Entry> Forming;
    std::vector<std::shared_ptr<Ticket>> Tickets;
    // How many waiting searches each item has here: whether it waits is asked for every entry at every
    // turn of the marks.
    std::unordered_map<const TBarcods*, int> Held;
    int Sent = 0;
};
