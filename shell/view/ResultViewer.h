#pragma once

#include <chrono>

#include <QObject>
#include <QString>
#include <QStringList>

#include "job/Barcods.h"

class QLabel;
class TListBox;
class TSearches;
class TTrackingList;
class TWebBrowser;

// Shows the selected entry's result page in the view: the busy notice while its search runs, waits that
// keep the window's events going, the page's load up to a bound. While any show runs (shows nest: a
// click during a wait starts another), the window must not close.
class TResultViewer : public QObject {
    Q_OBJECT

public:
    TResultViewer(TListBox& listBox, TTrackingList& list, TSearches& searches, TWebBrowser& browser,
                  QLabel& busyNotice, QWidget& viewArea, QObject* parent);

    // Shows the selected entry once its latest search has ended. rerunFailed: a failed search is
    // searched anew (rerunRequested) instead of shown; a submission shows its entry without that, as a
    // search that fails at once (a bad host setting) would otherwise be re-run by each show, without end.
    void ShowSelectedEntry(bool rerunFailed);
    // Shows a page the program made (not an entry's), such as the list's summary.
    void ShowPage(const QString& fileName);
    // Clears the view (no entry to show).
    void ShowBlank();
    void CentreBusyNotice();

    // Whether a show is running (and waiting): the window holds a close back until none is.
    bool Busy() const { return RunningShows > 0; }
    bool PageShown() const { return Shown; }
    // Whether a show waits on the result file, or the view shows it.
    bool Uses(const QString& fileName) const;

    // How long a shown page may take to load before the load is stopped: a page whose script never
    // returns must not keep the window from closing. Tests shorten it.
    std::chrono::milliseconds PageWaitLimit{20'000};

signals:
    // The selected entry's search failed and the user chose it again, or it was not searched in this
    // run: search it anew.
    void rerunRequested(const QString& identifier);
    // A page became shown, or the shown one went.
    void pageShownChanged();
    // The last running show has returned.
    void idle();

private:
    class Show;
    // Waits, processing window events, until the given job of the item has ended; false when the list no
    // longer holds the item.
    bool WaitForJob(const TBarcods& item, const TJobEnd* job);
    void SetShown(bool shown);
    // Loads a local page into the view, up to PageWaitLimit, and hides the busy notice.
    void LoadPage(const QString& fileName, const QString& host);

    TListBox& ListBox;
    TTrackingList& List;
    TSearches& Searches;
    TWebBrowser& Browser;
    QLabel& BusyNotice;
    QWidget& ViewArea;
    int RunningShows = 0;
    int JobWaits = 0;    // calls in WaitForJob
    QStringList Awaited; // the result files the running shows wait on
    bool Shown = false;  // set when a call has shown its page, cleared when a call starts
};
