#include "store/DeskSync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "store/ListenerGuard.h"
#include "store/PgAnnouncements.h"
#include "store/PgConnection.h"
#include "store/PgListener.h"
#include "store/PgSharedList.h"
#include "store/PgStore.h"
#include "text/TextRules.h"

namespace store {
namespace {

using namespace std::chrono_literals;

// Whether the failure means the server went, or could not be reached, rather than that it refused what
// was asked: no answer at all, a connection exception (class 08), or the server shutting down or not yet
// up (57P01 to 57P03). What it refused, it would refuse again.
bool connectionLost(const StoreFailure& failure) {
    const auto* pgFailure = dynamic_cast<const pg::PgFailure*>(&failure);
    if (pgFailure == nullptr) {
        return false;
    }
    const std::string& state = pgFailure->sqlState();
    return state.empty() || state.starts_with("08") || state.starts_with("57P");
}

std::vector<std::u16string> identifiersOf(const std::vector<SharedEntry>& entries) {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(entries.size());
    for (const SharedEntry& entry : entries) {
        identifiers.push_back(entry.identifier);
    }
    return identifiers;
}

DeskSync::Settings named(DeskSync::Settings settings) {
    if (settings.desk.empty()) {
        settings.desk = DeskSync::NewDeskName();
    }
    return settings;
}

} // namespace

DeskSync::DeskSync(Settings settings, Listeners listeners)
    : settings_(named(std::move(settings))), listeners_(std::move(listeners)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw StoreFailure(std::string("cannot make the desk's pipe: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { Work(); });
}

DeskSync::~DeskSync() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (::write(wake_[1], "s", 1) < 0) {
        // The pipe is full: the thread wakes all the same.
    }
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::u16string DeskSync::NewDeskName() {
    char host[256] = {};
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
    Enqueue(DeskChange{DeskChange::Kind::add, Now(), std::move(identifiers), {}, {}});
}

void DeskSync::Remove(std::vector<std::u16string> identifiers) {
    Enqueue(DeskChange{DeskChange::Kind::remove, Now(), std::move(identifiers), {}, {}});
}

void DeskSync::Clear() {
    Enqueue(ClearAll{Now()});
}

void DeskSync::SetNote(std::u16string identifier, std::u16string note) {
    Enqueue(DeskChange{DeskChange::Kind::note, Now(), {std::move(identifier)}, std::move(note), {}});
}

void DeskSync::Record(SearchOutcome outcome) {
    Enqueue(DeskChange{DeskChange::Kind::record, Now(), {}, {}, std::move(outcome)});
}

void DeskSync::ClaimDue(int limit, std::chrono::seconds interval, std::chrono::seconds requestTimeout,
                        std::chrono::seconds margin,
                        std::function<void(std::vector<std::u16string>)> claimed) {
    Enqueue(Claim{limit, interval, requestTimeout + margin, std::move(claimed)});
}

void DeskSync::Release(std::u16string identifier) {
    Enqueue(Unclaim{std::move(identifier)});
}

void DeskSync::Hold(std::vector<std::u16string> identifiers, std::chrono::seconds requestTimeout,
                    std::chrono::seconds margin) {
    Enqueue(HoldEntries{std::move(identifiers), requestTimeout + margin});
}

void DeskSync::Then(std::function<void()> done) {
    Enqueue(Marker{std::move(done)});
}

void DeskSync::Flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = enqueued_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

void DeskSync::Enqueue(Task task) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        ++enqueued_;
    }
    if (::write(wake_[1], "t", 1) < 0) {
        // The pipe is full: the thread wakes all the same.
    }
}

std::int64_t DeskSync::Now() const {
    if (settings_.clock) {
        return settings_.clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void DeskSync::Work() {
    if (!settings_.journal.empty()) {
        try {
            journal_ = std::make_unique<DeskJournal>(settings_.journal);
            pending_ = journal_->Kept();
            if (journal_->Unreadable() > 0) {
                Fail(text::fromUtf8(std::to_string(journal_->Unreadable()) + " line(s) of the journal " +
                                    settings_.journal.string() + " could not be read and are skipped"));
            }
        } catch (const StoreFailure& failure) {
            Fail(text::fromUtf8(std::string(failure.what()) +
                                "; changes made while the database is away are kept in memory only"));
        }
    }
    view_ = settings_.shown;
    shown_ = settings_.shown;
    for (const DeskChange& change : pending_) {
        Apply(change);
    }
    Connect();

    std::deque<Task> tasks;
    for (;;) {
        Sleep();
        bool stopping = false;
        {
            const std::lock_guard lock(mutex_);
            tasks.swap(queue_);
            stopping = stopping_;
        }
        if (listener_) {
            Hear();
        }
        const std::uint64_t taken = tasks.size();
        Do(tasks);
        tasks.clear(); // the tasks' captures go before the work counts as done
        bool more = false;
        {
            const std::lock_guard lock(mutex_);
            finished_ += taken;
            more = !queue_.empty();
        }
        done_.notify_all();
        if (stopping && !more) {
            return;
        }
        if (!Online() && !stopping && std::chrono::steady_clock::now() >= retryAt_) {
            Connect();
        }
    }
}

void DeskSync::Sleep() {
    int timeout = -1;
    if (!Online()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - std::chrono::steady_clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
    }
    const int socket = listener_ ? listener_->Socket() : -1;
    if (listener_ && socket < 0) {
        timeout = 0; // the connection is gone: Hear finds out at once
    }
    pollfd waits[2] = {{wake_[0], POLLIN, 0}, {socket, POLLIN, 0}};
    if (::poll(waits, 2, timeout) < 0 && errno != EINTR) {
        // Nothing to wait on: go round, as after a wake.
    }
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
}

void DeskSync::Do(std::deque<Task>& tasks) {
    std::vector<DeskChange> changes;
    // The changes before a task that is not one go first: a claim or a release comes after the record
    // queued before it, and a clear sees the adds before it.
    const auto send = [&] {
        if (!changes.empty()) {
            Change(changes);
            changes.clear();
        }
    };
    for (Task& task : tasks) {
        if (auto* change = std::get_if<DeskChange>(&task)) {
            changes.push_back(std::move(*change));
        } else if (const auto* clear = std::get_if<ClearAll>(&task)) {
            send();
            if (!view_.empty()) {
                changes.push_back({DeskChange::Kind::remove, clear->at, identifiersOf(view_), {}, {}});
            }
        } else if (auto* claim = std::get_if<Claim>(&task)) {
            send();
            ClaimNow(*claim);
        } else if (const auto* unclaim = std::get_if<Unclaim>(&task)) {
            send();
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
            if (const auto& done = std::get<Marker>(task).done) {
                Guarded(done);
            }
        }
    }
    send();
}

void DeskSync::Change(std::vector<DeskChange>& changes) {
    std::size_t sent = 0;
    while (Online() && sent < changes.size()) {
        // A run of ended searches goes as one batch, one transaction.
        std::size_t end = sent + 1;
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
                Send(changes[sent]);
            }
        });
        if (!Online()) {
            break; // the connection went: this change and the rest wait in the journal
        }
        sent = end;
    }
    if (sent < changes.size()) {
        Keep(std::vector<DeskChange>(changes.begin() + static_cast<std::ptrdiff_t>(sent), changes.end()));
    }
    for (const DeskChange& change : changes) {
        Apply(change);
    }
    ShowList();
}

