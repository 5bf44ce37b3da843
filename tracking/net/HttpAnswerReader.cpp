#include "net/HttpAnswerReader.h"

#include <algorithm>
#include <limits>

#include "text/AsciiText.h"

namespace {

using ascii::asciiLower;
using ascii::isBlank;
using ascii::isDigit;
using ascii::trimBlanks;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Calls onItem for every comma-separated, blank-trimmed item of a field value (empty items skipped).
template <class OnItem> void forEachListItem(std::string_view value, OnItem onItem) {
    while (true) {
        const auto comma = value.find(',');
        const auto item = trimBlanks(value.substr(0, comma));
        if (!item.empty())
            onItem(item);
        if (comma == std::string_view::npos)
            return;
        value.remove_prefix(comma + 1);
    }
}

// A decimal number of digits only; nullopt on anything else or on overflow.
std::optional<std::uint64_t> parseDecimal(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (!isDigit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    const char lower = asciiLower(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

} // namespace

std::optional<std::string_view> HttpAnswer::field(std::string_view name) const {
    for (const auto& f : fields)
        if (equalsIgnoreCase(f.name, name))
            return std::string_view(f.value);
    return std::nullopt;
}

bool HttpAnswer::fieldHasToken(std::string_view name, std::string_view token) const {
    bool found = false;
    for (const auto& f : fields)
        if (equalsIgnoreCase(f.name, name))
            forEachListItem(f.value,
                            [&](std::string_view item) { found = found || equalsIgnoreCase(item, token); });
    return found;
}

HttpAnswerReader::HttpAnswerReader() : HttpAnswerReader(Limits{}) {}

HttpAnswerReader::HttpAnswerReader(Limits limits) : limits_(limits) {}

std::size_t HttpAnswerReader::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (progress_ == Progress::NeedMore && used < bytes.size()) {
        const auto rest = bytes.substr(used);
        switch (phase_) {
        case Phase::StatusLine:
            if (takeLine(rest, used)) {
                if (!line_.empty()) // empty lines before the status line are tolerated
                    onStatusLine();
            }
            break;
        case Phase::Header:
            if (takeLine(rest, used)) {
                if (line_.empty())
                    onHeaderEnd();
                else
                    onHeaderLine();
            }
            break;
        case Phase::Body: {
            auto take = rest.size();
            if (bodyMode_ == BodyMode::Length)
                take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, take));
            const auto took = takeBody(rest.substr(0, take));
            used += took;
            if (bodyMode_ == BodyMode::Length && progress_ == Progress::NeedMore) {
                remaining_ -= took;
                if (remaining_ == 0)
                    complete();
            }
            break;
        }
        case Phase::ChunkSize:
            if (takeLine(rest, used))
                onChunkSizeLine();
            break;
        case Phase::ChunkData: {
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
            const auto took = takeBody(rest.substr(0, take));
            used += took;
            remaining_ -= took;
            if (remaining_ == 0 && progress_ == Progress::NeedMore)
                phase_ = Phase::ChunkDataEnd;
            break;
        }
        case Phase::ChunkDataEnd:
            if (takeLine(rest, used)) {
                if (line_.empty())
                    phase_ = Phase::ChunkSize;
                else
                    fail("Invalid chunked body: chunk data longer than its size");
            }
            break;
        case Phase::Trailer:
            if (takeLine(rest, used) && line_.empty())
                complete(); // trailer fields are read and dropped
            break;
        case Phase::Done:
            return used;
        }
    }
    return used;
}

void HttpAnswerReader::close() {
    if (progress_ != Progress::NeedMore)
        return;
    switch (phase_) {
    case Phase::StatusLine:
    case Phase::Header:
        fail("Connection closed before the end of the answer header");
        return;
    case Phase::Body:
        answer_.bodyCutShort = bodyMode_ == BodyMode::Length;
        break;
    case Phase::Trailer:
        break;
    default:
        answer_.bodyCutShort = true;
        break;
    }
    answer_.bodyEndedByClose = true;
    complete();
}

bool HttpAnswerReader::takeLine(std::string_view bytes, std::size_t& used) {
    if (lineComplete_) {
        line_.clear();
        lineComplete_ = false;
    }
    const bool inHeader = phase_ == Phase::StatusLine || phase_ == Phase::Header || phase_ == Phase::Trailer;
    const std::size_t budget = inHeader
                                   ? limits_.maxHeaderBytes - std::min(headerBytes_, limits_.maxHeaderBytes)
                                   : limits_.maxHeaderBytes;
    const auto end = bytes.find('\n');
    const auto take = end == std::string_view::npos ? bytes.size() : end + 1;
    if (line_.size() + take > budget) {
        fail(inHeader ? "Answer header too large" : "Invalid chunked body: chunk size line too long");
        return false;
    }
    line_.append(bytes.substr(0, take));
    used += take;
    if (end == std::string_view::npos)
        return false;
    if (inHeader)
        headerBytes_ += line_.size();
    line_.pop_back(); // LF
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    lineComplete_ = true;
    return true;
}

