#include "store/DamagedFile.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

namespace store {
namespace {

// The calendar date of now on this computer's clock, as the user reads it: "2026-12-16".
std::string localDate(UnixSeconds now) {
    const auto seconds = static_cast<std::time_t>(now);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    std::array<char, 32> date{};
    std::snprintf(date.data(), date.size(), "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    return date.data();
}

constexpr const char* kJournals[] = {"-wal", "-shm", "-journal"};

bool taken(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

} // namespace

std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix) {
    std::filesystem::path beside = file;
    beside += suffix;
    return beside;
}

std::filesystem::path moveDamagedAside(const std::filesystem::path& file, UnixSeconds now,
                                       std::error_code& error) {
    const std::string stem = ".damaged-" + localDate(now);
    std::filesystem::path target;
    for (int attempt = 1;; ++attempt) {
        target = besideFile(file, attempt == 1 ? stem : stem + '-' + std::to_string(attempt));
        bool free = !taken(target);
        for (const char* journal : kJournals) {
            free = free && !taken(besideFile(target, journal));
        }
        if (free) {
            break;
        }
    }

    std::filesystem::rename(file, target, error);
    if (error) {
        return {};
    }
    // A journal left beside the new file would be read into it: it goes with the damaged one, or the
    // damaged one comes back.
    for (const char* suffix : kJournals) {
        const std::filesystem::path from = besideFile(file, suffix);
        if (!taken(from)) {
            continue;
        }
        std::filesystem::rename(from, besideFile(target, suffix), error);
        if (error) {
            std::error_code ignored;
            for (const char* moved : kJournals) {
                std::filesystem::rename(besideFile(target, moved), besideFile(file, moved), ignored);
            }
            std::filesystem::rename(target, file, ignored);
            return {};
        }
    }
    return target;
}

} // namespace store