void DeskSync::Send(const DeskChange& change) {
    switch (change.kind) {
    case DeskChange::Kind::add:
        list_->Add(change.identifiers);
        break;
    case DeskChange::Kind::remove:
        list_->Remove(change.identifiers);
        break;
    case DeskChange::Kind::note:
        items_->SetNote(change.identifiers.front(), change.note, change.at, false);
        break;
    case DeskChange::Kind::record:
        items_->Record({change.outcome});
        break;
    }
}

void DeskSync::ClaimNow(Claim& claim) {
    std::vector<std::u16string> claimed;
    if (Online()) {
        const UnixSeconds dueBefore = Now() / 1000 - claim.interval.count();
        Try([&] { claimed = list_->ClaimDue(settings_.desk, claim.limit, dueBefore, claim.lease); });
    }
    if (claim.claimed) {
        Guarded([&] { claim.claimed(std::move(claimed)); });
    }
}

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
    if (everyItem) {
        items = identifiersOf(view_);
    } else {
        // Once each, in the order first named.
        std::unordered_set<std::u16string> named;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const std::u16string& item) { return !named.insert(item).second; }),
                    items.end());
    }
    if (Online() && !items.empty()) {
        Try([&] { ReadRecords(std::move(items)); });
    }
}

void DeskSync::Connect() {
    try {
        // Listening before anything is read: a change made meanwhile is heard, not missed.
        listener_ = std::make_unique<PgListener>(settings_.connection, pg::kAnnouncementChannel);
        list_ = PgSharedList::Open(settings_.connection);
        OpenedStore opened = PgStore::Open(settings_.connection, Now() / 1000);
        // PgStore::Open makes nothing else.
        items_.reset(static_cast<PgStore*>(opened.store.release()));
        Tell(Link::online, opened.opening.database);
        Replay();
        ReadList();
        ReadRecords(identifiersOf(view_));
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
    // What the server refuses is said and dropped, or the journal would never empty; a lost connection
    // leaves the journal for the next try, and what was sent already is sent again then, to the same end.
    const auto refusable = [&](const std::function<void()>& work) {
        try {
            work();
        } catch (const StoreFailure& failure) {
            if (connectionLost(failure)) {
                throw;
            }
            Fail(text::fromUtf8(failure.what()));
        }
    };
    for (std::size_t at = 0; at < pending_.size();) {
        const DeskChange& change = pending_[at];
        if (change.kind != DeskChange::Kind::record) {
            refusable([&] {
                if (change.kind == DeskChange::Kind::note) {
                    items_->SetNote(change.identifiers.front(), change.note, change.at, true);
                } else {
                    Send(change);
                }
            });
            ++at;
            continue;
        }
        std::vector<SearchOutcome> outcomes;
        std::vector<std::u16string> identifiers;
        for (; at < pending_.size() && pending_[at].kind == DeskChange::Kind::record; ++at) {
            outcomes.push_back(pending_[at].outcome);
            identifiers.push_back(pending_[at].outcome.identifier);
        }
        refusable([&] {
            // A later search made elsewhere meanwhile stands.
            std::unordered_map<std::u16string, UnixSeconds> lastSearch;
            for (const ItemRecord& record : items_->Find(identifiers)) {
                if (record.lastSearchAt) {
                    lastSearch.emplace(record.identifier, *record.lastSearchAt);
                }
            }
            std::erase_if(outcomes, [&](const SearchOutcome& outcome) {
                const auto found = lastSearch.find(outcome.identifier);
                return found != lastSearch.end() && found->second > outcome.endedAt;
            });
            items_->Record(outcomes);
        });
    }
    pending_.clear();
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
    view_ = list_->Entries();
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

void DeskSync::Try(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreFailure& failure) {
        if (connectionLost(failure)) {
            Lost(failure);
        } else {
            Fail(text::fromUtf8(failure.what()));
        }
    } catch (const std::exception& failure) {
        Fail(text::fromUtf8(failure.what()));
    }
}

void DeskSync::Lost(const StoreFailure&) {
    // A server restarted, or a connection dropped while idle: the next turn of the thread connects again
    // at once, and says away only if that fails.
    Disconnect();
    retryAt_ = std::chrono::steady_clock::now();
}

void DeskSync::Away(const std::string& words, Link link) {
    Disconnect();
    retryAt_ = std::chrono::steady_clock::now() + settings_.retryInterval;
    ShowList(); // the journal may have changed the list the window showed at start
    Tell(link, text::fromUtf8(words));
}

void DeskSync::Disconnect() {
    listener_.reset();
    items_.reset();
    list_.reset();
}

void DeskSync::Keep(const std::vector<DeskChange>& changes) {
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

void DeskSync::Apply(const DeskChange& change) {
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

void DeskSync::ShowList() {
    if (view_ == shown_) {
        return;
    }
    shown_ = view_;
    if (listeners_.listChanged) {
        Guarded([&] { listeners_.listChanged(view_); });
    }
}

void DeskSync::Guarded(const std::function<void()>& work) noexcept {
    guarded(work, listeners_.failed);
}

void DeskSync::Fail(std::u16string words) noexcept {
    tellFailure(listeners_.failed, std::move(words));
}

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
