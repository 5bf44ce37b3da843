#pragma once

#include "CookieStore.h"
#include "HttpConnection.h"

#include <string>
#include <vector>

#include <boost/url/url.hpp>

// One request as the caller wants it on the wire. Fields go out in the given order. A "Host" field
// gets the host of the URL in use (and its port unless 80) and a "Content-Length" field the body's
// size, both where the caller placed them; a "Cookie" field with the matching stored cookies goes
// last when there are any.
struct HttpRequest {
    bool post = false;     // POST, otherwise GET
    unsigned version = 11; // 10 or 11
    boost::urls::url url;  // absolute http URL
    std::vector<HttpField> fields;
    std::string body;
};

struct HttpOutcome {
    bool ok = false;
    std::u16string errorText; // the status line of an error answer, or the failure's description
    std::string body;         // of a successful final answer
    std::string contentType;  // its Content-Type field, empty when there is none
};

// Sends requests over one connection and one cookie store: connection reuse and keep-alive, cookies
// in and out, interim answers skipped and redirects followed.
class HttpSession {
public:
    static constexpr int maxRedirectsFollowed = 14;

    HttpSession(HttpConnection& connection, CookieStore& cookies);

    // A form post always goes over a new connection; a get reuses one the previous answer kept open.
    HttpOutcome perform(HttpRequest request);

private:
    HttpOutcome exchange(const HttpRequest& request, HttpAnswer& answer);

    HttpConnection& connection_;
    CookieStore& cookies_;
};
