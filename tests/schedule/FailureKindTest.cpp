// Which failed searches the list tries again soon: those the site or the network failed.

#include "schedule/FailureKind.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The text after the first colon decides, since both prefixes occur with outages and without. A
// 5xx status is an outage and a 4xx one is not, and the code has to stand in the status's place:
// 404 followed by the words 5xx page stays false.
TEST(FailureKind, TheSitesAndTheNetworksFailuresAreOutagesTheOthersAreNot) {
    struct Case {
        std::u16string reason;
        bool outage;
    };
    // A status cut short, as in HTTP/1.1 5, and an empty reason are not outages either.
    for (const Case& c : {
             Case{u"Ошибка автаризации: Connection refused", true},
             Case{u"Ошибка автаризации: Connection reset by peer", true},
             Case{u"Не известная ощибка: End of stream", true},
             Case{u"Ошибка автаризации: No connection to the site within 15 s", true},
             Case{u"Не известная ощибка: The site did not respond for 30 s", true},
             Case{u"Ошибка автаризации: The site's certificate has expired", true},
             Case{u"Ошибка автаризации: The site did not complete the TLS handshake in time", true},
             Case{u"Ошибка автаризации: HTTP/1.1 503 Service Unavailable", true},
             Case{u"Не известная ощибка: HTTP/1.0 500 Internal Server Error", true},
             Case{u"Ошибка автаризации: HTTP/1.1 403 Forbidden", false},
             Case{u"Ошибка автаризации: HTTP/1.1 404 5xx page", false},
             Case{u"Ошибка автаризации: Не заданы настройки сайта", false},
             Case{u"Ошибка автаризации: неверный логин или пароль", false},
             Case{u"Не известная ощибка: HTTP/1.1 5", false},
             Case{u"", false},
         }) {
        // Each UTF-16 unit is narrowed to one char for the message, so the ASCII part of a reason
        // is what stays readable.
        EXPECT_EQ(schedule::isOutage(c.reason), c.outage) << std::string(c.reason.begin(), c.reason.end());
    }
}

} // namespace
