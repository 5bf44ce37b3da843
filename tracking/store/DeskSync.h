#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/DeskCopy.h"
#include "store/DeskJournal.h"
#include "store/DeskQueue.h"
#include "store/ItemRecord.h"
#include "store/SharedList.h"

namespace store {

class PgListener;
class PgSharedList;
class PgStore;

// One desk's side of the list that a team's desks share in a PostgreSQL database: the entries in order,
// their notes, the items' statuses, and the list's own searches, each entry claimed by one desk at a time.
//
// The desk's window drives it from one thread and never waits for the database: every call queues work
// for the desk's own thread and returns. That thread talks to the database (three connections: the list,
// the items, and one that listens for the other desks' announcements) and answers through the listeners.
//
// While the database answers, the desk's changes go straight to it, and the other desks hear of each
// within a few hundred milliseconds. When it does not (at start, or a connection lost later), the desk
// says so once (connection: away, with the failure's words), keeps working on its local copy, and tries
// again every retryInterval: its changes go to the journal, a file of the desk's own that a restart reads
// again, and listChanged shows the local copy at once. The window meanwhile shows that local copy, and
// keeps writing its kept list and its own item store as it always does; this class does not manage
// them. Once the database answers again, the desk says so (connection: online), sends the journal in
// order, empties it, and reads the whole list and the records of its entries anew, since announcements
// made meanwhile were not heard.
//
// Changes that meet on the way back (DeskCopy keeps the local copy by these rules, replayJournal sends the
// journal by them):
// - An entry that one desk removes goes, whatever status another desk recorded for it meanwhile: a
//   removal wins over a status change. An ended search never adds an entry back; the item's history and
//   note stay in the database, as with any removal.
// - An entry that one desk adds while another removed it meanwhile comes back (at the end of the list):
//   the user typed it.
// - Of two notes of one item, the later one wins: a note kept in the journal is written only over a note
//   changed no later than it was typed (both timed by the desks' clocks, which should agree, as NTP keeps
//   them). A note typed while the database answers is always written.
// - Of two searches of one item, the later one wins: an outcome from the journal older than the item's
//   last search in the database is dropped.
// - Clear removes the entries that the desk shows when it comes to it, not entries it never saw.
//
// Claims: ClaimDue takes up to limit due entries for the list's own searches, each held by this desk
// until Release or until its lease (requestTimeout + margin) runs out, so a desk that stops in the middle
// of a search, or dies, loses its claims once their leases end. A user's own search needs no claim. While
// the database is away nothing is claimed.
class DeskSync {
public:
    // newer: a newer program set the database up; the desk keeps away from it as from a database that
    // does not answer, its changes kept in the journal until a program that knows the database sends them.
    enum class Link { online, away, newer };

    // Called on the desk's thread; a listener that needs another thread posts to it.
    struct Listeners {
        // The whole list, in order, with notes, whenever it differs from what was told last (at first,
        // Settings::shown): after a change by any desk (this one's own at once, away or not), after the
        // list is read anew on coming online, and at start when the journal changed the list shown.
        std::function<void(std::vector<SharedEntry>)> listChanged;
        // Items whose status or note another desk changed, as the database now has them; after coming
        // back online, the records of every entry.
        std::function<void(std::vector<ItemRecord>)> recordsChanged;
        // online: the database's name, user and server; away: why, in the failure's words. Never the
        // password. Said once per change of state.
        std::function<void(Link, std::u16string)> connection;
        // A change the database refused for good (it is dropped), or a journal that cannot be written (the
        // changes are then kept in memory only), in words.
        std::function<void(std::u16string)> failed;
    };

    struct Settings {
        // A libpq connection string, key=value or a postgresql:// URI.
        std::string connection;
        // The desk's name, unique among the desks: its claims are held in it. NewDeskName() when empty.
        std::u16string desk;
        // The journal of changes made while away (DeskJournal).
        std::filesystem::path journal;
        // The list as the window shows it at start (its kept list): the local copy until the database
        // answers.
        std::vector<SharedEntry> shown;
        std::chrono::milliseconds retryInterval = std::chrono::seconds(30);
        // Unix milliseconds; the system's clock when empty.
        std::function<std::int64_t()> clock;
    };

