#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ItemRecord.h"
#include "store/StoreFailure.h"

namespace store {

// The time of a note kept before the desk shared its list: older than any note with a time.
inline constexpr std::int64_t kUndated = 0;

// One change that a desk's user made to the shared list, or a search that ended there, as the desk keeps
// it while the shared database is away.
struct DeskChange {
    enum class Kind { add, remove, note, record };

    Kind kind = Kind::add;
    // When it was made: Unix milliseconds on the desk's clock; kUndated for a note of unknown time.
    std::int64_t at = 0;
    // add and remove: the entries, in the order given; note: the one item.
    std::vector<std::u16string> identifiers;
    std::u16string note;   // note: the new note, empty to remove it
    SearchOutcome outcome; // record
    // note: written only over a note changed no later than at, as a note from the journal always is (the
    // journal does not keep this; a merge's notes are sent so at once).
    bool overOlderOnly = false;

    friend bool operator==(const DeskChange&, const DeskChange&) = default;
};

// A desk's changes while the shared database does not answer, kept in a file of the desk's own so that a
// restart loses none: an append-only text file (UTF-8, private to the user), one change a line, each line
// the change's time, its kind, its fields (tab-separated, with \\, \t, \n and \r escaped) and a checksum
// of the rest. Appends reach the disk before Append returns. A crash in the middle of an append leaves a
// torn last line, which reading drops (and cuts off, so that the next append starts a line of its own); a
// line whose checksum does not match is skipped and counted.
//
// The journal's first line names the database its changes are for (database: as pg::databaseName gives
// it). A journal for another database is moved aside, whole, to a file of its own beside it (SetAside),
// and a new one begun: its changes are never sent where they were not made. A journal without the line,
// from an older program, is taken as this database's.
class DeskJournal {
public:
    // Opens the file, creating it when missing, and reads the changes it holds. Throws StoreFailure, with
    // the system's words, when it can be neither read nor created.
    explicit DeskJournal(std::filesystem::path file, std::string database = {});
    ~DeskJournal();
    DeskJournal(const DeskJournal&) = delete;
    DeskJournal& operator=(const DeskJournal&) = delete;

    // What the file held when opened, in order.
    const std::vector<DeskChange>& Kept() const { return kept_; }
    // Lines that could not be read (a wrong checksum, an unknown kind): skipped.
    std::size_t Unreadable() const { return unreadable_; }
    const std::filesystem::path& File() const { return file_; }
    // Where a journal found for another database was moved; empty when none was.
    const std::filesystem::path& SetAside() const { return setAside_; }
    // The database that journal was for.
    const std::string& SetAsideFor() const { return setAsideFor_; }

    // Adds the changes at the end, in one write, and waits until they are on the disk. Throws StoreFailure.
    void Append(const std::vector<DeskChange>& changes);
    // Empties the file: its changes have reached the database. Throws StoreFailure.
    void Clear();

private:
    void Read();

    std::filesystem::path file_;
    std::string database_;
    std::filesystem::path setAside_;
    std::string setAsideFor_;
    int descriptor_ = -1;
    std::vector<DeskChange> kept_;
    std::size_t unreadable_ = 0;
};

// One change as its line in the journal, without the line break.
std::string journalLine(const DeskChange& change);
// The change that a line (without its line break) holds; nullopt when it holds none.
std::optional<DeskChange> readJournalLine(std::string_view line);

} // namespace store
