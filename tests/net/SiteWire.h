#pragma once

// What the site client puts on the wire and what a scripted site answers, shared by the client tests.

#include <string>
#include <string_view>

#include "text/TextRules.h"

namespace site_wire {

inline constexpr auto loginBody = "action=login&login=abcd&password=Ab3dEf7H&submit=OK";

// The fields every request carries after Host, up to the Referer.
inline constexpr auto commonFields =
    "Accept: text/html, application/xml;q=0.9, application/xhtml+xml, image/png, image/webp, image/jpeg, "
    "image/gif, image/x-xbitmap, */*;q=0.1\r\n"
    "Accept-Encoding: gzip, deflate, identity\r\n"
    "Accept-Language: ru-RU,ru;q=0.9,en;q=0.8\r\n";
inline constexpr auto userAgent = "User-Agent: Opera/9.80 (Windows NT 5.1) Presto/2.12.388 Version/12.16\r\n";

// The port is the only variable part of the requests: {HOST} stands for "127.0.0.1:<port>".
inline std::string withHost(std::string text, const std::string& host) {
    for (auto at = text.find("{HOST}"); at != std::string::npos; at = text.find("{HOST}", at))
        text.replace(at, 6, host);
    return text;
}

inline std::string answer(std::string_view statusLine, std::string_view fields, std::string_view body) {
    return std::string(statusLine) + "\r\n" + std::string(fields) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline std::string okPage(std::string_view body, std::string_view fields = "") {
    return answer("HTTP/1.1 200 OK", std::string(fields) + "Content-Type: text/html; charset=utf-8\r\n",
                  body);
}

inline std::string keptAlivePage(std::string_view body) {
    return okPage(body, "Connection: keep-alive\r\n");
}

inline std::string redirect(int status, std::string_view location, std::string_view fields = "") {
    return answer("HTTP/1.1 " + std::to_string(status) + " Moved",
                  "Location: " + std::string(location) + "\r\n" + std::string(fields), "");
}

inline std::string utf8(const std::u16string& text) {
    return text::toUtf8(text);
}

} // namespace site_wire
