#include "WebBrowser.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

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
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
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
}

} // namespace

TWebBrowser::TWebBrowser(QWidget* parent)
    // A profile without a storage name keeps cookies, cache and history in memory only.
    : QWidget(parent), Profile(std::make_unique<QWebEngineProfile>()),
      Page(std::make_unique<TSilenceablePage>(Profile.get(), SilentMode)),
      View(std::make_unique<QWebEngineView>(this)) {
    Profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    Profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    lockDown(Profile->settings());
    lockDown(Page->settings());
    View->setPage(Page.get());
    View->setContextMenuPolicy(Qt::NoContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View.get());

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
    // A dropped navigation with nothing else loading reports nothing at all: look again after a while.
    StartWatch.setSingleShot(true);
    StartWatch.setInterval(StartWatchMilliseconds);
    connect(&StartWatch, &QTimer::timeout, this, [this] {
        if (!RequestedStarted)
            ReissueRequested();
    });
    // A crashed renderer never finishes its load: do not leave a reader waiting for it.
    connect(Page.get(), &QWebEnginePage::renderProcessTerminated, this,
            [this] { State = ReadyStateComplete; });
    connect(View.get(), &QWebEngineView::printFinished, this, [this] { Printing = false; });
    connect(Page.get(), &QWebEnginePage::pdfPrintingFinished, this, &TWebBrowser::printedToPdf);
}

TWebBrowser::~TWebBrowser() = default;

void TWebBrowser::Navigate(const QString& urlOrPath) {
    RequestedUrl =
        urlOrPath == QLatin1String("about:blank") ? QUrl(urlOrPath) : QUrl::fromLocalFile(urlOrPath);
    State = ReadyStateLoading;
    RequestedStarted = false;
    Reissues = 0;
    View->load(RequestedUrl);
    StartWatch.start();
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

void TWebBrowser::Print(const QString& pdfFallbackPath) {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull()) {
        Page->printToPdf(pdfFallbackPath);
        return;
    }
    // The view prints asynchronously into the printer object: a second request while a job runs
    // would destroy the printer in use, so it is dropped.
    if (Printing)
        return;
    Printer = std::make_unique<QPrinter>(printer);
    Printing = true;
    View->print(Printer.get());
}

void TWebBrowser::RequestPlainText(std::function<void(const QString&)> callback) const {
    Page->toPlainText(std::move(callback));
}
