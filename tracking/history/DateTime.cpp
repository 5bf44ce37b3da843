#include "history/DateTime.h"

#include <array>
#include <cstddef>

namespace history {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Days since 01.01.1970 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

// The reverse of daysFromCivil (H. Hinnant's civil_from_days).
DateTime civilFromDays(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    DateTime civil;
    civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    civil.year = static_cast<int>(yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0));
    return civil;
}

// The value of count decimal digits at text[at...], or -1 when one of them is not a digit.
int digitsAt(std::u16string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return -1;
        }
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

void appendTwoDigits(std::u16string& out, int value) {
    out.push_back(static_cast<char16_t>(u'0' + value / 10 % 10));
    out.push_back(static_cast<char16_t>(u'0' + value % 10));
}

} // namespace

std::int64_t DateTime::wallSeconds() const {
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

DateTime DateTime::fromWallSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    DateTime when = civilFromDays(days);
    when.hour = static_cast<int>(rest / 3600);
    when.minute = static_cast<int>(rest / 60 % 60);
    when.second = static_cast<int>(rest % 60);
    return when;
}

std::optional<DateTime> parseDateTime(std::u16string_view text) {
    // dd.MM.yyyy is 10 units, then " HH:mm" 6 more, then ":ss" 3 more.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) {
        return std::nullopt;
    }
    if (text[2] != u'.' || text[5] != u'.') {
        return std::nullopt;
    }
    DateTime when;
    when.day = digitsAt(text, 0, 2);
    when.month = digitsAt(text, 3, 2);
    when.year = digitsAt(text, 6, 4);
    if (when.day < 1 || when.month < 1 || when.month > 12 || when.year < 1 ||
        when.day > daysInMonth(when.year, when.month)) {
        return std::nullopt;
    }
    if (text.size() >= 16) {
        if (text[10] != u' ' || text[13] != u':') {
            return std::nullopt;
        }
        when.hour = digitsAt(text, 11, 2);
        when.minute = digitsAt(text, 14, 2);
        if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59) {
            return std::nullopt;
        }
    }
    if (text.size() == 19) {
        if (text[16] != u':') {
            return std::nullopt;
        }
        when.second = digitsAt(text, 17, 2);
        if (when.second < 0 || when.second > 59) {
            return std::nullopt;
        }
    }
    return when;
}

std::u16string formatDateTime(const DateTime& when) {
    std::u16string out;
    out.reserve(19);
    appendTwoDigits(out, when.day);
    out.push_back(u'.');
    appendTwoDigits(out, when.month);
    out.push_back(u'.');
    appendTwoDigits(out, when.year / 100);
    appendTwoDigits(out, when.year);
    out.push_back(u' ');
    appendTwoDigits(out, when.hour);
    out.push_back(u':');
    appendTwoDigits(out, when.minute);
    out.push_back(u':');
    appendTwoDigits(out, when.second);
    return out;
}

} // namespace history
