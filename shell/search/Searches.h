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
class TSiteAccess;

// The window's searches: each gets a fresh result file in the scratch folder and a job request, which
// waits for its turn under MaxJobs, or for the keychain's first answer (at most KeychainWaitLimit);
// start failures collected from the jobs' threads are shown. The file of an entry's earlier search is
// deleted once that search has ended and no view uses the file, so that refreshing does not fill the
// scratch folder.
class TSearches : public QObject {
    Q_OBJECT

public:
    // How long a search waits for the keychain's first answer before it fails for want of it.
    static constexpr int KeychainWaitLimit = 10000;

    TSearches(TSiteAccess& access, QObject* parent);
    ~TSearches() override;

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
    void SearchAll(const std::vector<Wanted>& wanted);

    bool Promote(const TBarcods& item) { return Requests.Promote(item); }
    // Waiting for its turn, or for the keychain.
    bool IsWaiting(const TBarcods& item) const { return Requests.IsWaiting(item); }
    void Cancel(const TBarcods& item) { Requests.Cancel(item); }
    void CancelAll() { Requests.CancelAll(); }
    // At close: nobody waits for the keychain any more; the held searches end failed.
    void DropHeld() { Requests.DropHeld(); }

    // Shows why deferred starts failed, once each.
    void ReportStartFailures();

signals:
    // Searches of these items (store keys: the identifiers trimmed) were queued.
    void queued(const std::vector<std::u16string>& keys);
    // Searches were requested (and start failures shown): their marks need watching.
    void requested();
    // Held searches went on (or failed) after the keychain's answer or its wait's end.
    void released();

private:
    // Gives the item a fresh result file for text and marks it queued, then requests its job.
    void Request(const std::shared_ptr<TBarcods>& item, const QString& text, const SiteSettings& settings,
                 const JobCredentials& credentials);
    // giveUp: the keychain has kept them waiting too long, and its pending state refuses them.
    void ReleaseHeld(bool giveUp);

    struct SupersededFile {
        QString path;
        std::shared_ptr<const TJobEnd> job; // the search that writes it
        std::weak_ptr<const TBarcods> item; // a name drawn again makes it the item's current file
    };

    TSiteAccess& Access;
    JobRequests Requests;
    std::vector<SupersededFile> Superseded;
    std::function<bool(const QString&)> FileInUse;
    QTimer* KeychainWait;
    QString ResultFolder;
    std::mt19937 Random;
};
