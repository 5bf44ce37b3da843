#include "Unit1.h"

#include <exception>
#include <filesystem>
#include <memory>

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSet>
#include <QShortcut>
#include <QTimer>

#include "FormLayout.h"
#include "FormMenu.h"
#include "ListDivider.h"
#include "ScratchFolder.h"
#include "VersionInfo.h"
#include "WindowState.h"
#include "list/BatchIntake.h"
#include "list/ChangeNotice.h"
#include "list/EntryNotes.h"
#include "list/EntryRemoval.h"
#include "list/ItemStatuses.h"
#include "list/ListFilter.h"
#include "list/ListModel.h"
#include "list/ListRefresh.h"
#include "list/ListSaveDialog.h"
#include "list/ListSummary.h"
#include "list/ListUndo.h"
#include "list/SelectedEntry.h"
#include "list/TrackingList.h"
#include "list/TypedIdentifier.h"
#include "messages/MessageBoxes.h"
#include "search/Searches.h"
#include "settings/SiteAccess.h"
#include "team/SharedDesk.h"
#include "team/SharedListFollower.h"
#include "view/PagePrinter.h"
#include "view/ResultViewer.h"

TForm1* Form1 = nullptr;

namespace {

// The program's files beside its executable.
QString besideExecutable(const QString& executableFile, const char* name) {
    return QFileInfo(executableFile).absolutePath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TForm1::TForm1(const QString& executableFile, std::shared_ptr<TPasswordKeychain> keychain, QWidget* parent)
    : QWidget(parent), BitBtn1(new QPushButton(this)), Splitter1(new QFrame(this)), Label1(new QLabel(this)),
      Panel1(new QLabel(this)), Edit1(new QLineEdit(this)), Panel2(new QLabel(this)),
      CppWebBrowser1(new TWebBrowser(Panel2)), ListBox1(new TListBox(this)), PopupMenu1(new QMenu(this)),
      N1(new QAction(PopupMenu1)), N2(new QAction(PopupMenu1)), SpeedButton1(new QToolButton(this)),
      N3(new QAction(PopupMenu1)), NSettings(new QAction(PopupMenu1)), NSummary(new QAction(PopupMenu1)),
      N4(new QAction(PopupMenu1)), N5(new QAction(PopupMenu1)), NNote(new QAction(PopupMenu1)),
      NRemoveDelivered(new QAction(PopupMenu1)), N6(new QAction(PopupMenu1)), N7(new QAction(PopupMenu1)),
      N8(new QAction(PopupMenu1)), Label2(new QLabel(this)), Timer1(new QTimer(this)),
      Divider(new TListDivider(this)), FindField(new QLineEdit(this)), NFind(new QAction(PopupMenu1)),
      ShowMenu(new QMenu(QStringLiteral("Показать"), PopupMenu1)),
      State(std::make_unique<TWindowState>(besideExecutable(executableFile, "rpo-tracker.ini"))),
      Layout(std::make_unique<TFormLayout>(TFormControls{this, Splitter1, Label1, SpeedButton1, Panel2,
                                                         CppWebBrowser1, BitBtn1, Panel1, Edit1, ListBox1,
                                                         Label2, Divider, FindField})),
      Access(new TSiteAccess(besideExecutable(executableFile, "rpo-tracker.ini"), std::move(keychain), this)),
      Searches(new TSearches(*Access, this)),
      Desk(new TSharedDesk(besideExecutable(executableFile, "rpo-tracker.journal").toStdU16String(),
                           besideExecutable(executableFile, "rpo-tracker.shared").toStdU16String(), this)),
      List(new TTrackingList(*ListBox1, *Timer1, *Searches,
                             besideExecutable(executableFile, "rpo-tracker.list"), this)),
      Statuses(new TItemStatuses(besideExecutable(executableFile, "rpo-tracker.db"), this)),
      Summary(new TListSummary(*List, *Statuses, this)),
      Viewer(new TResultViewer(*ListBox1, *List, *Searches, *CppWebBrowser1, *Panel1, *Panel2, this)),
      Printer(new TPagePrinter(*CppWebBrowser1, *SpeedButton1, this)),
      Intake(new TBatchIntake(*List, *Searches, *Desk, *Edit1, *Label2, this)),
      WayBack(new TListUndo(*ListBox1, *List, *Searches, *Desk, *Intake, this)),
      Refresh(new TListRefresh(*List, *Searches, *Desk, this)),
      Sharing(new TSharedListFollower(*Desk, *List, *Statuses, *Refresh, this)),
      Changes(new TChangeNotice(*List, *this, this)), Notes(new TEntryNotes(*List, *Statuses, this)),
      Selected(new TSelectedEntry(*ListBox1, *List, *Statuses, *Desk, this)),
      Removal(new TEntryRemoval(*ListBox1, *List, *Searches, *Desk, *WayBack, this)),
      Printers(Printer->Printers), PageWaitLimit(Viewer->PageWaitLimit), ExecutableFile(executableFile) {
    Form1 = this;
    // The window's pictures are built into this library; a static library's resources need asking for.
    Q_INIT_RESOURCE(resources);

    setWindowTitle(QStringLiteral("ОТСЛЕЖИВАНИЕ РЕГИСТРИРУЕМЫХ ПОЧТОВЫХ ОТПРАВЛЕНИЙ"));
    Layout->Build();
    buildFormMenu(*this);
    BuildShowMenu();
    ConnectHandlers();

    // The creation handler runs once construction is complete. An error escaping it is shown, and the
    // window still opens.
    try {
        FormCreate(this);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    }
    // The keychain is asked once at start, so that a job finds its answer ready.
    Access->AskKeychain();
}

TForm1::~TForm1() {
    State->Save(*this, *Layout, *ListBox1);
    // Searches still waiting for a place are not wanted any more; running ones end with the process.
    Searches->CancelAll();
    // The list box's model empties itself while the list box is half destroyed: the index must not hear.
    ListBox1->Entries().disconnect(List);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::ConnectHandlers() {
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, Intake, &TBatchIntake::ShowEntryFieldMenu);
    Edit1->installEventFilter(this);
    WayBack->WatchField(*Edit1);

    // The keys.
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { N1Click(N1); });
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this, [this] {
        if (SpeedButton1->isEnabled())
            SpeedButton1Click(SpeedButton1);
    });
    const auto listKey = [this](QKeySequence key, auto handler) {
        connect(new QShortcut(key, ListBox1, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated,
                this, handler);
    };
    listKey(QKeySequence::Delete, [this] { N2Click(N2); });
    listKey(QKeySequence::Copy, [this] {
        // The selected identifiers, one a line, in the order the list shows them.
        QStringList identifiers;
        for (const int row : ListBox1->SelectedRowsAsShown())
            identifiers << ListBox1->item(row)->text();
        if (!identifiers.isEmpty())
            QGuiApplication::clipboard()->setText(identifiers.join(QLatin1Char('\n')));
    });
    listKey(QKeySequence(Qt::Key_Escape), [this] { ClearFind(); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), FindField, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, [this] {
                ClearFind();
                ListBox1->setFocus();
            });
    connect(NFind, &QAction::triggered, this, &TForm1::StartFind);
    connect(FindField, &QLineEdit::textEdited, this,
            [this](const QString& words) { ListBox1->Filter().SetWords(words); });
    connect(FindField, &QLineEdit::returnPressed, this, [this] { ListBox1->setFocus(); });
    connect(&ListBox1->Filter(), &TListFilter::filterChanged, this, [this] {
        // A filter given way (an entry shown from code) empties the field too.
        if (ListBox1->Filter().Words() != FindField->text())
            FindField->setText(ListBox1->Filter().Words());
        List->ShowCounts();
    });
    connect(Divider, &TListDivider::dragged, this, [this](int edge) {
        Layout->SetListWidth(edge);
        FormResize(this);
    });
    connect(Divider, &TListDivider::reset, this, [this] {
        Layout->SetListWidth(TListBox::PlainWidth);
        FormResize(this);
    });
    ListBox1->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu->popup(ListBox1->header()->mapToGlobal(at)); });
    listKey(QKeySequence::Paste, [this] { Intake->PasteIntoList(); });

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    connect(ListBox1, &TListBox::userSelected, this, [this] { ListBox1Click(ListBox1); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(N1); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(N2); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(N3); });
    connect(NSettings, &QAction::triggered, this, [this] { NSettingsClick(NSettings); });
    connect(NSummary, &QAction::triggered, this, [this] { NSummaryClick(NSummary); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(N4); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(N5); });
    connect(NNote, &QAction::triggered, this, [this] { NNoteClick(NNote); });
    connect(NRemoveDelivered, &QAction::triggered, this, [this] { NRemoveDeliveredClick(NRemoveDelivered); });
    connect(N6, &QAction::triggered, this, [this] { N6Click(N6); });
    connect(N7, &QAction::triggered, this, [this] { N7Click(N7); });
    connect(N8, &QAction::triggered, this, [this] { N8Click(N8); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });

    // The classes tell the form what happened.
    connect(Searches, &TSearches::requested, List, [this] {
        List->WatchJobs();
        List->UpdateMarks();
    });
    connect(Searches, &TSearches::released, List, &TTrackingList::UpdateMarks);
    connect(List, &TTrackingList::countsChanged, this, [this](const QString& counts) {
        Counts = counts;
        ShowCaption();
    });
    connect(List, &TTrackingList::notice, Intake, &TBatchIntake::ShowSummary);
    connect(List, &TTrackingList::searchEnded, Statuses, &TItemStatuses::Record);
    connect(List, &TTrackingList::searchEnded, Refresh, &TListRefresh::Ended);
    connect(List, &TTrackingList::entriesAdded, Statuses,
            [this](const std::vector<std::u16string>& keys) { Statuses->Load(keys); });
    connect(List, &TTrackingList::entriesRemoved, Refresh, &TListRefresh::Removed);
    connect(List, &TTrackingList::entriesAdded, Refresh, &TListRefresh::Added);
    connect(List, &TTrackingList::searchEnded, Desk, &TSharedDesk::Ended);
    // The shown entry's page follows its searches: one of the list's own that ends brings the new page,
    // unless the view is busy with a show of its own (which shows the end itself).
    connect(List, &TTrackingList::searchEnded, this, [this](const store::SearchOutcome& outcome) {
        if (!outcome.succeeded)
            return;
        QTimer::singleShot(0, this, [this, key = outcome.identifier] {
            const int index = ListBox1->ItemIndex();
            if (index < 0 || Viewer->Busy() || List->StoreKeyAt(index) != key)
                return;
            const QString file = QString::fromStdU16String(List->ItemAt(index)->FileName);
            if (CppWebBrowser1->LocalFile() != file && QFileInfo(file).isFile())
                Viewer->ShowSelectedEntry(false);
        });
    });
    connect(Notes, &TEntryNotes::notesSet, Desk, &TSharedDesk::SetNotes);
    connect(Sharing, &TSharedListFollower::rowsGone, Removal, &TEntryRemoval::RemoveUnshared);
    connect(Removal, &TEntryRemoval::selectionGone, this, &TForm1::ShowNoEntry);
    connect(Removal, &TEntryRemoval::notice, Intake, &TBatchIntake::ShowSummary);
    connect(Sharing, &TSharedListFollower::recordsArrived, Selected, &TSelectedEntry::ShowRecords);
    connect(Sharing, &TSharedListFollower::linkShown, this, &TForm1::ShowCaption);
    connect(Sharing, &TSharedListFollower::notice, Intake, &TBatchIntake::ShowSummary);
    connect(List, &TTrackingList::entriesRemoved, Changes, &TChangeNotice::Forget);
    connect(Searches, &TSearches::queued, Refresh, &TListRefresh::Queued);
    connect(Statuses, &TItemStatuses::searchesRecorded, Changes, &TChangeNotice::Recorded);
    connect(Statuses, &TItemStatuses::recordsChanged, Selected, &TSelectedEntry::ShowRecords);
    connect(Statuses, &TItemStatuses::recordsChanged, Refresh, &TListRefresh::Known);
    connect(Statuses, &TItemStatuses::notice, Intake, &TBatchIntake::ShowSummary);
    connect(Refresh, &TListRefresh::roundStarted, Changes, &TChangeNotice::BeginRound);
    connect(Refresh, &TListRefresh::siteDownChanged, Intake, [this](bool down) {
        if (down)
            Intake->ShowLasting(
                QStringLiteral("Сайт недоступен: список ищет по одной записи, пока сайт не ответит"));
        else
            Intake->ShowSummary(QStringLiteral("Сайт снова отвечает"));
    });
    // The notice of a round's changes: "Показать" beside it filters the list to the changed entries.
    auto* showChanged = new QAction(QStringLiteral("Показать"), this);
    connect(Changes, &TChangeNotice::notice, Intake,
            [this, showChanged](const QString& text, const std::vector<std::u16string>& changed) {
                QSet<QString> keys;
                for (const std::u16string& key : changed)
                    keys.insert(QString::fromStdU16String(key));
                showChanged->disconnect(this);
                connect(showChanged, &QAction::triggered, this, [this, keys] {
                    ListBox1->Filter().Clear();
                    ListBox1->Filter().SetOnly(keys);
                    FindField->setPlaceholderText(QStringLiteral("Найти среди изменившихся"));
                    Layout->ShowFindField(true);
                    FormResize(this);
                });
                Intake->ShowSummaryWithAction(text, showChanged);
            });
    connect(Intake, &TBatchIntake::notesFound, Notes, &TEntryNotes::Take);
    connect(Summary, &TListSummary::ready, this, [this](const QString& file) {
        // The view shows no entry's page now.
        ListBox1->SetItemIndex(-1);
        Viewer->ShowPage(file);
    });
    connect(Summary, &TListSummary::failed, Intake, [this](const QString& words) {
        Intake->ShowSummary(QStringLiteral("Сводка не записана: ") + words);
    });
    connect(Access, &TSiteAccess::credentialsChanged, this, &TForm1::ReadListSettings);
    connect(Access, &TSiteAccess::databaseChanged, Sharing, &TSharedListFollower::Open);
    connect(Viewer, &TResultViewer::rerunRequested, this, [this](const QString& identifier) {
        Edit1->setText(identifier);
        SubmitBarcode();
    });
    connect(Viewer, &TResultViewer::pageShownChanged, Printer,
            [this] { Printer->SetPageShown(Viewer->PageShown()); });
    connect(Viewer, &TResultViewer::idle, this, &TForm1::CloseIfRequested);
    connect(Viewer, &TResultViewer::idle, Searches, &TSearches::DeleteSupersededFiles);
    Searches->SetFileInUse([this](const QString& fileName) { return Viewer->Uses(fileName); });
    Searches->SetApiBook(
        [this](std::function<void(store::ApiBook*)> task) { Statuses->UseBook(std::move(task)); });
    connect(Searches, &TSearches::notice, Intake, &TBatchIntake::ShowSummary);
    connect(Printer, &TPagePrinter::finished, this, &TForm1::CloseIfRequested);
    Printer->ShownNote = [this] {
        const TListEntry* entry = ListBox1->Entry(ListBox1->ItemIndex());
        if (!entry || !entry->Record ||
            CppWebBrowser1->LocalFile() != QString::fromStdU16String(entry->Item()->FileName))
            return QString();
        return QString::fromStdU16String(entry->Record->note);
    };
}

