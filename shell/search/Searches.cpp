/*
 * Sends each search to the site's job queue, to single requests or to batch tickets. SearchAll
 * reads the settings and picks one route for the whole call; Prepare then queues the item's old
 * result file for deletion and draws a new name as the search goes out. While the keychain has not
 * answered, site searches are held inside Requests and service searches in HeldApi; both share the
 * KeychainWait timer and leave through ReleaseHeld, on changed credentials or at the timeout.
 * SetApiBook must come before service searches for their requests to be counted.
 */
#include "search/Searches.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include <QFile>
#include <QStringList>
#include <QTimer>

#include "job/ApiJob.h"
#include "list/IdentifierForm.h"
#include "messages/MessageBoxes.h"
#include "search/ApiRequestCount.h"
#include "search/ApiTickets.h"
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

TSearches::~TSearches() {
    // Searches still running count their requests no more.
    if (ApiCount)
        ApiCount->Close();
}

void TSearches::SetApiBook(Book book) {
    // The counter takes a copy of book, since the next line moves it away.
    ApiCount = std::make_shared<TApiRequestCount>(book);
    Tickets = new TApiTickets(std::move(book), this);
}

void TSearches::Search(const std::shared_ptr<TBarcods>& item, const QString& text) {
    SearchAll({{item, text}}, Origin::user);
}

TSearches::Route TSearches::RouteOf(const SiteSettings& settings, Origin origin) {
    const ApiMode mode = settings.Api.Mode;
    if (mode == ApiMode::off)
        return Route::site;
    // The user's own search never goes in a ticket: in batch mode without a site account it
    // becomes a single request.
    if (origin == Origin::user) {
        const bool siteAccount = isValidSiteHost(settings.SiteHost) && !settings.SiteLogin.empty();
        return siteAccount ? Route::site : Route::single;
    }
    return mode == ApiMode::batch ? Route::batch : Route::single;
}

void TSearches::SearchAll(const std::vector<Wanted>& wanted, Origin origin) {
    if (wanted.empty())
        return;
    const SiteSettings settings = Access.ReadSiteSettings();
    const Route route = RouteOf(settings, origin);
    std::vector<std::u16string> keys;
    keys.reserve(wanted.size());
    for (const Wanted& search : wanted)
        keys.push_back(identifierKey(search.text.toStdU16String()));
    if (route == Route::site) {
        const JobCredentials credentials = Access.CredentialsForJob(settings);
        for (const Wanted& search : wanted)
            Request(search.item, search.text, settings, credentials);
    } else {
        RequestApi(wanted, route, settings);
    }
    DeleteSupersededFiles();
    ReportStartFailures();
    emit queued(keys);
    emit requested();
}

void TSearches::Prepare(const std::shared_ptr<TBarcods>& item, const QString& text) {
    // A search of the item that waits for a ticket, or for the keychain, gives way to this one.
    if (Tickets)
        Tickets->Cancel(*item);
    std::erase_if(HeldApi, [&item](const HeldApiSearch& held) { return held.search.item == item; });
    // The old name and its job are taken before FileName is overwritten; with a null LatestJob the
    // deletion waits for no job.
    if (!item->FileName.empty())
        Superseded.push_back({QString::fromStdU16String(item->FileName), item->LatestJob, item});
    // The number, 0 to 9999, can repeat an earlier one; DeleteSupersededFiles compares names for
    // that case.
    item->FileName = resultFileName(ResultFolder, text, std::uniform_int_distribution<int>(0, 9999)(Random))
                         .toStdU16String();
    item->Status.store(bsQueued, std::memory_order_release);
}

void TSearches::Request(const std::shared_ptr<TBarcods>& item, const QString& text,
                        const SiteSettings& settings, const JobCredentials& credentials) {
    Prepare(item, text);
    // The site knows Latin letters alone: Cyrillic ones that look like them are searched as those.
    Requests.Request(item, latinSpelling(text.toStdU16String()), settings.MaxJobs, credentials);
    // A running timer is left alone, so the wait counts from the first held search, not the
    // latest.
    if (Requests.HasHeld() && !KeychainWait->isActive())
        KeychainWait->start();
}

