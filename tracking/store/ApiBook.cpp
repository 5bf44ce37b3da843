#include "store/ApiBook.h"

namespace store {

std::int64_t apiDayOf(UnixSeconds at) {
    constexpr std::int64_t moscowOffset = 3 * 3600;
    constexpr std::int64_t secondsPerDay = 86400;
    const std::int64_t local = at + moscowOffset;
    // Floor division: a time before 1970 falls on the day before, not on day 0.
    return local / secondsPerDay - (local % secondsPerDay < 0 ? 1 : 0);
}

} // namespace store
