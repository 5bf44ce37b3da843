/*
 * Keeps a desk's list in step with the shared database from a thread of its own, so that the
 * window does not wait for the server. The window's calls push tasks; Work takes them in order,
 * applies changes to the local copy, shows it, and sends them. What cannot be sent goes to
 * pending_ and the journal, and Connect replays it before reading the list afresh. Other desks'
 * changes arrive as notifications, which Hear turns into new reads. Listeners and task callbacks
 * run on the desk's thread, so they must not count on the window's.
 */
#include "store/DeskSync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <unordered_set>
#include <utility>

#include <unistd.h>

#include "store/DeskReplay.h"
#include "store/ListenerGuard.h"
#include "store/PgAnnouncements.h"
#include "store/PgConnection.h"
#include "store/PgListener.h"
#include "store/PgSharedList.h"
#include "store/PgStore.h"
#include "store/PgTarget.h"
#include "text/TextRules.h"

namespace store {
namespace {

using namespace std::chrono_literals;

DeskSync::Settings named(DeskSync::Settings settings) {
    if (settings.desk.empty()) {
        settings.desk = DeskSync::NewDeskName();
    }
    return settings;
}

} // namespace

// The thread starts in the body, when each member it may use has been initialised. The predecessor
// is only handed over here; Work destroys it, so the wait for its end falls on the new thread.
DeskSync::DeskSync(Settings settings, Listeners listeners, std::unique_ptr<DeskSync> predecessor)
    : settings_(named(std::move(settings))), listeners_(std::move(listeners)), copy_(settings_.shown),
      predecessor_(std::move(predecessor)) {
    thread_ = std::thread([this] { Work(); });
}

// Tasks already queued are still done, or journalled when the database is away. The thread gets
// kCloseGrace to finish by itself before its database waits are cut short; the join then has no
// limit, so a callback that blocks holds up the destructor.
DeskSync::~DeskSync() {
    queue_.Stop();
    if (!queue_.WaitEnded(kCloseGrace)) {
        // Blocked on a server that does not answer: its waits end at once now, and it journals the rest.
        queue_.Abandon();
    }
    thread_.join();
}

// Joins host, process id and a random part with colons: on host alpha, process 4242 and random
// value 42 give alpha:4242:0000002a. The random part tells apart two desks in one process.
std::u16string DeskSync::NewDeskName() {
    char host[256] = {};
    // One byte less than the buffer is offered, so a host name that is cut short still ends in a
    // zero.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        std::strcpy(host, "desk");
    }
    std::random_device random;
    const std::uint32_t part = std::uniform_int_distribution<std::uint32_t>()(random);
    char suffix[16];
    const int length = std::snprintf(suffix, sizeof suffix, "%08x", part);
    return text::fromUtf8(std::string(host) + ":" + std::to_string(::getpid()) + ":" +
                          std::string(suffix, static_cast<std::size_t>(length)));
}

void DeskSync::Add(std::vector<std::u16string> identifiers) {
    queue_.Push(DeskChange{DeskChange::Kind::add, Now(), std::move(identifiers), {}, {}});
}

// Queues one add for all entries, then a note for each entry that has one; an empty note is left
// out, so a merge does not remove a note the item already has. The notes carry their own times,
// not the time of the merge, and give way to newer ones.
void DeskSync::Merge(const std::vector<SharedEntry>& entries) {
    std::vector<std::u16string> identifiers;
    for (const SharedEntry& entry : entries) {
        identifiers.push_back(entry.identifier);
    }
    Add(std::move(identifiers));
    for (const SharedEntry& entry : entries) {
        if (!entry.note.empty()) {
            queue_.Push(DeskChange{DeskChange::Kind::note,
                                   entry.noteChangedAt.value_or(kUndated),
                                   {entry.identifier},
                                   entry.note,
                                   {},
                                   true});
        }
    }
}

void DeskSync::Remove(std::vector<std::u16string> identifiers) {
    queue_.Push(DeskChange{DeskChange::Kind::remove, Now(), std::move(identifiers), {}, {}});
}

