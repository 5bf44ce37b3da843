#pragma once

#include "net/HttpConnection.h"
#include "web/CookieStore.h"

#include <string>
#include <vector>

#include <boost/url/url.hpp>

// One request as the caller wants it on the wire. Fields go out in the given order. A "Host" field
// gets the host of the URL in use (and its port unless the scheme's default) and a "Content-Length" field the
// body's size, both where the caller placed them; a "Cookie" field with the matching stored cookies goes last
// when there are any.
struct HttpRequest {
    bool post = false;     // POST, otherwise GET
    unsigned version = 11; // 10 or 11
    boost::urls::url url;  // absolute http or https URL
    // The request holds the password: a redirect must not take it from https to plain http.
    bool carriesPassword = false;
    std::vector<HttpField> fields;
    std::string body;
    // Above 0: the most the answer's body may hold, for an answer known to be larger than a page (the
    // API's answer to a ticket of thousands of items); 0: the answer reader's own limit.
    std::size_t maxAnswerBodyBytes = 0;
};

struct HttpOutcome {
    bool ok = false;
    std::u16string errorText; // the status line of an error answer, or the failure's description
    int status = 0;           // of the final answer; 0 when none came
    std::string body;         // of the final answer, an error answer's too (a SOAP fault comes with 500)
    std::string contentType;  // its Content-Type field, empty when there is none
};

// Sends requests over one connection and one cookie store: connection reuse and keep-alive, cookies
// in and out (Secure ones over https only), interim answers skipped and redirects followed, from http
// to https too, but not from https back to http with the password or a Secure cookie. A request with
// its redirects runs under the connection's request limit.
class HttpSession {
public:
    static constexpr int maxRedirectsFollowed = 14;
    // Interim (1xx) answers read before the final answer of one request; more fail the request.
    static constexpr int maxInterimAnswers = 16;

    HttpSession(HttpConnection& connection, CookieStore& cookies);

    // A form post always goes over a new connection; a get reuses one the previous answer kept open.
    HttpOutcome perform(HttpRequest request);

private:
    HttpOutcome exchange(const HttpRequest& request, HttpAnswer& answer);

    HttpConnection& connection_;
    CookieStore& cookies_;
    bool sentSecureCookie_ = false; // by the latest exchange
};
