#include "team/SharedDesk.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <QMetaObject>

#include "files/AtomicFile.h"
#include "net/SiteClient.h"
#include "search/PostBox.h"
#include "store/DeskSync.h"
#include "store/StoreFailure.h"

// The desk's thread posts to the window through this, never to a desk that is gone: a retired desk's
// late answers are dropped here.
class TSharedDesk::Mailbox {
public:
    explicit Mailbox(TSharedDesk* desk) : Desk(desk), Box(desk) {}

    void Post(std::function<void(TSharedDesk&)> work) {
        Box.Post([desk = Desk, work = std::move(work)] { work(*desk); });
    }
    void Retire() { Box.Close(); }

private:
    TSharedDesk* Desk;
    TPostBox Box;
};

namespace {

// Only entries never searched are due when the list searches nothing again by itself.
constexpr std::chrono::seconds NeverAgain = std::chrono::hours(24 * 365 * 100);

} // namespace

TSharedDesk::TSharedDesk(std::filesystem::path journal, std::filesystem::path copyOf, QObject* parent)
    : QObject(parent), Journal(std::move(journal)), CopyOfFile(std::move(copyOf)),
      RequestTimeout(std::chrono::duration_cast<std::chrono::seconds>(SiteClientLimits::defaultRequest)) {
    qRegisterMetaType<TSharedDesk::Link>();
    Renewal.setTimerType(Qt::CoarseTimer);
    Renewal.setInterval(std::max(RequestTimeout, std::chrono::seconds(1)));
    connect(&Renewal, &QTimer::timeout, this, &TSharedDesk::Renew);
    Renewal.start();
}

TSharedDesk::~TSharedDesk() {
    if (Post)
        Post->Retire();
    // What is queued reaches the database or the journal before the program ends.
    Desk.reset();
}

void TSharedDesk::Await() {
    if (!Desk)
        Linked(Link::connecting, {});
}

void TSharedDesk::Open(const std::string& connection, const std::u16string& name,
                       std::vector<store::SharedEntry> shown) {
    if (Post)
        Post->Retire();
    // The old desk finishes its queue on a thread of its own: the window does not wait for it. A desk that
    // follows it on the journal ends it first.
    std::unique_ptr<store::DeskSync> old = std::move(Desk);
    const auto retire = [&old] {
        if (old)
            std::thread([leaving = std::move(old)]() mutable { leaving.reset(); }).detach();
    };
    Claimed.clear();
    Asked.clear();
    StoppedUntil.reset();
    OwnInFlight = 0;
    Unsure = 0;
    CopyName = name;
    Waiting.reset();
    HeldRecords.clear();
    std::vector<std::function<void(store::DeskSync&)>> early = std::exchange(Early, {});
    if (connection.empty()) {
        Post.reset();
        // What the user types from now on is this desk's alone: sharing again merges it.
        std::error_code ignored;
        std::filesystem::remove(CopyOfFile, ignored);
        retire();
        Linked(Link::none, {});
        return;
    }
    const bool copy = IsCopyOf(name);
    std::vector<store::SharedEntry> merged;
    if (!copy)
        merged = shown;

    Post = std::make_shared<Mailbox>(this);
    store::DeskSync::Listeners listeners;
    listeners.listChanged = [post = Post](std::vector<store::SharedEntry> entries) {
        post->Post([entries = std::move(entries)](TSharedDesk& desk) { desk.Arrived(entries); });
    };
    listeners.recordsChanged = [post = Post](std::vector<store::ItemRecord> records) {
        post->Post([records = std::move(records)](TSharedDesk& desk) { desk.RecordsArrived(records); });
    };
    listeners.connection = [post = Post](store::DeskSync::Link link, std::u16string words) {
        post->Post([link, words = QString::fromStdU16String(words)](TSharedDesk& desk) {
            desk.Linked(link == store::DeskSync::Link::online  ? Link::online
                        : link == store::DeskSync::Link::newer ? Link::newer
                                                               : Link::away,
                        words);
        });
    };
    listeners.failed = [post = Post](std::u16string words) {
        post->Post(
            [words = QString::fromStdU16String(words)](TSharedDesk& desk) { emit desk.failed(words); });
    };
    Linked(Link::connecting, {});
    try {
        Desk = std::make_unique<store::DeskSync>(
            store::DeskSync::Settings{connection, {}, Journal, std::move(shown), RetryInterval, {}},
            std::move(listeners), std::move(old));
    } catch (const store::StoreFailure& failure) {
        retire();
        Post->Retire();
        Post.reset();
        Linked(Link::none, {});
        emit failed(QString::fromUtf8(failure.what()));
        return;
    }
    if (!copy) {
        if (!merged.empty())
            Own([merged](store::DeskSync& desk) { desk.Merge(merged); });
        // Only once the entries are in the database or its journal is the kept list this database's copy:
        // a program killed before then merges them again at its next start instead of dropping them.
        Unconfirmed();
    }
    for (std::function<void(store::DeskSync&)>& change : early)
        Own(std::move(change));
}