void TForm1::FormCreate(QObject*) {
    Layout->CentreOnScreen();
    // How the user left the window, over the design's place and size; none at the first start.
    State->Restore(*this, *Layout, *ListBox1);
    if (State->Restored())
        Layout->KeepPlace();
    Panel1->hide();
    ShowVersionInCaption();
    BaseCaption = windowTitle();
    TempDir = QFileInfo(ExecutableFile).absolutePath() + QStringLiteral("/Tempt");
    Searches->SetResultFolder(TempDir);
    Summary->SetFolder(TempDir);
    prepareScratchFolder(TempDir);
    Edit1->setFocus();
    ReadListSettings();
    RestoreKeptList();
}

void TForm1::FormResize(QObject*) {
    Viewer->CentreBusyNotice();
}

void TForm1::ShowVersionInCaption() {
    const auto version =
        version_info::executableFileVersion(std::filesystem::path(ExecutableFile.toStdU16String()));
    if (version)
        setWindowTitle(windowTitle() + QLatin1Char(' ') + QString::fromStdU16String(*version));
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout->LayOutAnchoredControls();
    FormResize(this);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Layout->CentreByFrame();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Layout->CentreByFrame();
    // Once the window system has placed it: the window as it first showed.
    QTimer::singleShot(0, this, [this] { State->Shown(*this, *Layout, *ListBox1); });
}

