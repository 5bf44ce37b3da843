#include "view/ResultViewer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

#include "list/ListBox.h"
#include "list/TrackingList.h"
#include "search/Searches.h"
#include "view/Centring.h"
#include "view/WebBrowser.h"

namespace {

const QString BlankPage = QStringLiteral("about:blank");

} // namespace

// One running show. The last one to return says so (idle), so that a close held back meanwhile goes
// ahead and no show is left waiting under a destroyed window.
class TResultViewer::Show {
public:
    explicit Show(TResultViewer& viewer) : Viewer(viewer) { ++Viewer.RunningShows; }
    ~Show() {
        if (--Viewer.RunningShows == 0)
            emit Viewer.idle();
    }
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

private:
    TResultViewer& Viewer;
};

TResultViewer::TResultViewer(TListBox& listBox, TTrackingList& list, TSearches& searches,
                             TWebBrowser& browser, QLabel& busyNotice, QWidget& viewArea, QObject* parent)
    : QObject(parent), ListBox(listBox), List(list), Searches(searches), Browser(browser),
      BusyNotice(busyNotice), ViewArea(viewArea) {}

void TResultViewer::CentreBusyNotice() {
    BusyNotice.move(centredOver(ViewArea.geometry(), BusyNotice.size()));
}

void TResultViewer::ShowBlank() {
    Browser.Navigate(BlankPage);
}

void TResultViewer::SetShown(bool shown) {
    Shown = shown;
    emit pageShownChanged();
}

void TResultViewer::ShowSelectedEntry(bool rerunFailed) {
    const int index = ListBox.ItemIndex();
    if (index < 0)
        return;
    const Show show(*this);
    SetShown(false);
    // This call's own hold of the item, and its own copies of the file name and of the job it waits
    // for, whatever nested calls do to the list meanwhile.
    const std::shared_ptr<TBarcods> item = List.ItemAt(index);
    // The user wants this one now: a job still waiting for its turn goes first.
    Searches.Promote(*item);
    const QString fileName = QString::fromStdU16String(item->FileName);
    const std::shared_ptr<const TJobEnd> job = item->LatestJob;
    Awaited << fileName;
    const auto awaited = qScopeGuard([this, fileName] { Awaited.removeOne(fileName); });

    Browser.Navigate(BlankPage);
    CentreBusyNotice();
    BusyNotice.show();

    // A failed search is tried again when the user asks for it; an entry not searched in this run (a
    // final one kept from the last) is searched for its page.
    if (!job || (rerunFailed && EndedStatus(*item, job.get()) == bsFailed)) {
        emit rerunRequested(QString::fromStdU16String(item->Barcode));
        return;
    }
    // An entry deleted or cleared meanwhile: its result is no longer wanted; leave the view and the print
    // button to whoever changed the list. The notice goes once nothing is left to show: no entry
    // selected and no other call waiting for a job (which hides the notice when it ends).
    if (!WaitForJob(*item, job.get())) {
        if (JobWaits == 0 && ListBox.ItemIndex() < 0)
            BusyNotice.hide();
        return;
    }
    if (!QFileInfo(fileName).isFile())
        return;

    LoadPage(fileName, job ? QString::fromStdU16String(job->Host) : QString());
}

void TResultViewer::ShowPage(const QString& fileName) {
    const Show show(*this);
    SetShown(false);
    Awaited << fileName;
    const auto awaited = qScopeGuard([this, fileName] { Awaited.removeOne(fileName); });
    LoadPage(fileName, QString());
}

void TResultViewer::LoadPage(const QString& fileName, const QString& host) {
    Browser.setGeometry(ViewArea.rect());
    Browser.SetSilent(false);
    Browser.Navigate(fileName, host);
    // A local page: block until the next event rather than poll; each event may be the end of the load.
    // The timer wakes the wait at its bound, where the load is stopped.
    const QDeadlineTimer deadline(PageWaitLimit);
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(PageWaitLimit);
    while (Browser.ReadyState() < TWebBrowser::ReadyStateComplete) {
        if (deadline.hasExpired()) {
            Browser.Stop();
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    BusyNotice.hide();
    Browser.unsetCursor();
    SetShown(true);
}

bool TResultViewer::Uses(const QString& fileName) const {
    return Awaited.contains(fileName) || Browser.LocalFile() == fileName;
}

bool TResultViewer::WaitForJob(const TBarcods& item, const TJobEnd* job) {
    // The first test comes before the first pause, so an ended job is shown at once. Each pause
    // handles window events as they arrive for up to 100 ms instead of sleeping through them.
    ++JobWaits;
    const auto left = qScopeGuard([this] { --JobWaits; });
    while (true) {
        if (!List.Holds(item))
            return false;
        if (EndedStatus(item, job) != bsRunning)
            return true;
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
}