void HttpAnswerReader::onStatusLine() {
    // HTTP/<digit>.<digit> <three-digit code>[ <reason phrase>]
    const std::string_view line = line_;
    const bool wellFormed = line.size() >= 12 && line.substr(0, 5) == "HTTP/" && isDigit(line[5]) &&
                            line[6] == '.' && isDigit(line[7]) && line[8] == ' ' && isDigit(line[9]) &&
                            isDigit(line[10]) && isDigit(line[11]) && line[9] != '0' &&
                            (line.size() == 12 || isBlank(line[12]));
    if (!wellFormed) {
        fail("Invalid answer status line");
        return;
    }
    answer_.statusLine = line_;
    answer_.versionMajor = static_cast<unsigned>(line[5] - '0');
    answer_.versionMinor = static_cast<unsigned>(line[7] - '0');
    answer_.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    phase_ = Phase::Header;
}

void HttpAnswerReader::onHeaderLine() {
    const std::string_view line = line_;
    if (isBlank(line.front())) {
        // A folded continuation of the previous field.
        if (!answer_.fields.empty()) {
            auto& value = answer_.fields.back().value;
            const auto more = trimBlanks(line);
            if (!more.empty()) {
                if (!value.empty())
                    value += ' ';
                value.append(more);
            }
        }
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return; // not a field; ignored like browsers do
    const auto name = trimBlanks(line.substr(0, colon));
    if (name.empty())
        return;
    answer_.fields.push_back({std::string(name), std::string(trimBlanks(line.substr(colon + 1)))});
}

void HttpAnswerReader::onHeaderEnd() {
    const int status = answer_.status;
    if (status / 100 == 1 || status == 204 || status == 304) {
        complete();
        return;
    }
    bool hasTransferEncoding = false;
    std::string_view lastCoding;
    for (const auto& f : answer_.fields)
        if (equalsIgnoreCase(f.name, "Transfer-Encoding")) {
            hasTransferEncoding = true;
            forEachListItem(f.value, [&](std::string_view item) { lastCoding = item; });
        }
    if (hasTransferEncoding) {
        if (equalsIgnoreCase(lastCoding, "chunked")) {
            bodyMode_ = BodyMode::Chunked;
            phase_ = Phase::ChunkSize;
        } else {
            bodyMode_ = BodyMode::UntilClose;
            phase_ = Phase::Body;
        }
        return;
    }
    std::optional<std::uint64_t> length;
    bool invalidLength = false;
    for (const auto& f : answer_.fields)
        if (equalsIgnoreCase(f.name, "Content-Length")) {
            if (trimBlanks(f.value).empty())
                invalidLength = true;
            forEachListItem(f.value, [&](std::string_view item) {
                const auto value = parseDecimal(item);
                if (!value || (length && *length != *value))
                    invalidLength = true;
                else
                    length = value;
            });
        }
    if (invalidLength) {
        fail("Invalid Content-Length in the answer");
        return;
    }
    if (!length) {
        bodyMode_ = BodyMode::UntilClose;
        phase_ = Phase::Body;
        return;
    }
    if (*length > limits_.maxBodyBytes) {
        bodyTooLarge();
        return;
    }
    bodyMode_ = BodyMode::Length;
    remaining_ = *length;
    answer_.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 1 << 20)));
    phase_ = Phase::Body;
    if (remaining_ == 0)
        complete();
}

void HttpAnswerReader::onChunkSizeLine() {
    // <hex digits>[ blanks][;extensions]
    const auto line = trimBlanks(line_);
    std::uint64_t size = 0;
    std::size_t digits = 0;
    while (digits < line.size() && hexValue(line[digits]) >= 0) {
        size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
        if (++digits > 15)
            break; // more than any body we accept; caught by the size check below
    }
    const auto rest = trimBlanks(line.substr(digits));
    if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
        fail("Invalid chunked body: bad chunk size");
        return;
    }
    if (digits > 15 || size > limits_.maxBodyBytes - answer_.body.size()) {
        bodyTooLarge();
        return;
    }
    if (size == 0) {
        phase_ = Phase::Trailer;
        headerBytes_ = 0;
        return;
    }
    remaining_ = size;
    phase_ = Phase::ChunkData;
}

std::size_t HttpAnswerReader::takeBody(std::string_view bytes) {
    const auto room = limits_.maxBodyBytes - answer_.body.size();
    if (bytes.size() > room) {
        // Used up to the limit and no further, whatever the pieces: the bytes past it are the unread
        // rest of the body, not the start of another answer.
        bodyTooLarge();
        return room;
    }
    answer_.body.append(bytes);
    return bytes.size();
}

void HttpAnswerReader::bodyTooLarge() {
    if (answer_.status / 100 == 2) {
        fail("Answer body too large");
        return;
    }
    answer_.body.clear();
    answer_.bodyDropped = true;
    complete();
}

void HttpAnswerReader::complete() {
    phase_ = Phase::Done;
    progress_ = Progress::Complete;
}

void HttpAnswerReader::fail(std::string message) {
    if (progress_ != Progress::NeedMore)
        return;
    error_ = std::move(message);
    progress_ = Progress::Failed;
}
