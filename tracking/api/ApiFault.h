#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace api {

// What kind of refusal an answer of the API carries.
enum class FaultKind {
    none,
    authorization,     // the login or password was refused
    limit,             // a limit of the access: requests a day, identifiers in one ticket
    unknownIdentifier, // the service knows nothing of the identifier
    ticketNotReady,    // the ticket's answer is not prepared yet: ask again later
    ticketExpired,     // the ticket's answer was kept 32 hours and deleted: ask for a new ticket
    other,             // anything else: a malformed request, an internal error, an answer we cannot read
};

struct Fault {
    FaultKind kind = FaultKind::none;
    std::optional<int> code;    // ErrorTypeID of batch access, where the answer gives one
    std::u16string serviceText; // the service's own words (a SOAP fault's reason, ErrorName), if any

    bool failed() const { return kind != FaultKind::none; }
    // One line in Russian for the user: the kind's words, then the service's own in parentheses.
    std::u16string words() const;
    friend bool operator==(const Fault&, const Fault&) = default;
};

// The kind's words in Russian, as the user reads them ("Ошибка авторизации API" ...).
std::u16string_view faultKindWords(FaultKind kind);

// The kind of a batch access ErrorTypeID: 3 authorization, 18 too many identifiers (a limit), 12 unknown
// identifier, 6 not ready, 17 expired; 2, 16, 20, 21, 22 and any other code: other.
FaultKind kindOfBatchError(int errorTypeId);

} // namespace api
