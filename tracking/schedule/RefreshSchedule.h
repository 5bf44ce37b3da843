#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schedule/EntryState.h"

namespace schedule {

// The program's clock, in Unix seconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual UnixSeconds now() const = 0;
};

// One single-shot timer. arm replaces any earlier arming.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void arm(UnixSeconds at) = 0;
    virtual void disarm() = 0;
};

// Decides which entries of the list are due for a search of the list's own: an entry is due once an
// interval has passed since its last search ended (a failed one too, so a site that is down is not asked
// again at once), unless it is final or a search of it waits or runs. Entries never searched are due at
// once. The oldest are handed out first.
//
// A search that failed for a reason of the site's or the network's is tried again sooner, after a pause
// that doubles with each such failure of the entry in a row (1, 2, 4 ... 30 minutes), even with the
// interval off. After OutagesToPause such failures in a row, whatever the entries, the site counts as
// down: the schedule hands out one search at a time, the entry whose retry is due first, each after the
// same growing pause since the last, until a search ends otherwise.
//
// The schedule keeps the timer armed for the next moment an entry falls due, and never polls. When it
// fires, call takeDue with the places free for searches. Entries left due for want of places are not
// timed again: the user's own searches hold the places, and as each ends the caller asks with the place
// it freed.
class RefreshSchedule {
public:
    // intervalMinutes: 0 (or less) turns the schedule off.
    RefreshSchedule(Clock& clock, Timer& timer, int intervalMinutes);

    RefreshSchedule(const RefreshSchedule&) = delete;
    RefreshSchedule& operator=(const RefreshSchedule&) = delete;

    void setInterval(int minutes);

    // Adds an entry or sets what is known of it; a search of it that waits or runs stays so. A state
    // older than the known one (its last search ended before, or none did) is stale and changes nothing.
    void put(const std::u16string& key, EntryState state);
    void remove(const std::u16string& key);
    // A search of the entry was queued, by the user or by takeDue; an unknown entry is added.
    void started(const std::u16string& key);
    // The search ended, leaving the state given (entryState of the record it left); outage: it failed
    // for a reason of the site's or the network's.
    void ended(const std::u16string& key, EntryState after, bool outage = false);
    // A queued search was dropped before it ran: the entry is as it was before.
    void dropped(const std::u16string& key);

    // Up to limit due entries, oldest last search first, each now counted as searching (as started).
    std::vector<std::u16string> takeDue(std::size_t limit);

    static constexpr int OutagesToPause = 5;
    // Whether the last OutagesToPause searches or more failed for the site's or the network's reasons.
    bool siteDown() const { return outagesInRow_ >= OutagesToPause; }

private:
    struct Entry {
        EntryState state;
        bool searching = false;
        int outages = 0; // the entry's searches in a row that failed for the site's or the network's reasons
    };
    // Entries that may fall due, ordered by the moment they do (never searched: first), then by key.
    using Waiting = std::set<std::pair<UnixSeconds, std::u16string>>;

    // When the entry falls due; none while it is final, searching, or the interval is off and no retry
    // waits.
    std::optional<UnixSeconds> dueAt(const Entry& entry) const;
    // Takes the entry out of waiting_, lets change alter it, and puts it back when it waits.
    template <class Change> void update(const std::u16string& key, Entry& entry, Change change);
    static bool dueNow(const Waiting::value_type& waiting, UnixSeconds now) { return waiting.first <= now; }
    // Arms the timer for the next moment an entry falls due, or disarms it. force: even when that moment
    // is the one armed already (the timer may have fired since).
    void rearm(bool force);
    // The entry's search was removed or dropped before it ended.
    void forgetProbe(const std::u16string& key);

    Clock& clock_;
    Timer& timer_;
    UnixSeconds interval_ = 0; // seconds; 0: off
    std::unordered_map<std::u16string, Entry> entries_;
    Waiting waiting_;
    // The last takeDue left due entries for want of places; they wait for the caller, not the timer.
    bool leftBehind_ = false;
    int outagesInRow_ = 0;
    // While the site is down: the entry whose search was handed out and has not ended yet (none: empty),
    // and when the next may go out, the pause growing with the run as an entry's does.
    std::u16string probe_;
    UnixSeconds probeAt_ = 0;
    std::optional<UnixSeconds> armedAt_;
};

} // namespace schedule