void TForm1::SubmitBarcode() {
    const QString text = QString::fromStdU16String(typedIdentifier(Edit1->text().toStdU16String()));
    Edit1->clear();
    Edit1->setFocus();
    const std::shared_ptr<TBarcods> item = Selected->Submit(text);
    if (!item)
        return;
    try {
        Searches->Search(item, text);
        Viewer->ShowSelectedEntry(false);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    }
}

void TForm1::Edit1KeyPress(QObject*, QChar& Key) {
    if (Key == QLatin1Char('\r'))
        SubmitBarcode();
}

// The entry field has no item list, so nothing ever selects in it.
void TForm1::Edit1Select(QObject*) {}

void TForm1::BitBtn1Click(QObject*) {
    SubmitBarcode();
}

void TForm1::N1Click(QObject*) {
    // Several entries selected: each is searched again, none shown anew.
    if (const std::vector<int> rows = ListBox1->SelectedRows(); rows.size() > 1) {
        Refresh->SearchRows(rows);
        return;
    }
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    Edit1->setText(QString::fromStdU16String(List->ItemAt(index)->Barcode));
    SubmitBarcode();
}

void TForm1::N2Click(QObject*) {
    std::vector<int> rows = ListBox1->SelectedRows();
    if (const int current = ListBox1->ItemIndex(); rows.empty() && current >= 0)
        rows.push_back(current);
    if (rows.empty())
        return;
    const int index = rows.front();
    Removal->RemoveSelected(rows);
    if (!Selected->SelectNear(index))
        ShowNoEntry();
    ListBox1Click(this);
}

