#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/ItemRecord.h"

namespace store {

// The calendar day by which the operator counts its tracking service's requests: Moscow's (UTC+3, no
// summer time), as days since 1970-01-01.
std::int64_t apiDayOf(UnixSeconds at);

// A ticket asked of the tracking service's batch access and not yet answered: which identifiers it
// holds, when it was asked and when its answer may be asked for next.
struct ApiTicket {
    std::u16string id;
    std::u16string login;
    std::vector<std::u16string> identifiers; // store keys, in the order asked
    UnixSeconds askedAt = 0;
    UnixSeconds nextAt = 0;

    friend bool operator==(const ApiTicket&, const ApiTicket&) = default;
};

// What a desk keeps between runs of its use of the tracking service: the requests of single access
// counted per login and day, and the tickets of batch access not yet answered, so that a restart neither
// goes past the day's limit nor asks again for what a ticket will bring. A desk's own, never shared: the
// limits are its login's. Calls come from the store's thread, as ItemStore's do; a storage failure throws
// StoreFailure.
class ApiBook {
public:
    virtual ~ApiBook() = default;

    // Counts up to wanted more requests of login on day, as far as limit (0: none) allows, and returns
    // how many it counted: the requests that may go out.
    virtual int TakeRequests(std::u16string_view login, std::int64_t day, int wanted, int limit) = 0;
    // The requests counted for login on day.
    virtual int RequestsOn(std::u16string_view login, std::int64_t day) = 0;

    // Keeps the ticket, replacing one of the same id.
    virtual void KeepTicket(const ApiTicket& ticket) = 0;
    // The login's tickets kept, oldest first.
    virtual std::vector<ApiTicket> Tickets(std::u16string_view login) = 0;
    // The ticket's answer may be asked for next at nextAt.
    virtual void PutTicketOff(std::u16string_view id, UnixSeconds nextAt) = 0;
    // The ticket is answered, expired or refused: it goes.
    virtual void DropTicket(std::u16string_view id) = 0;
};

} // namespace store
