#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "store/DeskJournal.h"
#include "store/SharedList.h"

namespace store {

// The shared list as one desk knows it, whether the database answers or not: the list the database
// last gave, with the desk's own changes applied since, and how each change applies when changes meet:
// an add puts an entry that the list lacks at its end, with the note it had when it was removed here; a
// removal takes entries out whatever happened to them meanwhile; a note replaces the one before; an
// ended search changes nothing that the list shows.
class DeskCopy {
public:
    explicit DeskCopy(std::vector<SharedEntry> shown);

    const std::vector<SharedEntry>& Entries() const { return view_; }
    std::vector<std::u16string> Identifiers() const;

    void Apply(const DeskChange& change);
    // The list as the database has it now.
    void Replace(std::vector<SharedEntry> entries) { view_ = std::move(entries); }

    // Whether the copy differs from what was last told of it (at first, the list shown); from now on, it
    // has been told.
    bool TakeUntold();

private:
    std::vector<SharedEntry> view_;
    std::vector<SharedEntry> told_;
    std::unordered_map<std::u16string, std::u16string> notes_; // of entries removed here, for an add back
};

} // namespace store
