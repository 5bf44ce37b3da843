#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "list/ListSharing.h"
#include "store/ItemRecord.h"
#include "store/SharedList.h"

namespace store {
class DeskSync;
} // namespace store

// This desk's side of a list that several desks share through a database: the window's changes go there,
// and what the other desks changed comes back, on the window's thread, through the signals. The database
// work runs on a thread of its own; no call here waits for it.
//
// The window tells of its user's changes (adds, removals, notes) and of every search that ended here;
// the list the database holds comes back through listArrived, but never while one of this desk's own
// changes is still on its way, so that an older list never undoes what the user just did.
class TSharedDesk : public QObject, public TListSharing {
    Q_OBJECT

public:
    // journal: where changes wait while the database is away. copyOf: which database the window's kept
    // list is a copy of.
    TSharedDesk(std::filesystem::path journal, std::filesystem::path copyOf, QObject* parent);
    // Lets the database work finish what is queued (into the journal while away).
    ~TSharedDesk() override;

    // A database is set, and its password is being looked for: the user's changes wait for Open.
    void Await();
    // Shares the list through the database that connection names (libpq's string, its password included
    // when there is one); empty: stops sharing. name: the database as the settings name it, without a
    // password. shown: the list as the window shows it now, the desk's copy until the database answers;
    // when it is not a copy of this database's list (sharing starts, or another database is chosen), its
    // entries are added to the shared list, with their notes, rather than dropped.
    void Open(const std::string& connection, const std::u16string& name,
              std::vector<store::SharedEntry> shown);

    Link State() const override { return Current; }

    // How long a claim holds, from the site's request time limit: a desk that dies loses its claims then.
    void SetRequestTimeout(std::chrono::seconds timeout);
    std::chrono::seconds Lease() const override { return RequestTimeout + RequestTimeout; }
    // How long the database may stay away before it is asked again; tests shorten it. Takes effect at the
    // next Open.
    std::chrono::milliseconds RetryInterval = std::chrono::seconds(30);

    // The user's changes.
    void Add(const std::vector<std::u16string>& keys) override;
    void Remove(const std::vector<std::u16string>& keys) override;
    void SetNote(const std::u16string& key, const std::u16string& note) override;
    void SetNotes(const std::vector<std::pair<std::u16string, std::u16string>>& notes);
    void Hold(const std::vector<std::u16string>& keys) override;
    // A search ended here: it is recorded, and its entry's claim given up. A failed one is this desk's
    // own (the site gives an item's own failure, not found, as an answer, which ends a search well): it is
    // not recorded for every desk, and the desk stops claiming for a while, giving up what it holds, so
    // that the other desks search those entries; a search that succeeds here ends that.
    void Ended(const store::SearchOutcome& outcome);
    void ClaimDue(int limit, std::optional<std::chrono::minutes> interval,
                  std::function<void(const std::vector<std::u16string>&)> claimed) override;

    // Waits until what was asked so far is done and told: for tests, and nowhere on a user's path.
    void Flush();

signals:
    // The shared list, in order, with notes, when it differs from what was told before.
    void listArrived(const std::vector<store::SharedEntry>& entries);
    // Items whose status or note another desk changed.
    void recordsArrived(const std::vector<store::ItemRecord>& records);
    // The link changed: online, or away with the failure's words (never a password).
    void linkChanged(TSharedDesk::Link link, const QString& words);
    // A change the database refused, in words.
    void failed(const QString& words);
    // This desk's searches fail (words: the failure's), and it claims nothing for a while; or they work
    // again.
    void searchesStopped(const QString& words);
    void searchesResumed();

private:
    class Mailbox;

    // Runs change, then lets a list from the database through once every change before it is done; while
    // the desk awaits its database, keeps it for then.
    void Own(std::function<void(store::DeskSync&)> change);
    // Whether the kept list is a copy of the named database's list, and from now on it is.
    bool IsCopyOf(const std::u16string& name) const;
    void MarkCopyOf(const std::u16string& name);
    // A change of the user's is on its way (the kept list has it already): until it is in the database or
    // the journal, the kept list is no copy of the database's, so a program killed meanwhile merges it at
    // its next start instead of taking the database's list over it.
    void Unconfirmed();
    void Arrived(std::vector<store::SharedEntry> entries);
    void RecordsArrived(const std::vector<store::ItemRecord>& records);
    void Linked(Link link, const QString& words);
    void StopSearching(const std::u16string& reason);
    void Renew();

    const std::filesystem::path Journal;
    const std::filesystem::path CopyOfFile;
    std::unique_ptr<store::DeskSync> Desk;
    std::vector<std::function<void(store::DeskSync&)>> Early;
    std::shared_ptr<Mailbox> Post;
    Link Current = Link::none;
    std::chrono::seconds RequestTimeout;
    // Entries claimed or held here, released when their search ends.
    std::unordered_set<std::u16string> Claimed;
    // Of them, those the user asked for, which may wait their turn under MaxJobs (a claim is taken only for
    // a free place): held again every request's time limit, half their lease, so that another desk does
    // not take them meanwhile.
    std::unordered_set<std::u16string> Asked;
    QTimer Renewal;
    // While this desk's searches fail: claims wait until then.
    std::optional<std::chrono::steady_clock::time_point> StoppedUntil;
    int OwnInFlight = 0;
    // The database the kept list is a copy of, and the user's changes not yet confirmed (Unconfirmed).
    std::u16string CopyName;
    int Unsure = 0;
    std::optional<std::vector<store::SharedEntry>> Waiting;
    std::vector<std::vector<store::ItemRecord>> HeldRecords;
};
