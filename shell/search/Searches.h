#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "job/JobRequests.h"

class QTimer;
class TApiRequestCount;
class TApiTickets;
class TSiteAccess;
namespace store {
class ApiBook;
}

// The window's searches: each gets a fresh result file in the scratch folder and a job request, which
// waits for its turn under MaxJobs, or for the keychain's first answer (at most KeychainWaitLimit);
// start failures collected from the jobs' threads are shown.
//
// Where a search goes ([Api] Mode): the list's own searches (at start, on the schedule, "Обновить все",
// "Обновить с ошибками", a batch brought in) go to the business site with Mode=off, to single access one
// item a request with Mode=single (under MaxJobs and the day's limit), and in tickets of batch access with
// Mode=batch. The user's own search of one entry goes to the site while a site account is set, and
// without one to single access. The file of an entry's earlier search is
// deleted once that search has ended and no view uses the file, so that refreshing does not fill the
// scratch folder.
class TSearches : public QObject {
    Q_OBJECT

public:
    // How long a search waits for the keychain's first answer before it fails for want of it.
    static constexpr int KeychainWaitLimit = 10000;

    // Who asked for a search.
    enum class Origin { user, list };
    using Book = std::function<void(std::function<void(store::ApiBook*)>)>;

    TSearches(TSiteAccess& access, QObject* parent);
    ~TSearches() override;

    // Where the store keeps this desk's use of the tracking service (TItemStatuses::UseBook); set once,
    // before the first search.
    void SetApiBook(Book book);

    // Where the result files go, without a trailing separator.
    void SetResultFolder(const QString& folder) { ResultFolder = folder; }
    // Whether a view waits on or shows a result file, which must stay meanwhile.
    void SetFileInUse(std::function<bool(const QString&)> inUse) { FileInUse = std::move(inUse); }
    // Deletes the files of earlier searches that have ended and that no view uses.
    void DeleteSupersededFiles();

    // One search of the item for text (the identifier as typed this time), with the settings as they are
    // now.
    void Search(const std::shared_ptr<TBarcods>& item, const QString& text);
    // A search for each (item, text) pair, reading the settings once.
    struct Wanted {
        std::shared_ptr<TBarcods> item;
        QString text;
    };
    void SearchAll(const std::vector<Wanted>& wanted, Origin origin = Origin::list);

    bool Promote(const TBarcods& item) { return Requests.Promote(item); }
    // Waiting for its turn, for the keychain, or for a ticket's answer.
    bool IsWaiting(const TBarcods& item) const;
    // Waiting for a ticket of batch access.
    bool WaitsForTicket(const TBarcods& item) const;
    void Cancel(const TBarcods& item);
    void CancelAll();
    // At close: nobody waits for the keychain any more; the held searches end failed.
    void DropHeld() { Requests.DropHeld(); }

    // Shows why deferred starts failed, once each, and says once that single access stopped at the day's
    // limit.
    void ReportStartFailures();
    // Requests sent to batch access so far: for the benchmark and tests.
    int TicketRequestsSent() const;

signals:
    // Searches of these items (store keys: the identifiers trimmed) were queued.
    void queued(const std::vector<std::u16string>& keys);
    // Searches were requested (and start failures shown): their marks need watching.
    void requested();
    // Held searches went on (or failed) after the keychain's answer or its wait's end.
    void released();
    // A line for the foot of the view.
    void notice(const QString& text);

private:
    enum class Route { site, single, batch };
    static Route RouteOf(const SiteSettings& settings, Origin origin);
    // Gives the item a fresh result file for text and marks it queued.
    void Prepare(const std::shared_ptr<TBarcods>& item, const QString& text);
    // Prepares the item, then requests its job.
    void Request(const std::shared_ptr<TBarcods>& item, const QString& text, const SiteSettings& settings,
                 const JobCredentials& credentials);
    // The searches through the tracking service, or held while its keychain entry has not answered (unless
    // the wait was given up).
    void RequestApi(const std::vector<Wanted>& wanted, Route route, const SiteSettings& settings,
                    bool giveUp = false);
    // giveUp: the keychain has kept them waiting too long, and its pending state refuses them.
    void ReleaseHeld(bool giveUp);

    struct SupersededFile {
        QString path;
        std::shared_ptr<const TJobEnd> job; // the search that writes it
        std::weak_ptr<const TBarcods> item; // a name drawn again makes it the item's current file
    };

    TSiteAccess& Access;
    JobRequests Requests;
    std::shared_ptr<TApiRequestCount> ApiCount;
    TApiTickets* Tickets = nullptr;
    // Searches for the tracking service held for its keychain entry's answer, with where they go.
    struct HeldApiSearch {
        Wanted search;
        Route route;
    };
    std::vector<HeldApiSearch> HeldApi;
    std::vector<SupersededFile> Superseded;
    std::function<bool(const QString&)> FileInUse;
    QTimer* KeychainWait;
    QString ResultFolder;
    std::mt19937 Random;
};
