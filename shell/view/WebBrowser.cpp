#include "view/WebBrowser.h"

#include <QChildEvent>
#include <QOpenGLWidget>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "view/ViewRendering.h"

// Lets through the view's own navigations and the image requests of the shown page's site; blocks
// every other request of the view before it reaches the network.
class TImageGate : public QWebEngineUrlRequestInterceptor {
public:
    // The page to navigate to, and the site whose images it may load (empty: none).
    void Expect(const QUrl& page, const QString& siteHost) {
        Page = page;
        Site = siteUrl(siteHost);
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override { info.block(!Allowed(info)); }

private:
    // The host setting holds "host" or "host:port", maybe with a scheme in front.
    static QUrl siteUrl(const QString& host) {
        if (host.isEmpty())
            return {};
        QUrl url(host.contains(QLatin1String("://")) ? host : QStringLiteral("http://") + host);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }

    bool Allowed(const QWebEngineUrlRequestInfo& info) const {
        const QUrl url = info.requestUrl();
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return url.adjusted(QUrl::RemoveFragment) == Page.adjusted(QUrl::RemoveFragment);
        const int defaultPort = Site.scheme() == QLatin1String("https") ? 443 : 80;
        return Site.isValid() && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage &&
               info.requestMethod() == "GET" && url.scheme() == Site.scheme() &&
               url.host().compare(Site.host(), Qt::CaseInsensitive) == 0 &&
               url.port(defaultPort) == Site.port(defaultPort) && url.userInfo().isEmpty() &&
               url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/images/"));
    }

    QUrl Page;
    QUrl Site;
};

namespace {

// A page whose own dialogs can be switched off.
class TSilenceablePage : public QWebEnginePage {
public:
    TSilenceablePage(QWebEngineProfile* profile, const bool& silent)
        : QWebEnginePage(profile), Silent(silent) {}

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override {
        if (!Silent)
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override {
        return !Silent && QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& value,
                          QString* result) override {
        return !Silent && QWebEnginePage::javaScriptPrompt(origin, message, value, result);
    }

private:
    const bool& Silent;
};

void lockDown(QWebEngineSettings* settings) {
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // A local page may ask for remote addresses at all only with this on; the image gate then lets
    // through nothing but the site's images.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
}

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    // A profile without a storage name keeps cookies, cache and history in memory only.
    : QWidget(parent), Gate(std::make_unique<TImageGate>()), Profile(std::make_unique<QWebEngineProfile>()),
      View(std::make_unique<QWebEngineView>(this)) {
    Profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    Profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The view sends no cookie and keeps none, whatever the site's image answers set.
    Profile->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest&) { return false; });
    Profile->setUrlRequestInterceptor(Gate.get());
    lockDown(Profile->settings());
    View->setContextMenuPolicy(Qt::NoContextMenu);
    // The engine's own drop handling would swallow a dropped list (or open a dropped file as the page);
    // the render widget it makes later is kept from taking drops as well, as soon as it is there.
    View->setAcceptDrops(false);
    View->installEventFilter(this);
    AttachPage();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View.get());

    // With the application's shared OpenGL context the engine draws each page through a texture, in a
    // widget it adds when the page starts. The first such widget in a shown window changes the kind of
    // surface the window needs, and Qt then destroys the native window and makes a new one: it flickers,
    // may be placed anew, and the input aimed at it is lost. A hidden widget of that kind, there from the
    // start, gives the window that surface at its first show. Without OpenGL (the offscreen platform),
    // or where the engine draws in software, it draws no texture, and such a widget would crash the
    // program or make the window composite itself through OpenGL for nothing.
    if (viewDrawsThroughOpenGL())
        (new QOpenGLWidget(this))->hide();

    // A dropped navigation with nothing else loading reports nothing at all: look again after a while.
    StartWatch.setSingleShot(true);
    StartWatch.setInterval(StartWatchMilliseconds);
    connect(&StartWatch, &QTimer::timeout, this, [this] {
        if (!RequestedStarted)
            ReissueRequested();
    });
    ConfirmWatch.setSingleShot(true);
    ConfirmWatch.setInterval(ConfirmPollMilliseconds);
    connect(&ConfirmWatch, &QTimer::timeout, this, [this] { ConfirmDocument(); });
    connect(View.get(), &QWebEngineView::printFinished, this, [this](bool success) {
        PrintRunning = false;
        emit printFinished(success);
    });
}