    // predecessor: the desk this one follows on the same journal (the settings named another database, or
    // the same one anew): its thread ends, its queue in the database or the journal, before this one reads
    // the journal, so that nothing the old one journals is missed or emptied away unsent. The caller does
    // not wait for it.
    DeskSync(Settings settings, Listeners listeners, std::unique_ptr<DeskSync> predecessor = {});
    // Does everything queued (while away, into the journal), then stops the thread. A database that does
    // not let it finish within kCloseGrace is given up: what is left goes to the journal, so the close
    // takes a few seconds at most. Claims still held are not released: their leases run out.
    ~DeskSync();

    static constexpr std::chrono::milliseconds kCloseGrace = std::chrono::seconds(2);

    DeskSync(const DeskSync&) = delete;
    DeskSync& operator=(const DeskSync&) = delete;

    // Adds the identifiers (trimmed, as the store keys them) that the list lacks, at its end, in order.
    void Add(std::vector<std::u16string> identifiers);
    // Adds the entries of a list kept before the desk shared it, as Add does, with their notes: a note goes
    // only over an older one (one of unknown time only where the database's note has no known time either).
    void Merge(const std::vector<SharedEntry>& entries);
    void Remove(std::vector<std::u16string> identifiers);
    void Clear();
    // An empty note removes the item's note.
    void SetNote(std::u16string identifier, std::u16string note);
    // A search that ended at this desk, claimed or the user's own.
    void Record(SearchOutcome outcome);

    // Claims up to limit entries never searched or last searched interval or longer ago (by any desk),
    // and passes them to claimed on the desk's thread: nothing while away.
    void ClaimDue(int limit, std::chrono::seconds interval, std::chrono::seconds requestTimeout,
                  std::chrono::seconds margin, std::function<void(std::vector<std::u16string>)> claimed);
    // Gives up the claim on the entry, its search having ended and been recorded.
    void Release(std::u16string identifier);
    // Claims the entries, due or not, for searches the desk's user asked for, so that no other desk
    // claims them meanwhile; an entry another desk holds stays with it (both search it then). Released
    // as claimed ones are; nothing while away.
    void Hold(std::vector<std::u16string> identifiers, std::chrono::seconds requestTimeout,
              std::chrono::seconds margin);

    // Calls done on the desk's thread once everything queued before it is done and told: the listeners'
    // calls for those changes come before it.
    void Then(std::function<void()> done);

    // Returns when everything queued before it is done and its listeners have returned. Never call it
    // from a listener: the desk's thread would wait for itself.
    void Flush();

    // A name for this desk: the host's name, the process and a random part.
    static std::u16string NewDeskName();

private:
    std::int64_t Now() const;
    void Work();
    // Sleeps until work is queued, the listening connection has something, or the next try is due.
    void Sleep();
    void Do(std::deque<DeskTask>& tasks);
    void Change(std::vector<DeskChange>& changes);
    void ClaimNow(Claim& claim);
    void Hear();

    // Connects, sends the journal, reads everything anew; away when any of it fails.
    void Connect();
    void Replay();
    void ReadList();
    void ReadRecords(std::vector<std::u16string> identifiers);
    // Runs work on the database: a lost connection is Lost, a refusal is said (failed) and dropped.
    void Try(const std::function<void()>& work);
    // The connections are gone: try once more at once, then away.
    void Lost(const StoreFailure& failure);
    void Away(const std::string& words, Link link = Link::away);
    void Disconnect();
    bool Online() const { return list_ != nullptr; }

    // Keeps changes that could not reach the database, in the journal and in memory.
    void Keep(const std::vector<DeskChange>& changes);
    // Tells listChanged of the local copy, unless it is what was told last.
    void ShowList();

    void Guarded(const std::function<void()>& work) noexcept;
    void Fail(std::u16string words) noexcept;
    void Tell(Link link, std::u16string words) noexcept;

    const Settings settings_;
    const Listeners listeners_;

    // The desk's thread only.
    std::unique_ptr<PgSharedList> list_; // null while away
    std::unique_ptr<PgStore> items_;
    std::unique_ptr<PgListener> listener_;
    std::unique_ptr<DeskJournal> journal_; // null when the file cannot be used
    std::vector<DeskChange> pending_;      // the journal's changes, not yet in the database
    DeskCopy copy_;                        // the list as this desk knows it
    std::optional<Link> told_;
    std::chrono::steady_clock::time_point retryAt_;

    DeskQueue queue_;
    std::unique_ptr<DeskSync> predecessor_; // the desk's thread ends it first

    std::thread thread_; // last: it starts once everything above is ready
};

} // namespace store
