#include "schedule/RefreshSchedule.h"

#include <algorithm>

namespace schedule {

namespace {

UnixSeconds intervalSeconds(int minutes) {
    return minutes > 0 ? UnixSeconds{minutes} * 60 : 0;
}

} // namespace

RefreshSchedule::RefreshSchedule(Clock& clock, Timer& timer, int intervalMinutes)
    : clock_(clock), timer_(timer), interval_(intervalSeconds(intervalMinutes)) {}

void RefreshSchedule::setInterval(int minutes) {
    interval_ = intervalSeconds(minutes);
    rearm(false);
}

void RefreshSchedule::put(const std::u16string& key, EntryState state) {
    Entry& known = entries_[key];
    // The store answers in its own time: an answer from before the search that ended last is stale (a
    // record asked for before that search ended knows no search, which would make the entry due at once).
    if (known.state.lastEnded && (!state.lastEnded || *state.lastEnded < *known.state.lastEnded)) {
        return;
    }
    update(key, known, [&](Entry& entry) { entry.state = state; });
}

void RefreshSchedule::remove(const std::u16string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return;
    }
    update(key, found->second, [](Entry& entry) { entry.searching = true; }); // out of waiting_
    entries_.erase(found);
}

void RefreshSchedule::started(const std::u16string& key) {
    update(key, entries_[key], [](Entry& entry) { entry.searching = true; });
}

void RefreshSchedule::ended(const std::u16string& key, EntryState after) {
    // An entry removed while its search ran has left the list.
    if (const auto found = entries_.find(key); found != entries_.end()) {
        update(key, found->second, [&](Entry& entry) {
            entry.state = after;
            entry.searching = false;
        });
    }
}

void RefreshSchedule::dropped(const std::u16string& key) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        update(key, found->second, [](Entry& entry) { entry.searching = false; });
    }
}

std::vector<std::u16string> RefreshSchedule::takeDue(std::size_t limit) {
    std::vector<std::u16string> due;
    if (interval_ > 0) {
        const UnixSeconds now = clock_.now();
        while (!waiting_.empty() && dueNow(*waiting_.begin(), now) && due.size() < limit) {
            due.push_back(waiting_.begin()->second);
            entries_.at(due.back()).searching = true;
            waiting_.erase(waiting_.begin());
        }
        leftBehind_ = !waiting_.empty() && dueNow(*waiting_.begin(), now);
    }
    rearm(true);
    return due;
}

template <class Change> void RefreshSchedule::update(const std::u16string& key, Entry& entry, Change change) {
    if (waits(entry)) {
        waiting_.erase({entry.state.lastEnded, key});
    }
    change(entry);
    if (waits(entry)) {
        waiting_.insert({entry.state.lastEnded, key});
    }
    rearm(false);
}

bool RefreshSchedule::dueNow(const Waiting::value_type& waiting, UnixSeconds now) const {
    return !waiting.first || *waiting.first + interval_ <= now;
}

void RefreshSchedule::rearm(bool force) {
    std::optional<UnixSeconds> next;
    if (interval_ > 0 && !waiting_.empty()) {
        const UnixSeconds now = clock_.now();
        auto first = waiting_.begin();
        if (leftBehind_) {
            // Past those due now, which wait for a place.
            first = waiting_.lower_bound({now - interval_ + 1, std::u16string()});
            leftBehind_ = first != waiting_.begin();
        }
        if (first != waiting_.end()) {
            next = first->first ? std::max(*first->first + interval_, now) : now;
        }
    }
    if (next && (force || next != armedAt_)) {
        timer_.arm(*next);
    } else if (!next && (force || armedAt_)) {
        timer_.disarm();
    }
    armedAt_ = next;
}

} // namespace schedule