void DeskSync::Clear() {
    // Only the time is fixed here; which entries go is settled when the desk's thread reaches the
    // task.
    queue_.Push(ClearAll{Now()});
}

void DeskSync::SetNote(std::u16string identifier, std::u16string note) {
    queue_.Push(DeskChange{DeskChange::Kind::note, Now(), {std::move(identifier)}, std::move(note), {}});
}

void DeskSync::Record(SearchOutcome outcome) {
    queue_.Push(DeskChange{DeskChange::Kind::record, Now(), {}, {}, std::move(outcome)});
}

void DeskSync::ClaimDue(int limit, std::chrono::seconds interval, std::chrono::seconds requestTimeout,
                        std::chrono::seconds margin,
                        std::function<void(std::vector<std::u16string>)> claimed) {
    // The lease covers the request and a margin: 30 s and 5 s become 35000 ms.
    queue_.Push(Claim{limit, interval, requestTimeout + margin, std::move(claimed)});
}

void DeskSync::Release(std::u16string identifier) {
    queue_.Push(Unclaim{std::move(identifier)});
}

void DeskSync::Hold(std::vector<std::u16string> identifiers, std::chrono::seconds requestTimeout,
                    std::chrono::seconds margin) {
    queue_.Push(HoldEntries{std::move(identifiers), requestTimeout + margin});
}

void DeskSync::Then(std::function<void()> done) {
    queue_.Push(Marker{std::move(done)});
}

// Not to be called from a task's callback: that task counts as finished only after the callback
// returns, so the desk's thread would wait for itself.
void DeskSync::Flush() {
    queue_.Flush();
}

