#include "list/KeptList.h"

#include <cstdint>
#include <fstream>
#include <unordered_set>

#include "files/AtomicFile.h"
#include "text/TextRules.h"
#include "text/Utf8Check.h"

namespace {

// Far beyond any day's list (a million identifiers); a larger file is no list of ours.
constexpr std::uintmax_t MaxFileSize = 32u * 1024 * 1024;

bool canBeKept(std::u16string_view identifier) {
    constexpr std::u16string_view LineBreaksAndNul(u"\r\n\0", 3);
    return identifier.find_first_of(LineBreaksAndNul) == std::u16string_view::npos;
}

bool isIdentifierLine(std::u16string_view line) {
    const std::size_t length = text::trim(line).size();
    return length == 13 || length == 14;
}

} // namespace

KeptList readKeptList(const std::filesystem::path& file) noexcept {
    KeptList unreadable;
    unreadable.unreadable = true;
    try {
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            return {};
        }
        if (error || status.type() != std::filesystem::file_type::regular) {
            return unreadable;
        }
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error || size > MaxFileSize) {
            return unreadable;
        }
        std::ifstream stream(file, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (!stream || !stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
            stream.peek() != std::char_traits<char>::eof()) {
            return unreadable; // unreadable, or changed while being read
        }
        if (!isWellFormedUtf8(bytes) || bytes.find('\0') != std::string::npos) {
            return unreadable;
        }
        KeptList list;
        std::unordered_set<std::u16string> seen;
        const std::u16string content = text::fromUtf8(bytes);
        std::size_t at = 0;
        while (at < content.size()) {
            std::size_t end = content.find(u'\n', at);
            if (end == std::u16string::npos) {
                end = content.size();
            }
            std::u16string_view line = std::u16string_view(content).substr(at, end - at);
            at = end + 1;
            if (line.ends_with(u'\r')) {
                line.remove_suffix(1);
            }
            if (text::trim(line).empty()) {
                continue;
            }
            if (!isIdentifierLine(line) || line.find(u'\r') != std::u16string_view::npos) {
                return unreadable;
            }
            if (seen.insert(text::trim(line)).second) {
                list.identifiers.emplace_back(line);
            }
        }
        return list;
    } catch (...) {
        return unreadable;
    }
}

std::string keptListBytes(const std::vector<std::u16string>& identifiers) {
    std::string bytes;
    for (const auto& identifier : identifiers) {
        if (canBeKept(identifier)) {
            bytes += text::toUtf8(identifier);
            bytes += '\n';
        }
    }
    return bytes;
}

std::error_code writeKeptList(const std::filesystem::path& file,
                              const std::vector<std::u16string>& identifiers) noexcept {
    try {
        using std::filesystem::perms;
        return replaceFileAtomically(file, keptListBytes(identifiers), perms::owner_read | perms::owner_write,
                                     true);
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}
