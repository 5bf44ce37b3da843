/*
 * Decides when the list's entries are searched again and sends those searches out. A new interval,
 * a link change, added entries and a search's end post TakeDueSoon, which leads to TakeDue; the
 * schedule's timer and ClaimTimer call TakeDue directly. TakeDue takes due keys from the local
 * schedule or, while the desk is online, asks for claims through ClaimDue, and both ways end in
 * SearchKeys. SearchAll and SearchRows, at the user's word, pass by the schedule and the count of
 * free places.
 */
#include "list/ListRefresh.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <QTimer>

#include "job/Barcods.h"
#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "schedule/FailureKind.h"
#include "search/Searches.h"

namespace {

// At most this many claims at once when the number of searches at once has no limit, so that one desk
// does not take the whole list while others stand idle.
constexpr std::size_t LargestClaim = 100;

} // namespace

// Clock, Timer and Schedule must stay declared in this order in the class: members are built in
// declaration order, and each of these takes the ones before it.
TListRefresh::TListRefresh(TTrackingList& list, TSearches& searches, TListSharing& desk, QObject* parent)
    : QObject(parent), List(list), Searches(searches), Desk(desk), ClaimTimer(new QTimer(this)),
      Timer(Clock, this), Schedule(Clock, Timer, 0) {
    connect(&Timer, &TScheduleTimer::fired, this, &TListRefresh::TakeDue);
    ClaimTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(ClaimTimer, &QTimer::timeout, this, &TListRefresh::TakeDue);
}

void TListRefresh::SetInterval(int minutes) {
    // A negative interval is kept as 0, which ClaimDue turns into no interval: then only entries
    // never searched are claimed.
    IntervalMinutes = std::max(minutes, 0);
    Schedule.setInterval(minutes);
    TakeDueSoon();
}

void TListRefresh::LinkChanged() {
    // A claim asked of a database left behind gets no answer.
    ClaimAsked = false;
    if (Desk.Online()) {
        // From here on the database hands out the start entries too, so this desk forgets its own
        // list of them.
        StartKeys.clear();
        ClaimTimer->start(std::chrono::milliseconds(Desk.Lease()));
    } else {
        ClaimTimer->stop();
        // While the link is still connecting, StartKeys goes on waiting; with no shared list, or
        // an unusable database, the keys are searched here.
        if (!Desk.Shared() || Desk.Away())
            SearchStartKeysHere();
    }
    TakeDueSoon();
}

void TListRefresh::Added(const std::vector<std::u16string>& keys) {
    if (!Desk.Shared())
        return; // the user's own searches are under way
    for (const std::u16string& key : keys)
        if (const TListEntry* entry = List.EntryOf(key); entry && !entry->Item()->LatestJob)
            Schedule.put(key, entry->Record ? schedule::entryState(*entry->Record) : schedule::EntryState{});
    TakeDueSoon();
}

void TListRefresh::SetMaxJobs(int maxJobs) {
    MaxJobs = std::max(maxJobs, 0);
}

void TListRefresh::SearchAtStart(const std::vector<store::ItemRecord>& records) {
    // The list as it is now: the user may have removed entries, or searched some, since the start.
    std::vector<std::u16string> kept;
    for (const QString& identifier : List.Identifiers())
        kept.push_back(TTrackingList::StoreKey(identifier));
    const std::vector<std::u16string> wanted = schedule::searchesAtStart(kept, records);
    // The set is for lookup only; keys follows the order of kept. If the list holds A, B and C and
    // searchesAtStart leaves out B, then B is marked bsDone and A and C are searched.
    const std::unordered_set<std::u16string> searched(wanted.begin(), wanted.end());
    std::vector<std::u16string> keys;
    for (const std::u16string& key : kept) {
        TListEntry* entry = List.EntryOf(key);
        if (!entry || entry->Item()->LatestJob)
            continue; // gone again, or searched by the user meanwhile
        if (searched.contains(key))
            keys.push_back(key);
        else // final: its known status shows, and its page is searched when the user opens it
            entry->Item()->Status.store(bsDone, std::memory_order_release);
    }
    List.UpdateMarks();
    if (Desk.Shared() && !Desk.Away()) {
        // The database decides which desk searches what; should it not answer, this desk searches them.
        for (const std::u16string& key : keys)
            Schedule.put(key, schedule::EntryState{});
        // Kept beside the schedule until LinkChanged either drops them (online) or searches them
        // here.
        StartKeys = keys;
        TakeDueSoon();
        return;
    }
    SearchKeys(keys);
}

void TListRefresh::SearchStartKeysHere() {
    std::vector<std::u16string> keys;
    // Emptied before the search, so a second link change cannot send the same keys again.
    for (const std::u16string& key : std::exchange(StartKeys, {}))
        if (const TListEntry* entry = List.EntryOf(key); entry && !entry->Item()->LatestJob)
            keys.push_back(key);
    SearchKeys(keys);
}

void TListRefresh::Queued(const std::vector<std::u16string>& keys) {
    for (const std::u16string& key : keys)
        Schedule.started(key);
}