// Called on the callers' threads and on the desk's thread, so a clock given in the settings must
// bear both.
std::int64_t DeskSync::Now() const {
    if (settings_.clock) {
        return settings_.clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void DeskSync::Work() {
    const pg::InterruptedBy interrupted(queue_.Interrupt());
    // Its destructor reports the end on whatever way Work is left, which is what the destructor of
    // DeskSync waits for.
    const struct Ending {
        DeskQueue& queue;
        ~Ending() { queue.End(); }
    } ending{queue_};
    // Its last changes reach the journal before this desk reads it (a few seconds at most).
    predecessor_.reset();
    if (!settings_.journal.empty()) {
        try {
            journal_ =
                std::make_unique<DeskJournal>(settings_.journal, pg::databaseName(settings_.connection));
            // pending_ is what Replay sends; the journal is its copy on disk and is not read again
            // while the desk runs.
            pending_ = journal_->Kept();
            if (!journal_->SetAside().empty()) {
                Fail(text::fromUtf8("the journal held changes made for another database (" +
                                    journal_->SetAsideFor() + "): they are not sent here, and are kept in " +
                                    journal_->SetAside().string()));
            }
            if (journal_->Unreadable() > 0) {
                Fail(text::fromUtf8(std::to_string(journal_->Unreadable()) + " line(s) of the journal " +
                                    settings_.journal.string() + " could not be read and are skipped"));
            }
        } catch (const StoreFailure& failure) {
            Fail(text::fromUtf8(std::string(failure.what()) +
                                "; changes made while the database is away are kept in memory only"));
        }
    }
    // Laid over the list from the settings, so that a desk starting offline shows its unsent
    // changes too; Connect shows the result, whether it succeeds or not.
    for (const DeskChange& change : pending_) {
        copy_.Apply(change);
    }
    Connect();

    std::deque<DeskTask> tasks;
    for (;;) {
        Sleep();
        const bool stopping = queue_.Take(tasks);
        if (listener_) {
            Hear();
        }
        const std::uint64_t taken = tasks.size();
        Do(tasks);
        tasks.clear(); // the tasks' captures go before the work counts as done
        const bool more = queue_.Done(taken);
        // Tasks pushed during the last round are done in another one before the thread leaves.
        if (stopping && !more) {
            return;
        }
        // No new attempt while stopping: what is still queued goes to the journal instead of
        // waiting on a server.
        if (!Online() && !stopping && std::chrono::steady_clock::now() >= retryAt_) {
            Connect();
        }
    }
}

void DeskSync::Sleep() {
    int timeout = -1;
    if (!Online()) {
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the loop would
        // spin until retryAt_.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - std::chrono::steady_clock::now()).count();
        // A time already past becomes 0, and the upper bound of 86400000 ms fits an int; a longer
        // wait just goes round once a day.
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
    }
    const int socket = listener_ ? listener_->Socket() : -1;
    if (listener_ && socket < 0) {
        timeout = 0; // the connection is gone: Hear finds out at once
    }
    queue_.Sleep(socket, timeout);
}

// Gathers neighbouring changes so that they are applied and shown together: add, add, claim,
// record becomes a Change of two, the claim, then a Change of one.
void DeskSync::Do(std::deque<DeskTask>& tasks) {
    std::vector<DeskChange> changes;
    // The changes before a task that is not one go first: a claim or a release comes after the record
    // queued before it, and a clear sees the adds before it.
    const auto send = [&] {
        if (!changes.empty()) {
            Change(changes);
            changes.clear();
        }
    };
    for (DeskTask& task : tasks) {
        if (auto* change = std::get_if<DeskChange>(&task)) {
            changes.push_back(std::move(*change));
        } else if (const auto* clear = std::get_if<ClearAll>(&task)) {
            send();
            if (!copy_.Entries().empty()) {
                // Names the entries in the copy at this moment, so an entry that another desk
                // added and this one has not read yet stays. The removal is an ordinary change,
                // sent or journalled with those that follow it.
                changes.push_back({DeskChange::Kind::remove, clear->at, copy_.Identifiers(), {}, {}});
            }
        } else if (auto* claim = std::get_if<Claim>(&task)) {
            send();
            ClaimNow(*claim);
        } else if (const auto* unclaim = std::get_if<Unclaim>(&task)) {
            send();
            // Releases and holds are dropped while offline; neither is a DeskChange, so the
            // journal has no place for them.
            if (Online()) {
                Try([&] { list_->Release(unclaim->identifier, settings_.desk); });
            }
        } else if (const auto* hold = std::get_if<HoldEntries>(&task)) {
            send();
            if (Online()) {
                Try([&] { list_->Hold(settings_.desk, hold->identifiers, hold->lease); });
            }
        } else {
            send();
            // By now the changes queued before the marker have been sent, refused or kept for
            // later.
            if (const auto& done = std::get<Marker>(task).done) {
                Guarded(done);
            }
        }
    }
    send();
}

void DeskSync::Change(std::vector<DeskChange>& changes) {
    // The desk's copy shows the changes at once, whatever the database takes to answer.
    for (const DeskChange& change : changes) {
        copy_.Apply(change);
    }
    ShowList();
    // Counts the changes at the front that are dealt with, refused ones included: Try reports a
    // refusal and returns, and the loop moves past it.
    std::size_t sent = 0;
    while (Online() && sent < changes.size()) {
        // A run of ended searches goes as one batch, one transaction.
        std::size_t end = sent + 1;
        // For record, record, add the first pass covers 0 and 1 and the second covers 2; other
        // kinds go one at a time.
        while (changes[sent].kind == DeskChange::Kind::record && end < changes.size() &&
               changes[end].kind == DeskChange::Kind::record) {
            ++end;
        }
        Try([&] {
            if (changes[sent].kind == DeskChange::Kind::record) {
                std::vector<SearchOutcome> outcomes;
                for (std::size_t at = sent; at < end; ++at) {
                    outcomes.push_back(changes[at].outcome);
                }
                items_->Record(outcomes);
            } else {
                sendChange(changes[sent], *list_, *items_);
            }
        });
        if (!Online()) {
            break; // the connection went: this change and the rest wait in the journal
        }
        sent = end;
    }
    // Offline from the start, sent is 0 and everything is kept. A batch cut off by a lost
    // connection is kept whole, even if the server had taken it, and is sent again.
    if (sent < changes.size()) {
        Keep(std::vector<DeskChange>(changes.begin() + static_cast<std::ptrdiff_t>(sent), changes.end()));
    }
    // A note written only over an older one may have met a newer one there: the copy shows what stands.
    const bool conditional = std::any_of(
        changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(sent), [](const DeskChange& change) {
            return change.kind == DeskChange::Kind::note && (change.overOlderOnly || change.at == kUndated);
        });
    // Only the changes already sent count here; those kept are followed by a ReadList of their own
    // after the replay.
    if (conditional && Online()) {
        Try([&] { ReadList(); });
    }
}

void DeskSync::ClaimNow(Claim& claim) {
    std::vector<std::u16string> claimed;
    if (Online()) {
        // Milliseconds become seconds before the interval is taken off: at 1700000600000 ms, an
        // interval of 600 s gives 1700000000.
        const UnixSeconds dueBefore = Now() / 1000 - claim.interval.count();
        Try([&] { claimed = list_->ClaimDue(settings_.desk, claim.limit, dueBefore, claim.lease); });
    }
    // Called with an empty list when offline or when the claim failed, so the caller gets an
    // answer either way.
    if (claim.claimed) {
        Guarded([&] { claim.claimed(std::move(claimed)); });
    }
}

// Takes the notifications that have arrived, without waiting, and sums them up first, so that many
// announcements cost at most one read of the list and one of the records.
void DeskSync::Hear() {
    std::vector<PgListener::Notification> heard;
    Try([&] { heard = listener_->Wait(0ms); });
    if (heard.empty() || !Online()) {
        return;
    }
    // This desk's own changes are in its local copy already.
    const int own[] = {list_->ServerProcess(), items_->ServerProcess()};
    bool listChanged = false;
    bool everyItem = false;
    std::vector<std::u16string> items;
    for (const PgListener::Notification& notification : heard) {
        if (std::find(std::begin(own), std::end(own), notification.sender) != std::end(own)) {
            continue;
        }
        pg::Announcement announcement = pg::readAnnouncement(notification.payload);
        const std::string& what = announcement.what;
        if (what == pg::announced::added || what == pg::announced::removed) {
            listChanged = true;
        } else if (what == pg::announced::noted || what == pg::announced::recorded) {
            // A note shows in the list and in the item's record, so both are read; a recorded
            // search touches the record only.
            listChanged = listChanged || what == pg::announced::noted;
            everyItem = everyItem || announcement.everything();
            std::move(announcement.identifiers.begin(), announcement.identifiers.end(),
                      std::back_inserter(items));
        }
        // Claims and releases change nothing that a desk shows.
    }
    if (listChanged) {
        Try([&] { ReadList(); });
    }
    // Comes after ReadList, so entries just added elsewhere are included.
    if (everyItem) {
        items = copy_.Identifiers();
    } else {
        // Once each, in the order first named.
        std::unordered_set<std::u16string> named;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const std::u16string& item) { return !named.insert(item).second; }),
                    items.end());
    }
    // Checked again because ReadList may have lost the connection, and items_ with it.
    if (Online() && !items.empty()) {
        Try([&] { ReadRecords(std::move(items)); });
    }
}

