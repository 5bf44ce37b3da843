#include "search/Searches.h"

#include <ctime>
#include <exception>

#include <QFile>
#include <QStringList>
#include <QTimer>

#include "list/IdentifierForm.h"
#include "messages/MessageBoxes.h"
#include "search/ResultFileName.h"
#include "settings/SiteAccess.h"

TSearches::TSearches(TSiteAccess& access, QObject* parent)
    : QObject(parent), Access(access), KeychainWait(new QTimer(this)) {
    Random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    KeychainWait->setSingleShot(true);
    KeychainWait->setInterval(KeychainWaitLimit);
    connect(KeychainWait, &QTimer::timeout, this, [this] { ReleaseHeld(true); });
    connect(&Access, &TSiteAccess::credentialsChanged, this, [this] { ReleaseHeld(false); });
}

TSearches::~TSearches() = default;

void TSearches::Search(const std::shared_ptr<TBarcods>& item, const QString& text) {
    SearchAll({{item, text}});
}

void TSearches::SearchAll(const std::vector<Wanted>& wanted) {
    if (wanted.empty())
        return;
    const SiteSettings settings = Access.ReadSiteSettings();
    const JobCredentials credentials = Access.CredentialsForJob(settings);
    std::vector<std::u16string> keys;
    keys.reserve(wanted.size());
    for (const Wanted& search : wanted) {
        Request(search.item, search.text, settings, credentials);
        keys.push_back(identifierKey(search.text.toStdU16String()));
    }
    DeleteSupersededFiles();
    ReportStartFailures();
    emit queued(keys);
    emit requested();
}

void TSearches::Request(const std::shared_ptr<TBarcods>& item, const QString& text,
                        const SiteSettings& settings, const JobCredentials& credentials) {
    if (!item->FileName.empty())
        Superseded.push_back({QString::fromStdU16String(item->FileName), item->LatestJob, item});
    item->FileName = resultFileName(ResultFolder, text, std::uniform_int_distribution<int>(0, 9999)(Random))
                         .toStdU16String();
    item->Status.store(bsQueued, std::memory_order_release);
    // The site knows Latin letters alone: Cyrillic ones that look like them are searched as those.
    Requests.Request(item, latinSpelling(text.toStdU16String()), settings.MaxJobs, credentials);
    if (Requests.HasHeld() && !KeychainWait->isActive())
        KeychainWait->start();
}

void TSearches::ReleaseHeld(bool giveUp) {
    if (!Requests.HasHeld())
        return;
    const SiteSettings settings = Access.ReadSiteSettings();
    const JobCredentials credentials = Access.CredentialsForJob(settings);
    // Asked again meanwhile (another host or login): the new answer releases them.
    if (credentials.keychainPending && !giveUp)
        return;
    KeychainWait->stop();
    Requests.ReleaseHeld(settings.MaxJobs, credentials);
    emit released();
}

void TSearches::DeleteSupersededFiles() {
    std::erase_if(Superseded, [this](const SupersededFile& old) {
        // A search that runs writes its file later; one that never started writes nothing.
        if (old.job) {
            const std::int32_t status = old.job->Status.load(std::memory_order_acquire);
            if (status != bsDone && status != bsFailed)
                return false;
        }
        if (FileInUse && FileInUse(old.path))
            return false;
        // The same name drawn again for a newer search: the file is current, not old.
        if (const auto item = old.item.lock(); item && QString::fromStdU16String(item->FileName) == old.path)
            return true;
        QFile::remove(old.path);
        return true;
    });
}

void TSearches::ReportStartFailures() {
    QStringList failures;
    for (const std::string& failure : Requests.TakeStartFailures())
        failures << QString::fromStdString(failure);
    if (!failures.isEmpty())
        showExceptionBox(failures.join(QLatin1Char('\n')));
}
