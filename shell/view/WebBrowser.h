#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

class QPrinter;
class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;
class TImageGate;

// The embedded HTML view. Offers what the window needs and nothing more: navigate to "about:blank" or
// to a local file, the silent switch, a ready state that reaches 4 (complete) once the page is loaded,
// and printing without a dialog. The pages hold markup from the network, so the view runs locked down:
// JavaScript is on (the tariff links need it), but a page reaches no other local file, stores nothing
// on disk, keeps no cookie, gets no permission and reaches the network only for the images of the site
// it came from. The view takes no drops: a drop on it goes to the widget beneath that takes them.
class TWebBrowser : public QWidget {
    Q_OBJECT

public:
    static constexpr int ReadyStateLoading = 1;
    static constexpr int ReadyStateComplete = 4;

    explicit TWebBrowser(QWidget* parent = nullptr);
    // Not while a print runs: the engine cannot let go of a page it prints (the window holds a close
    // back until the print has ended).
    ~TWebBrowser() override;

    // "about:blank" or a plain local path. Returns at once; loading goes on while events are processed.
    // imageSite: the site host (as the host setting holds it) whose image links, "/images/...", the page
    // may load with GET; empty: the page reaches no network at all.
    void Navigate(const QString& urlOrPath, const QString& imageSite = QString());
    // Ends the current load where it stands; the ready state becomes complete.
    void Stop();
    // On: the page's own dialogs (alert, confirm, prompt) are suppressed. Off: they are shown.
    void SetSilent(bool silent);
    bool Silent() const { return SilentMode; }
    int ReadyState() const { return State; }
    // The local file shown, or an empty text for "about:blank".
    QString LocalFile() const;

    // Prints the shown page on the printer, which is kept until the print has ended (printFinished).
    void PrintTo(std::unique_ptr<QPrinter> printer);
    // Writes the shown page to a PDF file; printedToPdf tells how that ended.
    void PrintToPdf(const QString& filePath);
    // Whether a print (to a printer or a PDF file) has not ended yet; a new one is refused meanwhile.
    bool Printing() const { return PrintRunning; }

    // The shown page's text, delivered to the callback once the page has produced it.
    void RequestPlainText(std::function<void(const QString&)> callback) const;
    // Runs a script in the shown page and delivers its result (for checks of what the page shows).
    void RunScript(const QString& script, std::function<void(const QVariant&)> callback) const;

signals:
    void printFinished(bool success);
    void printedToPdf(const QString& filePath, bool success);

protected:
    // Keeps every widget of the view from taking drops (see the constructor).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReissueRequested();
    // Asks the document whether it has loaded; looks again shortly until it has.
    void ConfirmDocument();
    // Makes a new page, locked down and connected, and shows it in the view.
    void AttachPage();

    // Declared in this order so that the view goes first, then its page, its profile, its printer; the
    // destructor cuts every connection to this object before any of them goes.
    std::unique_ptr<QPrinter> Printer; // kept until the print job that uses it has finished
    std::unique_ptr<TImageGate> Gate;
    std::unique_ptr<QWebEngineProfile> Profile;
    std::unique_ptr<QWebEnginePage> Page;
    std::unique_ptr<QWebEngineView> View;
    bool PrintRunning = false;

    static constexpr int MaxReissues = 3;
    static constexpr int StartWatchMilliseconds = 3000;
    QTimer StartWatch;
    QUrl RequestedUrl;
    bool RequestedStarted = false;
    int Reissues = 0;
    // How long the document of a navigation issued again is asked whether it has loaded; a page busy
    // in a script of its own does not answer, and counts as loaded after this.
    static constexpr int ConfirmMilliseconds = 2000;
    static constexpr int ConfirmPollMilliseconds = 20;
    QTimer ConfirmWatch;
    // Which navigation an answer belongs to; an answer arriving after the wrapper has gone is dropped.
    std::uint64_t Generation = 0;
    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
    int State = 0;
    bool SilentMode = false;
};