// Opens the three connections, then brings database and copy together. A failure at any step ends
// in Away, which drops all three, so no half-open set is left behind.
void DeskSync::Connect() {
    try {
        // Listening before anything is read: a change made meanwhile is heard, not missed.
        listener_ = std::make_unique<PgListener>(settings_.connection, pg::kAnnouncementChannel);
        list_ = PgSharedList::Open(settings_.connection);
        OpenedStore opened = PgStore::Open(settings_.connection, Now() / 1000);
        // PgStore::Open makes nothing else.
        items_.reset(static_cast<PgStore*>(opened.store.release()));
        Tell(Link::online, opened.opening.database);
        // Replayed before the list is read: ReadList replaces the whole copy, and the desk's
        // unsent changes would vanish from it if they were not in the database yet.
        Replay();
        ReadList();
        ReadRecords(copy_.Identifiers());
    } catch (const NewerSchemaFailure& failure) {
        Away(failure.what(), Link::newer);
    } catch (const std::exception& failure) {
        Away(failure.what());
    }
}

void DeskSync::Replay() {
    if (pending_.empty()) {
        return;
    }
    // A lost connection throws out of here to Connect, leaving pending_ and the journal whole for
    // the next attempt.
    replayJournal(pending_, *list_, *items_,
                  [this](const StoreFailure& failure) { Fail(text::fromUtf8(failure.what())); });
    pending_.clear();
    // Emptied only after the replay: a crash in between sends the changes twice but loses none.
    if (journal_) {
        try {
            journal_->Clear();
        } catch (const StoreFailure& failure) {
            // Sent again at the next start, to the same end.
            Fail(text::fromUtf8(failure.what()));
        }
    }
}