void TForm1::StartFind() {
    Layout->ShowFindField(true);
    FormResize(this);
    FindField->setFocus();
    FindField->selectAll();
}

void TForm1::ClearFind() {
    ListBox1->Filter().Clear();
    for (QAction* choice : ShowMenu->actions())
        choice->setChecked(choice == ShowMenu->actions().front());
    Layout->ShowFindField(false);
    FindField->setPlaceholderText(QStringLiteral("Найти в списке"));
    FormResize(this);
}

void TForm1::BuildShowMenu() {
    auto* group = new QActionGroup(ShowMenu);
    const auto add = [this, group](const QString& words, std::uint32_t kind) {
        QAction* choice = ShowMenu->addAction(words);
        choice->setCheckable(true);
        choice->setChecked(kind == 0);
        group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, words, kind] {
            ListBox1->Filter().SetKind(kind);
            // The find field says which entries show, and stays while they are not all.
            FindField->setPlaceholderText(kind == 0 ? QStringLiteral("Найти в списке")
                                                    : QStringLiteral("Найти среди: ") + words.toLower());
            Layout->ShowFindField(kind != 0);
            FormResize(this);
        });
    };
    add(QStringLiteral("Все"), 0);
    ShowMenu->addSeparator();
    for (const TKindChoice& choice : kindChoices())
        add(choice.Words, choice.Kind);
}

