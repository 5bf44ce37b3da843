#include "store/DeskJournal.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/DateTime.h"
#include "text/TextRules.h"

namespace store {
namespace {

constexpr std::string_view kKinds[] = {"add", "remove", "note", "record"};
// A line's end: a tab, this mark and eight hexadecimal digits.
constexpr std::string_view kChecksumMark = "\t#";
constexpr std::size_t kChecksumDigits = 8;
// The fields of a record before its operations, and those of each operation.
constexpr std::size_t kRecordFields = 7;
constexpr std::size_t kOperationFields = 5;

// FNV-1a: enough to tell a line the disk garbled from a whole one.
std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

[[noreturn]] void fail(const std::filesystem::path& file, const char* doing) {
    throw StoreFailure(std::string(doing) + " " + file.string() + ": " + std::strerror(errno));
}

void addField(std::string& line, std::string_view field) {
    line += '\t';
    for (const char c : field) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

void addField(std::string& line, std::u16string_view field) {
    addField(line, std::string_view(text::toUtf8(field)));
}

void addNumber(std::string& line, std::int64_t number) {
    addField(line, std::string_view(std::to_string(number)));
}

// The fields of a line without its checksum, unescaped; nullopt for a stray escape.
std::optional<std::vector<std::string>> fieldsOf(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c != '\\') {
            fields.back() += c;
        } else if (++at == line.size()) {
            return std::nullopt;
        } else if (line[at] == '\\') {
            fields.back() += '\\';
        } else if (line[at] == 't') {
            fields.back() += '\t';
        } else if (line[at] == 'n') {
            fields.back() += '\n';
        } else if (line[at] == 'r') {
            fields.back() += '\r';
        } else {
            return std::nullopt;
        }
    }
    return fields;
}

std::optional<std::int64_t> numberOf(std::string_view field) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> flagOf(std::string_view field) {
    if (field == "1" || field == "0") {
        return field == "1";
    }
    return std::nullopt;
}

// The outcome that a record's fields (after the time and the kind) hold.
std::optional<SearchOutcome> outcomeOf(const std::vector<std::string>& fields, std::size_t first) {
    if (fields.size() < first + kRecordFields ||
        (fields.size() - first - kRecordFields) % kOperationFields != 0) {
        return std::nullopt;
    }
    SearchOutcome outcome;
    outcome.identifier = text::fromUtf8(fields[first]);
    const std::optional<std::int64_t> endedAt = numberOf(fields[first + 1]);
    const std::optional<bool> succeeded = flagOf(fields[first + 2]);
    const std::optional<bool> truncated = flagOf(fields[first + 6]);
    if (!endedAt || !succeeded || !truncated) {
        return std::nullopt;
    }
    outcome.endedAt = *endedAt;
    outcome.succeeded = *succeeded;
    outcome.failureReason = text::fromUtf8(fields[first + 3]);
    // The amount's number is read again from its text, as the search read it.
    outcome.cod = history::codStateOf(text::fromUtf8(fields[first + 4]), text::fromUtf8(fields[first + 5]));
    outcome.history.truncated = *truncated;
    for (std::size_t at = first + kRecordFields; at < fields.size(); at += kOperationFields) {
        history::Operation operation;
        if (!fields[at].empty()) {
            operation.when = history::parseDateTime(text::fromUtf8(fields[at]));
            if (!operation.when) {
                return std::nullopt;
            }
        }
        operation.operation = text::fromUtf8(fields[at + 1]);
        operation.attribute = text::fromUtf8(fields[at + 2]);
        operation.index = text::fromUtf8(fields[at + 3]);
        operation.place = text::fromUtf8(fields[at + 4]);
        outcome.history.operations.push_back(std::move(operation));
    }
    return outcome;
}

constexpr std::string_view kDatabaseKind = "for";

std::string withChecksum(std::string line) {
    const std::uint32_t sum = checksum(line);
    line += kChecksumMark;
    for (std::size_t digit = kChecksumDigits; digit-- > 0;) {
        line += "0123456789abcdef"[(sum >> (4 * digit)) & 0xf];
    }
    return line;
}

// The fields of a line whose checksum holds.
std::optional<std::vector<std::string>> checkedFields(std::string_view line) {
    const std::size_t mark = line.rfind(kChecksumMark);
    if (mark == std::string_view::npos || line.size() - mark - kChecksumMark.size() != kChecksumDigits) {
        return std::nullopt;
    }
    const std::string_view digits = line.substr(mark + kChecksumMark.size());
    std::uint32_t expected = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected, 16);
    if (error != std::errc() || end != digits.data() + digits.size() ||
        checksum(line.substr(0, mark)) != expected) {
        return std::nullopt;
    }
    return fieldsOf(line.substr(0, mark));
}

std::string databaseLine(std::string_view database) {
    std::string line = "0";
    addField(line, kDatabaseKind);
    addField(line, database);
    return withChecksum(std::move(line));
}

// The database that a journal's first line names; nullopt when the line is a change.
std::optional<std::string> databaseOf(std::string_view line) {
    const std::optional<std::vector<std::string>> fields = checkedFields(line);
    if (!fields || fields->size() != 3 || (*fields)[1] != kDatabaseKind) {
        return std::nullopt;
    }
    return (*fields)[2];
}

} // namespace

