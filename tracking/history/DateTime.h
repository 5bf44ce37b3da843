#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace history {

// A wall-clock date and time as the site writes it: the local time of the place of an operation, with no
// time zone. Compared field by field, so earlier is less.
struct DateTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;

    // Seconds since 01.01.1970 00:00 of the same clock: differences between two values are exact.
    std::int64_t wallSeconds() const;
    static DateTime fromWallSeconds(std::int64_t seconds);
};

// "dd.MM.yyyy", "dd.MM.yyyy HH:mm" or "dd.MM.yyyy HH:mm:ss", the whole text, with a date that exists in
// the calendar (29.02 only in leap years); nullopt for anything else.
std::optional<DateTime> parseDateTime(std::u16string_view text);

// "dd.MM.yyyy HH:mm:ss".
std::u16string formatDateTime(const DateTime& when);

} // namespace history