void DeskSync::ReadList() {
    copy_.Replace(list_->Entries());
    ShowList();
}

void DeskSync::ReadRecords(std::vector<std::u16string> identifiers) {
    if (identifiers.empty()) {
        return;
    }
    std::vector<ItemRecord> records = items_->Find(identifiers);
    if (!records.empty() && listeners_.recordsChanged) {
        Guarded([&] { listeners_.recordsChanged(std::move(records)); });
    }
}

// Runs one piece of database work and turns its exceptions into a report or a disconnect. Callers
// learn of a lost connection only by asking Online afterwards, and must do so before using list_,
// items_ or listener_ again.
void DeskSync::Try(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreFailure& failure) {
        if (pg::connectionLost(failure)) {
            Lost(failure);
        } else {
            Fail(text::fromUtf8(failure.what()));
        }
    } catch (const std::exception& failure) {
        Fail(text::fromUtf8(failure.what()));
    }
}

void DeskSync::Lost(const StoreFailure& failure) {
    if (dynamic_cast<const pg::SilentServer*>(&failure) != nullptr) {
        // A server that does not answer would hold the next try as long: away now, tried again later.
        Away(failure.what());
        return;
    }
    // A server restarted, or a connection dropped while idle: the next turn of the thread connects again
    // at once, and says away only if that fails.
    Disconnect();
    // Due at once, so Work connects at the end of this same round unless it is stopping. If that
    // succeeds the window hears nothing of the break, since Tell passes over an unchanged state.
    retryAt_ = std::chrono::steady_clock::now();
}

void DeskSync::Away(const std::string& words, Link link) {
    Disconnect();
    retryAt_ = std::chrono::steady_clock::now() + settings_.retryInterval;
    ShowList(); // the journal may have changed the list the window showed at start
    Tell(link, text::fromUtf8(words));
}

// The three go together, even if only one of them failed: the desk is either wholly connected or
// not at all.
void DeskSync::Disconnect() {
    listener_.reset();
    items_.reset();
    list_.reset();
}

void DeskSync::Keep(const std::vector<DeskChange>& changes) {
    // Kept in memory even with a journal, for Replay sends from here; the new changes go behind
    // the older ones to keep their order.
    pending_.insert(pending_.end(), changes.begin(), changes.end());
    if (!journal_) {
        return;
    }
    try {
        journal_->Append(changes);
    } catch (const StoreFailure& failure) {
        Fail(text::fromUtf8(std::string(failure.what()) + "; the change is kept in memory only"));
    }
}

void DeskSync::ShowList() {
    if (copy_.TakeUntold() && listeners_.listChanged) {
        Guarded([&] { listeners_.listChanged(copy_.Entries()); });
    }
}

// Nothing may escape: an exception leaving a noexcept function ends the program.
void DeskSync::Guarded(const std::function<void()>& work) noexcept {
    guarded(work, listeners_.failed);
}

void DeskSync::Fail(std::u16string words) noexcept {
    tellFailure(listeners_.failed, std::move(words));
}

// Speaks only when the state changes, so a server that stays away through many retries is told
// once, with the words of the first failure.
void DeskSync::Tell(Link link, std::u16string words) noexcept {
    if (told_ == link) {
        return;
    }
    told_ = link;
    if (!listeners_.connection) {
        return;
    }
    try {
        listeners_.connection(link, std::move(words));
    } catch (...) {
        // The state is told again at its next change.
    }
}

} // namespace store