bool TSharedDesk::IsCopyOf(const std::u16string& name) const {
    std::ifstream in(CopyOfFile, std::ios::binary);
    const std::string was((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.is_open() && was == QString::fromStdU16String(name).toStdString();
}

void TSharedDesk::Unconfirmed() {
    if (!Desk)
        return; // kept for the database's first word, in memory: a kill before it loses the change
    if (Unsure++ == 0) {
        std::error_code ignored;
        std::filesystem::remove(CopyOfFile, ignored);
    }
    Desk->Then([post = Post] {
        post->Post([](TSharedDesk& desk) {
            if (--desk.Unsure == 0)
                desk.MarkCopyOf(desk.CopyName);
        });
    });
}

void TSharedDesk::MarkCopyOf(const std::u16string& name) {
    using std::filesystem::perms;
    // Replaced whole, so that a kill never leaves half a name. Written after each burst of changes, so not
    // waited onto the disk: a power cut that loses it only merges the kept list again.
    if (const std::error_code error =
            replaceFileAtomically(CopyOfFile, QString::fromStdU16String(name).toStdString(),
                                  perms::owner_read | perms::owner_write, false))
        emit failed(QString::fromLocal8Bit(error.message()));
}

void TSharedDesk::SetRequestTimeout(std::chrono::seconds timeout) {
    RequestTimeout = timeout;
    Renewal.setInterval(std::max(RequestTimeout, std::chrono::seconds(1)));
}

void TSharedDesk::Renew() {
    if (Desk && Online() && !Asked.empty())
        Desk->Hold(std::vector<std::u16string>(Asked.begin(), Asked.end()), RequestTimeout, RequestTimeout);
}

void TSharedDesk::Own(std::function<void(store::DeskSync&)> change) {
    if (!Desk) {
        if (Current == Link::connecting)
            Early.push_back(std::move(change));
        return;
    }
    change(*Desk);
    ++OwnInFlight;
    Desk->Then([post = Post] {
        post->Post([](TSharedDesk& desk) {
            if (--desk.OwnInFlight == 0 && desk.Waiting)
                desk.Arrived(*std::exchange(desk.Waiting, std::nullopt));
        });
    });
}

void TSharedDesk::Arrived(std::vector<store::SharedEntry> entries) {
    if (OwnInFlight > 0) {
        // The list as it was before the user's latest change: the list after it follows.
        Waiting = std::move(entries);
        return;
    }
    emit listArrived(entries);
    for (const std::vector<store::ItemRecord>& records : std::exchange(HeldRecords, {}))
        emit recordsArrived(records);
}

void TSharedDesk::RecordsArrived(const std::vector<store::ItemRecord>& records) {
    // Records of entries that a held list brings wait for it.
    if (Waiting)
        HeldRecords.push_back(records);
    else
        emit recordsArrived(records);
}

void TSharedDesk::Linked(Link link, const QString& words) {
    if (link == Current)
        return;
    Current = link;
    emit linkChanged(link, words);
}

void TSharedDesk::Add(const std::vector<std::u16string>& keys) {
    if (keys.empty())
        return;
    Own([keys](store::DeskSync& desk) { desk.Add(keys); });
    Unconfirmed();
}

void TSharedDesk::Remove(const std::vector<std::u16string>& keys) {
    if (keys.empty())
        return;
    for (const std::u16string& key : keys) {
        Claimed.erase(key);
        Asked.erase(key);
    }
    Own([keys](store::DeskSync& desk) { desk.Remove(keys); });
}

void TSharedDesk::SetNote(const std::u16string& key, const std::u16string& note) {
    Own([key, note](store::DeskSync& desk) { desk.SetNote(key, note); });
    Unconfirmed();
}

void TSharedDesk::SetNotes(const std::vector<std::pair<std::u16string, std::u16string>>& notes) {
    for (const auto& [key, note] : notes)
        SetNote(key, note);
}

void TSharedDesk::Hold(const std::vector<std::u16string>& keys) {
    if (!Desk || keys.empty())
        return;
    Claimed.insert(keys.begin(), keys.end());
    Asked.insert(keys.begin(), keys.end());
    Desk->Hold(keys, RequestTimeout, RequestTimeout);
}

void TSharedDesk::Ended(const store::SearchOutcome& outcome) {
    const bool claimed = Claimed.erase(outcome.identifier) > 0;
    Asked.erase(outcome.identifier);
    if (!outcome.succeeded && Online())
        StopSearching(outcome.failureReason);
    else if (std::exchange(StoppedUntil, std::nullopt))
        emit searchesResumed();
    const auto record = [outcome, claimed](store::DeskSync& desk) {
        if (outcome.succeeded)
            desk.Record(outcome);
        if (claimed)
            desk.Release(outcome.identifier);
    };
    // A record changes no entry: the list need not wait for it.
    if (Desk)
        record(*Desk);
    else if (Current == Link::connecting)
        Early.push_back(record);
}

void TSharedDesk::StopSearching(const std::u16string& reason) {
    // Tried again after a request's time limit: a desk whose way to the site came back takes its share.
    const bool already = StoppedUntil.has_value();
    StoppedUntil = std::chrono::steady_clock::now() + RequestTimeout;
    Asked.clear();
    if (Desk)
        for (const std::u16string& key : std::exchange(Claimed, {}))
            Desk->Release(key);
    if (!already)
        emit searchesStopped(QString::fromStdU16String(reason));
}

void TSharedDesk::ClaimDue(int limit, std::optional<std::chrono::minutes> interval,
                           std::function<void(const std::vector<std::u16string>&)> claimed) {
    if (!Desk)
        return;
    if (StoppedUntil && std::chrono::steady_clock::now() < *StoppedUntil) {
        // Answered later, as a claim is: the list asks again at its next turn.
        QMetaObject::invokeMethod(
            this, [claimed = std::move(claimed)] { claimed({}); }, Qt::QueuedConnection);
        return;
    }
    const std::chrono::seconds due = interval ? std::chrono::seconds(*interval) : NeverAgain;
    Desk->ClaimDue(limit, due, RequestTimeout, RequestTimeout,
                   [post = Post, claimed = std::move(claimed)](std::vector<std::u16string> keys) {
                       post->Post([keys = std::move(keys), claimed](TSharedDesk& desk) {
                           desk.Claimed.insert(keys.begin(), keys.end());
                           claimed(keys);
                       });
                   });
}

void TSharedDesk::Flush() {
    if (Desk)
        Desk->Flush();
}
