#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ApiService.h"

// A loopback HTTP (or HTTPS) server that behaves like the tracking site for business clients: login form,
// search form, cash-on-delivery details. Runs on its own threads from construction to destruction. Any
// non-empty login and password open a session; searches and details need the session cookie.
struct SimulatorOptions {
    std::uint16_t port = 0;               // 0: any free port
    std::chrono::milliseconds latency{0}; // added before every answer
    int threads = 1;                      // io threads
    // Scripted fault for answers to one path (empty: every path): see SiteSimulator.cpp for the kinds.
    // "", "status:<code>", "redirects:<n>", "gzip", "chunked", "close", "silence", and the hostile
    // "trickle:<ms>", "interim", "cookies:<n>", "linebreaks:<n>", "bigheader:<n>", "redirectloop"
    std::string fault;
    std::string faultPath; // e.g. "/servlet/track_post_item"
    // TLS: "" serves plain HTTP; "on" serves the pages over TLS with a certificate for 127.0.0.1 and
    // localhost from a certificate authority made at start; "wrong-name" with a certificate for another
    // name; "expired" with one whose validity has ended.
    std::string tls;
    // With TLS: a second port, for plain HTTP, that redirects every request to the same target over TLS.
    bool plainRedirect = false;
    std::uint16_t plainPort = 0; // 0: any free port
    // With TLS: the authority's certificate (PEM) is written to this file at start, for CAFile.
    std::string caFile;
    // Above 0: items move. Each item's history grows by one operation per interval since the simulator
    // first saw its identifier, up to an end that its last digit decides (site_pages::endingOf). At 0
    // every item shows the same finished history.
    std::chrono::milliseconds progress{0};
    // With progress: a file that keeps when each identifier was first seen, read at start and replaced
    // at each new one, so that items go on where they stood after a restart. Empty: kept in memory only.
    std::string stateFile;
    // Also serve the operator's tracking API at /rtm34 (single access) and /fc (batch access), with the
    // same stories as the pages (moving with progress); see ApiService.h.
    bool api = false;
    ApiServiceOptions apiOptions;
};

class SiteSimulator {
public:
    explicit SiteSimulator(SimulatorOptions options = {});
    ~SiteSimulator(); // stops serving and joins its threads
    SiteSimulator(const SiteSimulator&) = delete;
    SiteSimulator& operator=(const SiteSimulator&) = delete;

    std::uint16_t port() const;
    // As the site host setting takes it: "127.0.0.1:<port>", with "https://" in front over TLS.
    std::string host() const;
    // The plain-HTTP port that redirects to TLS, and its host setting; 0 and empty without one.
    std::uint16_t plainPort() const;
    std::string plainHost() const;
    // The PEM certificate of the authority behind the TLS certificate; empty without TLS.
    std::string authorityPem() const;

    // Search answers for this identifier (as searched, upper case) wait until it is released.
    void hold(const std::string& identifier);
    void release(const std::string& identifier);
    void releaseAll();

    // Search requests currently waiting on a hold.
    std::size_t heldSearches() const;

    // API requests answered so far, per method ("getOperationHistory", "PostalOrderEventsForMail",
    // "getTicket", "getResponseByTicket"); 0 without --api.
    std::uint64_t apiCalls(const std::string& method) const;

    // Bytes of the requests read and of the answers sent so far, over every connection.
    std::uint64_t bytesReceived() const;
    std::uint64_t bytesSent() const;

    // Requests answered so far, per kind.
    std::uint64_t logins() const;
    std::uint64_t searches() const;
    // Searches of one identifier (as searched) that were answered with its page.
    std::uint64_t searchesOf(const std::string& identifier) const;
    std::uint64_t details() const;
    // Requests for one path (without its query) so far, of any method, and those of them that carried
    // a Cookie field.
    std::uint64_t requests(const std::string& path) const;
    std::uint64_t requestsWithCookie(const std::string& path) const;
    // The login and the password that the latest login form carried, decoded.
    std::pair<std::string, std::string> lastLogin() const;

    // Whether an identifier's page carries a cash-on-delivery line (a fixed rule, documented in the source).
    static bool hasCashOnDelivery(const std::string& identifier);

    // Raises this process's soft limit of open files to its hard limit, for loads of many connections.
    static void raiseOpenFileLimit();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
