#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include <QObject>

#include "list/ScheduleTimer.h"
#include "schedule/RefreshSchedule.h"
#include "store/ItemRecord.h"

class QTimer;
class TSearches;
class TListSharing;
class TTrackingList;

// The list's own searches: at start, the kept entries whose items are not final; while the program runs,
// each entry not final an interval after its last search ended, oldest first, in the places under MaxJobs
// that the user's own searches leave free. The schedule hears of every search queued and ended, and of
// what the store knows, and keeps one timer to the next moment an entry falls due.
//
// With a list shared by several desks, the entries due are claimed in the database instead, so that one
// desk searches each; entries added without a search (another desk's, or a batch's) are claimed as soon
// as they come. While the database is away, the desk searches its copy of the list as if it were alone.
class TListRefresh : public QObject {
    Q_OBJECT

public:
    TListRefresh(TTrackingList& list, TSearches& searches, TListSharing& desk, QObject* parent);

    // RefreshMinutes (0: off) and MaxJobs (0: no limit), from the settings.
    void SetInterval(int minutes);
    void SetMaxJobs(int maxJobs);
    // The list's own searches go in tickets of batch access: every due entry goes at once.
    void SetBatched(bool batched) { Batched = batched; }

    // The store's records of the kept entries, asked for at start: searches every entry but the final
    // ones, which show their known status as ended.
    void SearchAtStart(const std::vector<store::ItemRecord>& records);

    // What the schedule hears.
    void Queued(const std::vector<std::u16string>& keys);
    void Ended(const store::SearchOutcome& outcome);
    void Known(const std::vector<store::ItemRecord>& records);
    void Removed(const std::vector<std::u16string>& keys);
    // Entries came into the list without a search: with a shared list, they are claimed and searched.
    void Added(const std::vector<std::u16string>& keys);
    // The shared database answered or went away.
    void LinkChanged();
    // A new search for every entry, or for every failed one, at the user's word; the whole list's is a
    // round whose changes are told.
    void SearchAll(bool onlyFailed);
    // A new search for each of these rows (the user's selection), at the user's word.
    void SearchRows(const std::vector<int>& rows);

    // Whether the timer waits for an entry to fall due: for tests.
    bool Armed() const { return Timer.armed(); }
    // For tests: the schedule's clock moves on, as if that much time had passed.
    void MoveClock(std::chrono::seconds by);

signals:
    // The list's own searches went out for these entries: a round whose changes are worth telling.
    void roundStarted(const std::vector<std::u16string>& keys);
    // The list's searches failed for the site's or the network's reasons so many times in a row that it
    // sends one at a time (down), or one of them ended otherwise.
    void siteDownChanged(bool down);

private:
    // Searches the due entries in the free places; once per turn of the event loop however many
    // searches ended in it, as the marks' counts are brought up to date first.
    void TakeDueSoon();
    void TakeDue();
    std::size_t FreePlaces() const;
    void SearchKeys(const std::vector<std::u16string>& keys);
    // Searches the rows' items; returns their store keys.
    std::vector<std::u16string> SearchRowsNow(const std::vector<int>& rows);
    void ClaimDue(std::size_t free);
    // The kept entries that were not searched at start, waiting for the shared database's first word.
    void SearchStartKeysHere();

    TTrackingList& List;
    TSearches& Searches;
    TListSharing& Desk;
    // While the shared database answers: claims again once a lease may have run out, so that a desk that
    // died loses its entries to this one.
    QTimer* ClaimTimer;
    bool ClaimAsked = false;
    bool ClaimAgain = false;
    std::vector<std::u16string> StartKeys;
    int IntervalMinutes = 0;
    TWallClock Clock;
    TScheduleTimer Timer;
    schedule::RefreshSchedule Schedule;
    int MaxJobs = 0;
    bool Batched = false;
    bool TakeDuePosted = false;
};
