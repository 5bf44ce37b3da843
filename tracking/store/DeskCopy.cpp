#include "store/DeskCopy.h"

#include <unordered_set>
#include <utility>

namespace store {

DeskCopy::DeskCopy(std::vector<SharedEntry> shown) : view_(shown), told_(std::move(shown)) {}

std::vector<std::u16string> DeskCopy::Identifiers() const {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(view_.size());
    for (const SharedEntry& entry : view_) {
        identifiers.push_back(entry.identifier);
    }
    return identifiers;
}

void DeskCopy::Apply(const DeskChange& change) {
    switch (change.kind) {
    case DeskChange::Kind::add: {
        std::unordered_set<std::u16string> present;
        for (const SharedEntry& entry : view_) {
            present.insert(entry.identifier);
        }
        for (const std::u16string& identifier : change.identifiers) {
            if (present.insert(identifier).second) {
                const auto note = notes_.find(identifier);
                view_.push_back({identifier, note != notes_.end() ? note->second : std::u16string()});
            }
        }
        break;
    }
    case DeskChange::Kind::remove: {
        const std::unordered_set<std::u16string> removed(change.identifiers.begin(),
                                                         change.identifiers.end());
        std::erase_if(view_, [&](const SharedEntry& entry) {
            if (!removed.contains(entry.identifier)) {
                return false;
            }
            if (!entry.note.empty()) {
                notes_[entry.identifier] = entry.note;
            }
            return true;
        });
        break;
    }
    case DeskChange::Kind::note: {
        const std::u16string& identifier = change.identifiers.front();
        notes_[identifier] = change.note;
        for (SharedEntry& entry : view_) {
            if (entry.identifier == identifier) {
                entry.note = change.note;
            }
        }
        break;
    }
    case DeskChange::Kind::record:
        break;
    }
}

bool DeskCopy::TakeUntold() {
    if (view_ == told_) {
        return false;
    }
    told_ = view_;
    return true;
}

} // namespace store
