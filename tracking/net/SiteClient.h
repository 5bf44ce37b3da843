#pragma once

#include "page/CodDetailsSource.h"
#include "page/RequestResult.h"

#include <chrono>
#include <memory>
#include <string>

// Time limits of one client. A silent site fails the request instead of keeping a job for ever, and
// one that trickles or keeps sending interim answers runs into the limit of the whole request.
struct SiteClientLimits {
    static constexpr std::chrono::milliseconds defaultRequest{120'000};

    std::chrono::milliseconds connect{15'000};         // resolving and connecting
    std::chrono::milliseconds progress{30'000};        // waiting for any progress on sending or answering
    std::chrono::milliseconds handshake{15'000};       // the TLS handshake with an https site
    std::chrono::milliseconds request{defaultRequest}; // one request with its redirects, from start to end
};

struct SearchResult {
    enum class Failed { None, Login, Search };
    Failed failed = Failed::None;
    std::u16string text; // the last search answer's text, or the failed request's error text
};

// The client of one job: logs in, searches (a second attempt when the site still asks for
// authorisation) and fetches the cash-on-delivery details, keeping its own connection and cookies.
// Made and used on one thread only, whose I/O context it runs on.
class TSiteClient : public CodDetailsSource {
public:
    // host is the Host setting ("https://" in front for TLS); caFile names further trusted authorities
    // for TLS (the CAFile setting), empty for the system's only.
    TSiteClient(std::u16string host, std::u16string login, std::u16string password, std::u16string barcode,
                SiteClientLimits limits = {}, std::u16string caFile = {});
    ~TSiteClient() override;
    TSiteClient(const TSiteClient&) = delete;
    TSiteClient& operator=(const TSiteClient&) = delete;

    SearchResult LoginAndSearch();
    RequestResult GetCodDetails() override;
    void Disconnect() noexcept;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