std::string journalLine(const DeskChange& change) {
    std::string line = std::to_string(change.at);
    addField(line, kKinds[static_cast<std::size_t>(change.kind)]);
    switch (change.kind) {
    case DeskChange::Kind::add:
    case DeskChange::Kind::remove:
        for (const std::u16string& identifier : change.identifiers) {
            addField(line, identifier);
        }
        break;
    case DeskChange::Kind::note:
        addField(line, change.identifiers.empty() ? std::u16string_view() : change.identifiers.front());
        addField(line, change.note);
        break;
    case DeskChange::Kind::record: {
        const SearchOutcome& outcome = change.outcome;
        addField(line, outcome.identifier);
        addNumber(line, outcome.endedAt);
        addNumber(line, outcome.succeeded ? 1 : 0);
        addField(line, outcome.failureReason);
        addField(line, outcome.cod.amount);
        addField(line, outcome.cod.state);
        addNumber(line, outcome.history.truncated ? 1 : 0);
        for (const history::Operation& operation : outcome.history.operations) {
            addField(line, operation.when ? history::formatDateTime(*operation.when) : std::u16string());
            addField(line, operation.operation);
            addField(line, operation.attribute);
            addField(line, operation.index);
            addField(line, operation.place);
        }
        break;
    }
    }
    return withChecksum(std::move(line));
}

std::optional<DeskChange> readJournalLine(std::string_view line) {
    const std::optional<std::vector<std::string>> fields = checkedFields(line);
    if (!fields || fields->size() < 2) {
        return std::nullopt;
    }
    DeskChange change;
    const std::optional<std::int64_t> at = numberOf((*fields)[0]);
    std::size_t kind = 0;
    while (kind < std::size(kKinds) && kKinds[kind] != (*fields)[1]) {
        ++kind;
    }
    if (!at || kind == std::size(kKinds)) {
        return std::nullopt;
    }
    change.at = *at;
    change.kind = static_cast<DeskChange::Kind>(kind);
    switch (change.kind) {
    case DeskChange::Kind::add:
    case DeskChange::Kind::remove:
        for (std::size_t field = 2; field < fields->size(); ++field) {
            change.identifiers.push_back(text::fromUtf8((*fields)[field]));
        }
        break;
    case DeskChange::Kind::note:
        if (fields->size() != 4) {
            return std::nullopt;
        }
        change.identifiers.push_back(text::fromUtf8((*fields)[2]));
        change.note = text::fromUtf8((*fields)[3]);
        break;
    case DeskChange::Kind::record: {
        std::optional<SearchOutcome> outcome = outcomeOf(*fields, 2);
        if (!outcome) {
            return std::nullopt;
        }
        change.outcome = std::move(*outcome);
        break;
    }
    }
    return change;
}

DeskJournal::DeskJournal(std::filesystem::path file, std::string database)
    : file_(std::move(file)), database_(std::move(database)) {
    Read();
    if (setAside_.empty()) {
        return;
    }
    ::close(descriptor_);
    kept_.clear();
    unreadable_ = 0;
    Read();
}

void DeskJournal::Read() {
    // The user's notes are in it: the user's alone, as the settings file is.
    descriptor_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor_ < 0) {
        fail(file_, "cannot open the journal");
    }
    std::string bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(descriptor_, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(descriptor_);
            fail(file_, "cannot read the journal");
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    std::size_t start = 0;
    const std::size_t first = bytes.find('\n');
    if (first != std::string::npos) {
        if (const std::optional<std::string> named = databaseOf(std::string_view(bytes).substr(0, first))) {
            if (!database_.empty() && *named != database_ && setAside_.empty()) {
                // Kept whole where no desk reads it: the changes were made on another database's list.
                std::filesystem::path aside = file_;
                aside += ".other";
                for (int number = 2; std::filesystem::exists(aside); ++number) {
                    aside = file_;
                    aside += ".other-" + std::to_string(number);
                }
                if (::rename(file_.c_str(), aside.c_str()) != 0) {
                    ::close(descriptor_);
                    fail(file_, "cannot move aside the journal of another database");
                }
                setAside_ = std::move(aside);
                setAsideFor_ = *named;
                return;
            }
            start = first + 1;
        }
    }
    for (std::size_t end = bytes.find('\n', start); end != std::string::npos; end = bytes.find('\n', start)) {
        if (std::optional<DeskChange> change =
                readJournalLine(std::string_view(bytes).substr(start, end - start))) {
            kept_.push_back(std::move(*change));
        } else {
            ++unreadable_;
        }
        start = end + 1;
    }
    // A torn last line: what a crash left of an append. Gone, so the next append starts a line.
    if (start < bytes.size()) {
        if (::ftruncate(descriptor_, static_cast<off_t>(start)) != 0 || ::fdatasync(descriptor_) != 0) {
            ::close(descriptor_);
            fail(file_, "cannot cut the torn end off the journal");
        }
    }
}

DeskJournal::~DeskJournal() {
    ::close(descriptor_);
}

void DeskJournal::Append(const std::vector<DeskChange>& changes) {
    std::string bytes;
    if (!database_.empty() && ::lseek(descriptor_, 0, SEEK_END) == 0) {
        bytes = databaseLine(database_) + '\n';
    }
    for (const DeskChange& change : changes) {
        bytes += journalLine(change);
        bytes += '\n';
    }
    // A write that stops half-way (a full disk) is taken back, so the next append starts a line.
    const off_t before = ::lseek(descriptor_, 0, SEEK_END);
    const auto failWrite = [&](const char* doing) {
        const int error = errno;
        if (before >= 0 && ::ftruncate(descriptor_, before) != 0) {
            // The torn end stays; reading drops it, and the line after it is lost with it.
        }
        errno = error;
        fail(file_, doing);
    };
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t wrote = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            failWrite("cannot write the journal");
        }
        written += static_cast<std::size_t>(wrote);
    }
    if (::fdatasync(descriptor_) != 0) {
        failWrite("cannot write the journal to the disk");
    }
}

void DeskJournal::Clear() {
    if (::ftruncate(descriptor_, 0) != 0 || ::fdatasync(descriptor_) != 0) {
        fail(file_, "cannot empty the journal");
    }
}

} // namespace store