bool TWebBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == View.get() &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->setAcceptDrops(false);
            for (QWidget* inner : child->findChildren<QWidget*>())
                inner->setAcceptDrops(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TWebBrowser::AttachPage() {
    Page = std::make_unique<TSilenceablePage>(Profile.get(), SilentMode);
    lockDown(Page->settings());
    View->setPage(Page.get());
    connect(Page.get(), &QWebEnginePage::featurePermissionRequested, Page.get(),
            [page = Page.get()](const QUrl& origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    // Only the end of the latest navigation completes the ready state: a superseded load that ends
    // late must not let a waiting reader go on too early. A failed load ends the wait as well.
    connect(Page.get(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        if (info.url() == RequestedUrl) {
            if (started) {
                RequestedStarted = true;
                StartWatch.stop();
            } else if (Reissues > 0 && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                // With the navigation issued twice, one can end while the other is still replacing the
                // document: complete once the document says so.
                ConfirmDocument();
                QTimer::singleShot(ConfirmMilliseconds, this, [this, generation = Generation] {
                    if (generation == Generation)
                        State = ReadyStateComplete;
                });
            } else {
                State = ReadyStateComplete;
            }
            return;
        }
        // An earlier navigation ended before the requested one began: the engine can drop a navigation
        // issued right behind another one, so issue it again.
        if (!started && !RequestedStarted)
            ReissueRequested();
    });
    // A crashed renderer never finishes its load: do not leave a reader waiting for it.
    connect(Page.get(), &QWebEnginePage::renderProcessTerminated, this,
            [this] { State = ReadyStateComplete; });
    connect(Page.get(), &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString& filePath, bool success) {
                PrintRunning = false;
                emit printedToPdf(filePath, success);
            });
}

TWebBrowser::~TWebBrowser() {
    // The view, page and profile may still report (a load ending, a print ending, a script's answer)
    // while they go; by then this object is half destroyed, so nothing of theirs may reach it any more.
    Alive.reset();
    StartWatch.stop();
    ConfirmWatch.stop();
    View->disconnect(this);
    Page->disconnect(this);
    View.reset();
    Page.reset();
    Profile.reset();
}

void TWebBrowser::Navigate(const QString& urlOrPath, const QString& imageSite) {
    RequestedUrl =
        urlOrPath == QLatin1String("about:blank") ? QUrl(urlOrPath) : QUrl::fromLocalFile(urlOrPath);
    Gate->Expect(RequestedUrl, RequestedUrl.isLocalFile() ? imageSite : QString());
    State = ReadyStateLoading;
    ++Generation;
    RequestedStarted = false;
    Reissues = 0;
    View->load(RequestedUrl);
    StartWatch.start();
}

void TWebBrowser::Stop() {
    StartWatch.stop();
    ConfirmWatch.stop();
    ++Generation;
    const bool loading = State != ReadyStateComplete;
    View->stop();
    State = ReadyStateComplete;
    // A page whose script never returns keeps its renderer busy, and the next page would wait for it:
    // a fresh page gets a renderer of its own, and the busy one goes with the old page.
    if (loading && !PrintRunning) {
        Page->disconnect(this);
        const std::unique_ptr<QWebEnginePage> old = std::move(Page);
        AttachPage();
    }
}

void TWebBrowser::ConfirmDocument() {
    Page->runJavaScript(QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld,
                        [this, alive = std::weak_ptr<const bool>(Alive),
                         generation = Generation](const QVariant& readyState) {
                            if (alive.expired() || generation != Generation || State == ReadyStateComplete)
                                return;
                            if (readyState.toString() == QLatin1String("complete"))
                                State = ReadyStateComplete;
                            else
                                ConfirmWatch.start();
                        });
}

void TWebBrowser::ReissueRequested() {
    if (State == ReadyStateComplete)
        return;
    // A few times at most; then the view counts as complete, so that no reader waits for ever.
    if (Reissues++ < MaxReissues) {
        View->load(RequestedUrl);
        StartWatch.start();
    } else {
        State = ReadyStateComplete;
    }
}

void TWebBrowser::SetSilent(bool silent) {
    SilentMode = silent;
}

QString TWebBrowser::LocalFile() const {
    return RequestedUrl.isLocalFile() ? RequestedUrl.toLocalFile() : QString();
}

void TWebBrowser::PrintTo(std::unique_ptr<QPrinter> printer) {
    // The view prints asynchronously into the printer object: a second request while a job runs would
    // destroy the printer in use.
    if (PrintRunning || !printer)
        return;
    Printer = std::move(printer);
    PrintRunning = true;
    View->print(Printer.get());
}

void TWebBrowser::PrintToPdf(const QString& filePath) {
    if (PrintRunning)
        return;
    PrintRunning = true;
    Page->printToPdf(filePath);
}

void TWebBrowser::RequestPlainText(std::function<void(const QString&)> callback) const {
    Page->toPlainText(std::move(callback));
}

void TWebBrowser::RunScript(const QString& script, std::function<void(const QVariant&)> callback) const {
    Page->runJavaScript(script, std::move(callback));
}