void TForm1::N3Click(QObject*) {
    Removal->RemoveAll();
    Viewer->ShowBlank();
    Edit1->setFocus();
}

void TForm1::ListBox1Click(QObject*) {
    Selected->Seen();
    Viewer->ShowSelectedEntry(true);
}

void TForm1::ShowCaption() {
    const QString caption = BaseCaption + Sharing->CaptionEnd(Counts);
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TForm1::N4Click(QObject*) {
    Refresh->SearchAll(false);
}

void TForm1::N5Click(QObject*) {
    Refresh->SearchAll(true);
}

void TForm1::NNoteClick(QObject*) {
    if (const int index = ListBox1->ItemIndex(); index >= 0)
        Notes->Edit(ListBox1->item(index)->text());
}

void TForm1::NRemoveDeliveredClick(QObject*) {
    Removal->AskToRemoveDelivered(this);
}

void TForm1::Undo() {
    WayBack->TakeBack();
}

void TForm1::ShowNoEntry() {
    ListBox1->SetItemIndex(-1);
    Viewer->ShowBlank();
    Edit1->setFocus();
}

void TForm1::N6Click(QObject*) {
    // The rows shown are offered while the view leaves some out or sorts them.
    const bool asShown = ListBox1->Filter().Active() || ListBox1->header()->sortIndicatorSection() >= 0;
    std::optional<int> shown;
    if (asShown)
        shown = ListBox1->Filter().rowCount();
    chooseListFile(this, State->Folder(), shown, [this](const QString& file, bool shownOnly) {
        if (!shownOnly) {
            List->SaveListAs(file);
            return;
        }
        const std::vector<int> rows = ListBox1->ShownRows();
        List->SaveListAs(file, &rows);
    });
}

void TForm1::N7Click(QObject*) {
    QGuiApplication::clipboard()->setText(List->Identifiers().join(QLatin1Char('\n')));
}

void TForm1::N8Click(QObject*) {
    Intake->ChooseFile(State->Folder());
}

void TForm1::SpeedButton1Click(QObject*) {
    Printer->Print();
}

void TForm1::NSummaryClick(QObject*) {
    Summary->Make();
}

void TForm1::NSettingsClick(QObject*) {
    OpenSettings();
}

void TForm1::OpenSettings() {
    Access->OpenSettings();
}

void TForm1::OpenSettingsIfMissing() {
    Access->OpenSettingsIfMissing();
}

TSettingsDialog* TForm1::SettingsDialog() const {
    return Access->SettingsDialog();
}

void TForm1::Timer1Timer(QObject*) {
    List->UpdateMarks();
    Searches->DeleteSupersededFiles();
    Searches->ReportStartFailures();
}

void TForm1::AddIdentifiers(const QString& Text) {
    Intake->AddIdentifiers(Text);
}

void TForm1::ReadListSettings() {
    const SiteSettings settings =
        loadSiteSettings(std::filesystem::path(Access->SettingsFile().toStdU16String()));
    List->SetStuckDays(settings.StuckDays);
    if (settings.RequestTimeout)
        Desk->SetRequestTimeout(*settings.RequestTimeout);
    // The list's own searches wait for the shared database's first word rather than go out alone.
    if (!settings.Database.empty())
        Desk->Await();
    Refresh->SetMaxJobs(static_cast<int>(settings.MaxJobs));
    // Tickets of batch access take the list's due entries by the thousand, not MaxJobs at a time.
    Refresh->SetBatched(settings.Api.Mode == ApiMode::batch);
    Refresh->SetInterval(settings.RefreshMinutes);
}

void TForm1::RestoreKeptList() {
    // The known statuses show first; then the items not final yet are searched.
    Statuses->Load(List->RestoreKeptList(), [this](const std::vector<store::ItemRecord>& records) {
        Refresh->SearchAtStart(records);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close waits for no search that has not started: waiting and held ones end failed, and so do
    // the views that wait on them.
    Searches->CancelAll();
    // Running shows and a running print must not go on under a destroyed window.
    if (Viewer->Busy() || Printer->Printing()) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    State->Save(*this, *Layout, *ListBox1);
    QWidget::closeEvent(event);
}

void TForm1::CloseIfRequested() {
    if (CloseRequested && !Viewer->Busy() && !Printer->Printing())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // A paste of several identifiers adds them instead of filling the field.
        if (keyEvent->matches(QKeySequence::Paste) && Intake->PasteIntoEntryField())
            return true;
        // Return by its key, not its text: a key read while the window system's keyboard map is being
        // read again (at start, or as a typing tool remaps a key) comes without text, and it would be lost.
        const QString typed = keyEvent->text();
        const bool enter = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter;
        QChar key = enter ? QLatin1Char('\r') : typed.isEmpty() ? QChar() : typed.front();
        Edit1KeyPress(Edit1, key);
        // The character goes on to the field either way.
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (TBatchIntake::Accepts(*event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    Intake->Drop(*event->mimeData());
}
