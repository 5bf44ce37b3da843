#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QPrinter;
class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

// The embedded HTML view. Offers what the window needs and nothing more: navigate to "about:blank" or
// to a local file, the silent switch, a ready state that reaches 4 (complete) once the page is loaded,
// and printing without a dialog. The pages hold markup from the network, so the view runs locked down:
// JavaScript is on (the tariff links need it), but a page reaches no other local file, stores nothing
// on disk and gets no permission.
class TWebBrowser : public QWidget {
    Q_OBJECT

public:
    static constexpr int ReadyStateLoading = 1;
    static constexpr int ReadyStateComplete = 4;

    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // "about:blank" or a plain local path. Returns at once; loading goes on while events are processed.
    void Navigate(const QString& urlOrPath);
    // On: the page's own dialogs (alert, confirm, prompt) are suppressed. Off: they are shown.
    void SetSilent(bool silent);
    bool Silent() const { return SilentMode; }
    int ReadyState() const { return State; }
    // The local file shown, or an empty text for "about:blank".
    QString LocalFile() const;

    // Prints the shown page at once to the default printer. Where the machine has no printer, writes
    // it to pdfFallbackPath instead and reports with printedToPdf.
    void Print(const QString& pdfFallbackPath);

    // The shown page's text, delivered to the callback once the page has produced it.
    void RequestPlainText(std::function<void(const QString&)> callback) const;

signals:
    void printedToPdf(const QString& filePath, bool success);

private:
    // Declared in this order so that the view goes first, then its page, its profile, its printer.
    std::unique_ptr<QPrinter> Printer; // kept until the print job that uses it has finished
    std::unique_ptr<QWebEngineProfile> Profile;
    std::unique_ptr<QWebEnginePage> Page;
    std::unique_ptr<QWebEngineView> View;
    bool Printing = false;
    void ReissueRequested();

    static constexpr int MaxReissues = 3;
    static constexpr int StartWatchMilliseconds = 3000;
    QTimer StartWatch;
    QUrl RequestedUrl;
    bool RequestedStarted = false;
    int Reissues = 0;
    int State = 0;
    bool SilentMode = false;
};
