#include "schedule/RefreshSchedule.h"

#include <algorithm>
#include <limits>

namespace schedule {

namespace {

UnixSeconds intervalSeconds(int minutes) {
    return minutes > 0 ? UnixSeconds{minutes} * 60 : 0;
}

// The pause before the retry after the entry's n-th failure in a row for the site's or the network's
// reasons.
UnixSeconds retryPause(int outages) {
    constexpr UnixSeconds longest = 30 * 60;
    UnixSeconds pause = 60;
    for (int n = 1; n < outages && pause < longest; ++n) {
        pause *= 2;
    }
    return std::min(pause, longest);
}

} // namespace

RefreshSchedule::RefreshSchedule(Clock& clock, Timer& timer, int intervalMinutes)
    : clock_(clock), timer_(timer), interval_(intervalSeconds(intervalMinutes)) {}

void RefreshSchedule::setInterval(int minutes) {
    interval_ = intervalSeconds(minutes);
    // The moments entries fall due move with the interval.
    waiting_.clear();
    for (const auto& [key, entry] : entries_) {
        if (const auto at = dueAt(entry)) {
            waiting_.insert({*at, key});
        }
    }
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
    forgetProbe(key);
}

void RefreshSchedule::started(const std::u16string& key) {
    update(key, entries_[key], [](Entry& entry) { entry.searching = true; });
}

void RefreshSchedule::ended(const std::u16string& key, EntryState after, bool outage) {
    // Any end tells how the site stands.
    outagesInRow_ = outage ? outagesInRow_ + 1 : 0;
    probe_.clear();
    if (siteDown()) {
        probeAt_ = clock_.now() + retryPause(outagesInRow_ - OutagesToPause + 1);
    }
    // An entry removed while its search ran has left the list.
    if (const auto found = entries_.find(key); found != entries_.end()) {
        update(key, found->second, [&](Entry& entry) {
            entry.state = after;
            entry.searching = false;
            entry.outages = outage ? entry.outages + 1 : 0;
        });
    } else {
        rearm(false);
    }
}

void RefreshSchedule::dropped(const std::u16string& key) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        update(key, found->second, [](Entry& entry) { entry.searching = false; });
    }
    forgetProbe(key);
}

void RefreshSchedule::forgetProbe(const std::u16string& key) {
    // A probe that will never end must not hold the others back.
    if (!probe_.empty() && probe_ == key) {
        probe_.clear();
        rearm(true);
    }
}

std::vector<std::u16string> RefreshSchedule::takeDue(std::size_t limit) {
    std::vector<std::u16string> due;
    const UnixSeconds now = clock_.now();
    // While the site is down, one search at a time tells when it is back; those held back wait for the
    // timer, not for a place.
    const bool heldBack = siteDown() && (!probe_.empty() || now < probeAt_);
    if (siteDown()) {
        limit = heldBack ? 0 : std::min<std::size_t>(limit, 1);
    }
    while (!waiting_.empty() && dueNow(*waiting_.begin(), now) && due.size() < limit) {
        due.push_back(waiting_.begin()->second);
        entries_.at(due.back()).searching = true;
        waiting_.erase(waiting_.begin());
    }
    if (siteDown() && !due.empty()) {
        probe_ = due.front();
    }
    leftBehind_ = !heldBack && !waiting_.empty() && dueNow(*waiting_.begin(), now);
    rearm(true);
    return due;
}

template <class Change> void RefreshSchedule::update(const std::u16string& key, Entry& entry, Change change) {
    if (const auto at = dueAt(entry)) {
        waiting_.erase({*at, key});
    }
    change(entry);
    if (const auto at = dueAt(entry)) {
        waiting_.insert({*at, key});
    }
    rearm(false);
}

std::optional<UnixSeconds> RefreshSchedule::dueAt(const Entry& entry) const {
    if (entry.searching || entry.state.final) {
        return std::nullopt;
    }
    if (entry.outages > 0 && entry.state.lastEnded) {
        const UnixSeconds pause = retryPause(entry.outages);
        return *entry.state.lastEnded + (interval_ > 0 ? std::min(pause, interval_) : pause);
    }
    if (interval_ == 0) {
        return std::nullopt;
    }
    return entry.state.lastEnded ? *entry.state.lastEnded + interval_
                                 : std::numeric_limits<UnixSeconds>::min();
}

void RefreshSchedule::rearm(bool force) {
    std::optional<UnixSeconds> next;
    if (!waiting_.empty() && probe_.empty()) {
        const UnixSeconds now = clock_.now();
        auto first = waiting_.begin();
        if (leftBehind_) {
            // Past those due now, which wait for a place.
            first = waiting_.lower_bound({now + 1, std::u16string()});
            leftBehind_ = first != waiting_.begin();
        }
        if (first != waiting_.end()) {
            next = std::max({first->first, now, siteDown() ? probeAt_ : now});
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