void TSearches::RequestApi(const std::vector<Wanted>& wanted, Route route, const SiteSettings& settings,
                           bool giveUp) {
    // Given up waiting, the keychain's pending state refuses them.
    const JobCredentials credentials = Access.CredentialsForApi(settings);
    if (credentials.keychainPending && !giveUp) {
        for (const Wanted& search : wanted) {
            // Prepare is put off until the release, so the item keeps its present file name;
            // cancelling first leaves it at most one entry in HeldApi.
            Cancel(*search.item);
            HeldApi.push_back({search, route});
        }
        if (!KeychainWait->isActive())
            KeychainWait->start();
        return;
    }
    std::vector<ticketjobs::Entry> entries;
    for (const Wanted& search : wanted) {
        Prepare(search.item, search.text);
        // The service takes the identifier trimmed, in Latin letters.
        std::u16string barcode = identifierKey(search.text.toStdU16String());
        // Batch searches come this way too when the credentials carry a refusal or SetApiBook has
        // set no tickets.
        if (route == Route::single || !credentials.refusal.empty() || !Tickets) {
            const std::u16string login = credentials.Login;
            const int limit = settings.Api.DailyLimit;
            const std::shared_ptr<TApiRequestCount> count = ApiCount;
            JobRequests::ApiUse use{.DailyLimit = limit};
            if (count) {
                // The lambdas share ownership of the counter, for a job may outlive this object;
                // once the destructor has closed it, Take returns 0.
                use.TakeRequests = [count, login, limit](int n) {
                    return count->Take(login, n, limit, false);
                };
                // These requests are already sent: force makes Take count them without a limit, so
                // the 0 here restricts nothing.
                use.CountSent = [count, login](int n) { return count->Take(login, n, 0, true); };
            }
            Requests.RequestApi(search.item, std::move(barcode), settings.MaxJobs, credentials,
                                std::move(use));
            continue;
        }
        entries.push_back(
            {std::move(barcode), search.item, search.item->FileName, NewLatestJob(*search.item)});
    }
    if (!entries.empty()) {
        SiteClientLimits limits;
        if (credentials.RequestTimeout)
            limits.request = *credentials.RequestTimeout;
        Tickets->Add({.host = credentials.Host,
                      .access = {credentials.Login, credentials.Password},
                      .caFile = credentials.CAFile,
                      .limits = limits},
                     settings.Api.TicketWaitSeconds, std::move(entries));
    }
}

bool TSearches::IsWaiting(const TBarcods& item) const {
    return Requests.IsWaiting(item) || WaitsForTicket(item) ||
           std::any_of(HeldApi.begin(), HeldApi.end(),
                       [&item](const HeldApiSearch& held) { return held.search.item.get() == &item; });
}

bool TSearches::WaitsForTicket(const TBarcods& item) const {
    return Tickets && Tickets->Holds(item);
}

void TSearches::Cancel(const TBarcods& item) {
    Requests.Cancel(item);
    if (Tickets)
        Tickets->Cancel(item);
    // A held service search has no job yet, so dropping it from the list ends it.
    std::erase_if(HeldApi, [&item](const HeldApiSearch& held) { return held.search.item.get() == &item; });
}

void TSearches::CancelAll() {
    Requests.CancelAll();
    if (Tickets)
        Tickets->CancelAll();
    HeldApi.clear();
}

int TSearches::TicketRequestsSent() const {
    return Tickets ? Tickets->RequestsSent() : 0;
}

void TSearches::ReleaseHeld(bool giveUp) {
    // Site and service searches are released separately, as each kind has credentials of its own
    // that may still be pending.
    if (!HeldApi.empty()) {
        const SiteSettings settings = Access.ReadSiteSettings();
        if (giveUp || !Access.CredentialsForApi(settings).keychainPending) {
            // Emptied before the loop, because RequestApi itself alters HeldApi through Prepare.
            std::vector<HeldApiSearch> held = std::exchange(HeldApi, {});
            // RequestApi takes one route per call, so the held searches are sorted by the route
            // chosen when they were asked for.
            for (const Route route : {Route::single, Route::batch}) {
                std::vector<Wanted> wanted;
                for (const HeldApiSearch& search : held)
                    if (search.route == route)
                        wanted.push_back(search.search);
                if (!wanted.empty())
                    RequestApi(wanted, route, settings, giveUp);
            }
            emit requested();
        }
    }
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

// Goes through Superseded: true drops an entry from the list, false keeps it for a later call.
void TSearches::DeleteSupersededFiles() {
    std::erase_if(Superseded, [this](const SupersededFile& old) {
        // A search that runs writes its file later; one that never started writes nothing.
        if (old.job) {
            // Acquire pairs with a release store of the status; anything but bsDone or bsFailed
            // counts as not yet ended.
            const std::int32_t status = old.job->Status.load(std::memory_order_acquire);
            if (status != bsDone && status != bsFailed)
                return false;
        }
        // An unset FileInUse means that no view holds files back.
        if (FileInUse && FileInUse(old.path))
            return false;
        // The same name drawn again for a newer search: the file is current, not old.
        if (const auto item = old.item.lock(); item && QString::fromStdU16String(item->FileName) == old.path)
            return true;
        // Reached also when the item is gone, since lock then gives null and no item can claim the
        // name.
        QFile::remove(old.path);
        return true;
    });
}

void TSearches::ReportStartFailures() {
    QStringList failures;
    for (const std::string& failure : Requests.TakeStartFailures())
        failures << QString::fromStdString(failure);
    // Several failures share one box, a line each, rather than a modal box for each.
    if (!failures.isEmpty())
        showExceptionBox(failures.join(QLatin1Char('\n')));
    // ApiCount is tested first as it is null before SetApiBook; reading the flag clears it, so a
    // second test would miss it.
    if (ApiCount && ApiCount->TakeLimitReached())
        emit notice(QString::fromStdU16String(apijob::LimitWords(Access.ReadSiteSettings().Api.DailyLimit)));
}
