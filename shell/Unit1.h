#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "IdentifierBatch.h"
#include "JobCredentials.h"
#include "JobQueue.h"
#include "ListBox.h"
#include "PasswordKeychain.h"
#include "Printing.h"
#include "SettingsDialog.h"
#include "SiteSettings.h"
#include "WebBrowser.h"

class QTimer;

// The main window: the entry field and search button, the tracking list with its context menu, the
// result view with its busy notice, and the print button.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // executableFile: the program's own file; the scratch folder, the version and the settings file come
    // from it. keychain: where passwords are kept; none keeps them in the settings file.
    explicit TForm1(const QString& executableFile, std::shared_ptr<TPasswordKeychain> keychain = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* BitBtn1;
    QFrame* Splitter1;
    QLabel* Label1;
    QLabel* Panel1;
    QLineEdit* Edit1;
    QLabel* Panel2;
    TWebBrowser* CppWebBrowser1;
    TListBox* ListBox1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QToolButton* SpeedButton1;
    QAction* N3;
    // "Настройки…", the list menu's last command, also on Ctrl+, .
    QAction* NSettings;
    QAction* N4;
    QAction* N5;
    QAction* N6;
    QAction* N7;
    QAction* N8;
    // The one-line summary of the latest batch, over the foot of the result view.
    QLabel* Label2;
    // Brings the entries' marks and the caption up to date while any job is unfinished.
    QTimer* Timer1;

    void FormCreate(QObject* Sender);
    void FormResize(QObject* Sender);
    void ShowVersionInCaption();

    // Validates an identifier and selects its entry: the entry's index, -1 for a valid identifier in no
    // entry, -2 when there is nothing to do (empty, or the wrong length, which has been reported).
    int FindBarcode(const QString& Text);
    // Takes the entry field's text, finds or adds its entry, starts a job for it and shows the entry.
    void SubmitBarcode();

    void Edit1KeyPress(QObject* Sender, QChar& Key);
    void Edit1Select(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void N1Click(QObject* Sender);
    void N2Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N5Click(QObject* Sender);
    void N6Click(QObject* Sender);
    void N7Click(QObject* Sender);
    void N8Click(QObject* Sender);
    void ListBox1Click(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void NSettingsClick(QObject* Sender);

    // Opens the settings dialog over the window, or brings the open one forward.
    void OpenSettings();
    // At start: opens the settings dialog when the settings file is missing or names no usable host.
    void OpenSettingsIfMissing();
    // The open settings dialog, if any.
    TSettingsDialog* SettingsDialog() const { return Settings; }

    void Timer1Timer(QObject* Sender);

    // Adds every identifier of text (pasted or dropped), as many submissions without waits, and shows
    // the batch's summary.
    void AddIdentifiers(const QString& Text);
    // The same for a text or CSV file.
    void AddFromFile(const QString& FilePath);
    // Writes the list as CSV; false (and a message) when the file cannot be written.
    bool SaveListAs(const QString& FilePath);

    // The scratch folder for result files, without a trailing separator.
    QString TempDir;

    // Where the print button prints; tests put stand-ins for the machine's printers here.
    TPrinters Printers = TPrinters::System();
    // How long the result view waits for a shown page to load before it stops the load: a page whose
    // script never returns must not keep the window from closing. Tests shorten it.
    std::chrono::milliseconds PageWaitLimit{20'000};

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class TActivation;
    class TStartFailures;

    void LayOutAnchoredControls();
    // ListBox1Click's work. A submission shows its entry without re-running a failed search: a job that
    // fails at once (a bad host setting) would otherwise be re-run by each call that shows it, without end.
    void ShowSelectedEntry(bool RerunFailed);
    void CentreBusyNotice();
    QString NewResultFileName(const QString& Text);
    QString SettingsFile() const;
    SiteSettings ReadSiteSettings();
    // The inputs of a new job, or why it must not log in.
    JobCredentials CredentialsForJob(const SiteSettings& settings);
    // Asks the keychain for the password of the file's host and login, unless the file keeps the
    // keychain out; the answer arrives later. keepAnswer: the last answer stands until the new one.
    void ReadKeychain(const SiteSettings& settings, bool keepAnswer);
    void SettingsSaved(const TSettingsDialog::Values& values, bool inKeychain);
    // Gives the item a fresh result file for Text and marks it queued.
    void MarkQueued(TBarcods& Item, const QString& Text);
    // Requests a job for the item, which starts when the queue has a place for it (a job refused its
    // login starts at once: it sends nothing).
    // A request whose only obstacle is a keychain that has not answered yet is held, queued, until the
    // answer (or the wait's limit) comes.
    void RequestJob(const std::shared_ptr<TBarcods>& Item, const QString& Text, std::size_t MaxJobs,
                    const JobCredentials& Credentials);
    struct THeldRequest;
    void StartJob(THeldRequest& Request, std::size_t MaxJobs, const JobCredentials& Credentials);
    // Sends the held requests on with the credentials as they are now; giveUp: the keychain has kept
    // them waiting too long, and its pending state refuses them.
    void ReleaseHeldRequests(bool GiveUp);
    void DropHeldRequest(const TBarcods& Item);
    bool IsHeld(const TBarcods& Item) const;
    // A new job for every entry that passes the test, without waits.
    void RefreshEntries(bool OnlyFailed);
    void AddBatch(const IdentifierBatch& Batch, const QString& Source);
    void ShowSummary(const QString& Text);
    // The edit field's and the list's paste: false when the clipboard holds no batch for them.
    bool PasteIntoEdit1();
    void PasteIntoList();
    void ShowEdit1Menu(const QPoint& At);
    void CopySelected();
    void UpdateMarks();
    void WatchJobs();
    void ReportStartFailures();
    QString KeptListFile() const;
    void SaveKeptList();
    void RestoreKeptList();
    // Waits, processing window events, until the given job of the item has ended; false when the list no
    // longer holds the item.
    bool WaitForJob(const TBarcods& Item, const TJobEnd* Job);
    bool ListHolds(const TBarcods& Item) const;
    void ReportPdf(const QString& FilePath, bool Success);
    void ReportPrint(bool Success);
    // The print button is enabled while a page is shown and no print runs.
    void UpdatePrintButton();
    // A close held back (by waiting calls or a running print) goes ahead once nothing holds it.
    void CloseIfRequested();
    // Centres the window by its outer frame, once, as soon as the window system has told the frame's
    // size: at the first show where the platform knows it then, else at the move that follows when a
    // window manager puts its frame around the window.
    void CentreByFrame();

    QString ExecutableFile;
    QString BaseCaption;
    std::shared_ptr<JobQueue> Jobs;
    std::shared_ptr<TStartFailures> StartFailures;
    QTimer* SummaryTimer;
    bool KeptListFailureShown = false;
    std::mt19937 Random;
    int RunningActivations = 0;
    int JobWaits = 0;       // calls in WaitForJob
    bool PageShown = false; // set when a call has shown its page, cleared when a call starts
    bool FrameCentred = false;
    QString PrinterInUse;
    bool CloseRequested = false;
    bool PasswordNoticeShown = false;

    const std::shared_ptr<TPasswordKeychain> Keychain;
    // The keychain's last word for the host and login it was asked about.
    QString KeychainHost;
    QString KeychainLogin;
    KeychainPassword Keychained;
    bool KeychainAnswers = true;
    std::vector<THeldRequest> HeldRequests;
    // Bounds the held requests' wait: the keychain itself sets no time limit.
    QTimer* KeychainWait;
    QPointer<TSettingsDialog> Settings;
};

// The one main window; set before its creation handler runs.
extern TForm1* Form1;