void TListRefresh::Ended(const store::SearchOutcome& outcome) {
    // The item's record, with its status, follows from the store; until then the entry is final as it was.
    const TListEntry* entry = List.EntryOf(outcome.identifier);
    if (!entry)
        return;
    schedule::EntryState after =
        entry->Record ? schedule::entryState(*entry->Record) : schedule::EntryState{};
    // The entry's record may still tell of the search before; the outcome's time makes the
    // interval count from this end.
    after.lastEnded = outcome.endedAt;
    const bool wasDown = Schedule.siteDown();
    // Only a failure that isOutage accepts is reported as an outage; success and other failures
    // are reported as none.
    Schedule.ended(outcome.identifier, after,
                   !outcome.succeeded && schedule::isOutage(outcome.failureReason));
    if (Schedule.siteDown() != wasDown)
        emit siteDownChanged(Schedule.siteDown());
    TakeDueSoon();
}

void TListRefresh::Known(const std::vector<store::ItemRecord>& records) {
    // Records of items that are not in the list stay out of the schedule.
    for (const store::ItemRecord& record : records)
        if (List.EntryOf(record.identifier))
            Schedule.put(record.identifier, schedule::entryState(record));
}

void TListRefresh::Removed(const std::vector<std::u16string>& keys) {
    for (const std::u16string& key : keys)
        Schedule.remove(key);
}

void TListRefresh::MoveClock(std::chrono::seconds by) {
    Clock.Ahead += by.count();
    TakeDue();
}

void TListRefresh::TakeDueSoon() {
    // Five searches ending in one turn of the event loop post a single TakeDue. The flag is
    // cleared before TakeDue runs, so a request made during it posts another.
    if (std::exchange(TakeDuePosted, true))
        return;
    QTimer::singleShot(0, this, [this] {
        TakeDuePosted = false;
        TakeDue();
    });
}

void TListRefresh::TakeDue() {
    const std::size_t free = FreePlaces();
    if (free == 0)
        return; // each search that ends frees a place and asks again
    if (Desk.Online()) {
        ClaimDue(free);
        return;
    }
    if (Desk.State() == TListSharing::Link::connecting)
        return; // the database's first word asks again
    const std::vector<std::u16string> due = Schedule.takeDue(free);
    if (due.empty())
        return;
    SearchKeys(due);
}

std::size_t TListRefresh::FreePlaces() const {
    if (MaxJobs == 0 || Batched)
        return std::numeric_limits<std::size_t>::max();
    // With MaxJobs 5 and 3 unfinished, 2 places are free; with 7 unfinished, -2 becomes 0 before
    // the cast, which would otherwise make it a huge unsigned number.
    return static_cast<std::size_t>(std::max(MaxJobs - List.Unfinished(), 0));
}

void TListRefresh::ClaimDue(std::size_t free) {
    // One claim is out at a time. A request made meanwhile is remembered, and the answer then
    // posts a new round with the places counted afresh.
    if (ClaimAsked) {
        ClaimAgain = true;
        return;
    }
    ClaimAsked = true;
    std::optional<std::chrono::minutes> interval;
    if (IntervalMinutes > 0)
        interval = std::chrono::minutes(IntervalMinutes);
    // Without a limit, free is the largest std::size_t; the cap also keeps the cast to int in
    // range.
    Desk.ClaimDue(static_cast<int>(std::min(free, LargestClaim)), interval,
                  [this](const std::vector<std::u16string>& keys) {
                      ClaimAsked = false;
                      SearchKeys(keys);
                      if (std::exchange(ClaimAgain, false))
                          TakeDueSoon();
                  });
}

void TListRefresh::SearchKeys(const std::vector<std::u16string>& keys) {
    std::vector<TSearches::Wanted> wanted;
    std::vector<std::u16string> searched;
    for (const std::u16string& key : keys) {
        if (TListEntry* entry = List.EntryOf(key)) {
            wanted.push_back({entry->Item(), entry->text()});
            searched.push_back(key);
        } else {
            // The entry has left the list: its key is dropped, or the schedule could bring it up
            // again.
            Schedule.remove(key);
        }
    }
    if (wanted.empty())
        return;
    Searches.SearchAll(wanted);
    emit roundStarted(searched);
}

void TListRefresh::SearchAll(bool onlyFailed) {
    std::vector<int> rows;
    for (int index = 0; index < List.Count(); ++index) {
        const std::shared_ptr<TBarcods>& item = List.ItemAt(index);
        if (!onlyFailed || EndedStatus(*item, item->LatestJob.get()) == bsFailed)
            rows.push_back(index);
    }
    // Retrying the failed entries emits no roundStarted; searching the whole list does, through
    // SearchRows.
    if (onlyFailed)
        SearchRowsNow(rows);
    else
        SearchRows(rows);
}

void TListRefresh::SearchRows(const std::vector<int>& rows) {
    emit roundStarted(SearchRowsNow(rows));
}

// The rows must be valid at the time of the call. The returned keys stand in the order of rows,
// one for each.
std::vector<std::u16string> TListRefresh::SearchRowsNow(const std::vector<int>& rows) {
    std::vector<TSearches::Wanted> wanted;
    std::vector<std::u16string> keys;
    for (const int index : rows) {
        const std::shared_ptr<TBarcods>& item = List.ItemAt(index);
        wanted.push_back({item, QString::fromStdU16String(item->Barcode)});
        keys.push_back(List.StoreKeyAt(index));
    }
    Searches.SearchAll(wanted);
    return keys;
}
