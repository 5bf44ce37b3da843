#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SitePages.h"

// The operator's tracking API as the simulator serves it (site-simulator --api): single access, SOAP 1.2
// at /rtm34 (getOperationHistory, PostalOrderEventsForMail), and batch access, SOAP 1.1 at /fc
// (getTicket, getResponseByTicket), with the same stories as the site's pages, tickets that become ready
// after a set time and are kept for a set time, a daily limit of single access per login, and faults.
struct ApiServiceOptions {
    std::chrono::milliseconds ticketWait{0};                  // from getTicket until its answer is ready
    std::chrono::milliseconds ticketKeep{32 * 3600 * 1000LL}; // from getTicket until its answer is deleted
    int dailyLimit = 0; // single access requests per login and local calendar day; 0: no limit
    // A fault for every request: "authorization", "limit", "internal", "notready", "expired", "malformed";
    // empty for none. Beside it, the password "wrong" is always refused, identifiers whose story is not
    // found (last digit 5) are unknown, and identifiers of neither 13 nor 14 characters are refused.
    std::string fault;
};

class ApiService {
public:
    struct Reply {
        unsigned status = 200;
        std::string contentType;
        std::string body;
    };
    // Where an identifier's story stands now.
    using StageOf = std::function<site_pages::Stage(const std::string& identifier)>;

    ApiService(ApiServiceOptions options, StageOf stageOf);

    static bool serves(std::string_view path) { return path == "/rtm34" || path == "/fc"; }
    Reply answer(std::string_view path, std::string_view contentType, bool hasSoapAction,
                 const std::string& body);

    // Requests answered so far, per method (getOperationHistory, PostalOrderEventsForMail, getTicket,
    // getResponseByTicket), whatever their answer.
    std::uint64_t calls(const std::string& method) const;

private:
    struct Ticket {
        std::chrono::steady_clock::time_point givenAt;
        std::string login;
        std::vector<std::string> barcodes;
    };
    struct Credentials {
        std::string login;
        std::string password;
    };

    Reply single(const std::string& body);
    Reply batch(const std::string& body);
    Reply history(const std::string& barcode);
    Reply payments(const std::string& barcode);
    Reply ticket(const std::vector<std::string>& barcodes, const Credentials& credentials);
    Reply ticketAnswer(const std::string& ticket);
    // Counts a single access request of login against the day's limit; false when it is over.
    bool countAgainstLimit(const std::string& login);
    void count(const std::string& method);

    const ApiServiceOptions options_;
    const StageOf stageOf_;
    mutable std::mutex mutex_; // guards what follows
    std::map<std::string, Ticket> tickets_;
    std::map<std::pair<std::string, std::int64_t>, int> usedToday_; // by login and local day number
    std::map<std::string, std::uint64_t> calls_;
    std::uint64_t given_ = 0;
};
