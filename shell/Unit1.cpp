#include "Unit1.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <unordered_map>

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include "BatchIntake.h"
#include "ChangeNotice.h"
#include "EntryNotes.h"
#include "FormLayout.h"
#include "ItemStatuses.h"
#include "ListRefresh.h"
#include "ListSummary.h"
#include "ListUndo.h"
#include "MessageBoxes.h"
#include "PagePrinter.h"
#include "ResultViewer.h"
#include "ScratchFolder.h"
#include "Searches.h"
#include "SharedDesk.h"
#include "SiteAccess.h"
#include "TrackingList.h"
#include "VersionInfo.h"
#include "list/TypedIdentifier.h"
#include "store/PgTarget.h"
#include "text/TextRules.h"

TForm1* Form1 = nullptr;

namespace {

const QString ScratchLinkMessage = QStringLiteral(
    "Папка для результатов %1 была символической ссылкой на %2. Программа не очищает папку "
    "по ссылке: ссылка удалена, на её месте создана обычная папка, файлы по ссылке не тронуты.");

const QString WrongLengthMessage = QStringLiteral("Не верный почтовый идентификатор отправления.\n"
                                                  "Почтовый идентификатор должен быть:\n"
                                                  " 14- символьный для внутрироссийских РПО\n"
                                                  "или 13- символьный для международных РПО.");

// How often the entries' marks follow their jobs while any job is unfinished.
constexpr int MarkInterval = 250;

// The program's files beside its executable.
QString besideExecutable(const QString& executableFile, const char* name) {
    return QFileInfo(executableFile).absolutePath() + QLatin1Char('/') + QLatin1String(name);
}

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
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
      Layout(std::make_unique<TFormLayout>(TFormControls{this, Splitter1, Label1, SpeedButton1, Panel2,
                                                         CppWebBrowser1, BitBtn1, Panel1, Edit1, ListBox1,
                                                         Label2})),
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
      Changes(new TChangeNotice(*List, *this, this)), Notes(new TEntryNotes(*List, *Statuses, this)),
      Printers(Printer->Printers), PageWaitLimit(Viewer->PageWaitLimit), ExecutableFile(executableFile) {
    Form1 = this;
    // The window's pictures are built into this library; a static library's resources need asking for.
    Q_INIT_RESOURCE(resources);

    setWindowTitle(QStringLiteral("ОТСЛЕЖИВАНИЕ РЕГИСТРИРУЕМЫХ ПОЧТОВЫХ ОТПРАВЛЕНИЙ"));
    Layout->Build();
    BuildMenu();

    // A text or file dropped anywhere on the window adds its identifiers; the field and the view pass
    // drops on to it.
    setAcceptDrops(true);
    Edit1->setAcceptDrops(false);
    CppWebBrowser1->setAcceptDrops(false);

    // Tab order: the search button, the entry field, the list; the panels and the print button take no focus.
    Panel1->setFocusPolicy(Qt::NoFocus);
    Panel2->setFocusPolicy(Qt::NoFocus);
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, ListBox1);

    Timer1->setInterval(MarkInterval);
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
    // Searches still waiting for a place are not wanted any more; running ones end with the process.
    Searches->CancelAll();
    // The list box's model empties itself while the list box is half destroyed: the index must not hear.
    ListBox1->model()->disconnect(List);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::BuildMenu() {
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    N1->setText(QStringLiteral("Обновить"));
    N1->setIcon(themeIcon(this, "view-refresh", QStyle::SP_BrowserReload));
    N2->setText(QStringLiteral("Удалить"));
    N2->setIcon(themeIcon(this, "edit-delete", QStyle::SP_TrashIcon));
    N3->setText(QStringLiteral("Очистить"));
    N3->setIcon(themeIcon(this, "edit-clear", QStyle::SP_DialogResetButton));
    PopupMenu1->addAction(N1);
    PopupMenu1->addAction(N2);
    PopupMenu1->addAction(N3);
    PopupMenu1->addSeparator();
    NSummary->setText(QStringLiteral("Сводка"));
    NSummary->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    NSummary->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addAction(NSummary);
    addAction(NSummary); // the shortcut works without the menu
    N4->setText(QStringLiteral("Обновить все"));
    N5->setText(QStringLiteral("Обновить с ошибками"));
    NNote->setText(QStringLiteral("Заметка…"));
    NNote->setShortcut(QKeySequence(Qt::Key_F2));
    NNote->setShortcutContext(Qt::WindowShortcut);
    addAction(NNote); // the key works without the menu
    NRemoveDelivered->setText(QStringLiteral("Убрать вручённые"));
    N6->setText(QStringLiteral("Сохранить список…"));
    N7->setText(QStringLiteral("Копировать все"));
    N8->setText(QStringLiteral("Добавить из файла…"));
    for (QAction* action : {N4, N5, NNote, NRemoveDelivered, N6, N7, N8})
        PopupMenu1->addAction(action);
    NSettings->setText(QStringLiteral("Настройки…"));
    NSettings->setIcon(themeIcon(this, "preferences-system", QStyle::SP_FileDialogDetailedView));
    NSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    NSettings->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(NSettings);
    addAction(NSettings); // the shortcut works without the menu
}

void TForm1::ConnectHandlers() {
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, Intake, &TBatchIntake::ShowEntryFieldMenu);
    Edit1->installEventFilter(this);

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
        if (const int index = ListBox1->ItemIndex(); index >= 0)
            QGuiApplication::clipboard()->setText(ListBox1->item(index)->text());
    });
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
    connect(Notes, &TEntryNotes::notesSet, Desk,
            [this](const std::vector<std::pair<std::u16string, std::u16string>>& notes) {
                for (const auto& [key, note] : notes)
                    Desk->SetNote(key, note);
            });
    connect(Desk, &TSharedDesk::listArrived, this, &TForm1::FollowSharedList);
    connect(Desk, &TSharedDesk::recordsArrived, this, &TForm1::ShowSharedRecords);
    connect(Desk, &TSharedDesk::linkChanged, this, &TForm1::ShowLink);
    connect(Desk, &TSharedDesk::failed, Intake, [this](const QString& words) {
        Intake->ShowSummary(QStringLiteral("База данных не приняла изменение: ") + words);
    });
    connect(List, &TTrackingList::entriesRemoved, Changes, &TChangeNotice::Forget);
    connect(Searches, &TSearches::queued, Refresh, &TListRefresh::Queued);
    connect(Statuses, &TItemStatuses::searchesRecorded, Changes, &TChangeNotice::Recorded);
    connect(Statuses, &TItemStatuses::recordsChanged, this, &TForm1::ShowRecords);
    connect(Statuses, &TItemStatuses::recordsChanged, Refresh, &TListRefresh::Known);
    connect(Statuses, &TItemStatuses::notice, Intake, &TBatchIntake::ShowSummary);
    connect(Refresh, &TListRefresh::roundStarted, Changes, &TChangeNotice::BeginRound);
    connect(Changes, &TChangeNotice::notice, Intake, &TBatchIntake::ShowSummary);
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
    connect(Access, &TSiteAccess::databaseChanged, this, &TForm1::OpenSharedList);
    connect(Viewer, &TResultViewer::rerunRequested, this, [this](const QString& identifier) {
        Edit1->setText(identifier);
        SubmitBarcode();
    });
    connect(Viewer, &TResultViewer::pageShownChanged, Printer,
            [this] { Printer->SetPageShown(Viewer->PageShown()); });
    connect(Viewer, &TResultViewer::idle, this, &TForm1::CloseIfRequested);
    connect(Viewer, &TResultViewer::idle, Searches, &TSearches::DeleteSupersededFiles);
    Searches->SetFileInUse([this](const QString& fileName) { return Viewer->Uses(fileName); });
    connect(Printer, &TPagePrinter::finished, this, &TForm1::CloseIfRequested);
}

void TForm1::FormCreate(QObject*) {
    Layout->CentreOnScreen();
    Panel1->hide();
    ShowVersionInCaption();
    BaseCaption = windowTitle();
    TempDir = QFileInfo(ExecutableFile).absolutePath() + QStringLiteral("/Tempt");
    Searches->SetResultFolder(TempDir);
    Summary->SetFolder(TempDir);
    const ScratchFolderOutcome scratch =
        emptyOrCreateScratchFolder(std::filesystem::path(TempDir.toStdU16String()));
    if (scratch.replacedLink)
        showPlainMessage(
            ScratchLinkMessage.arg(TempDir, QString::fromStdString(scratch.linkTarget.string())));
    Edit1->setFocus();
    ReadListSettings();
    RestoreKeptList();
}

void TForm1::FormResize(QObject*) {
    Viewer->CentreBusyNotice();
}

void TForm1::ShowVersionInCaption() {
    const auto block = version_info::readElfSection(std::filesystem::path(ExecutableFile.toStdU16String()),
                                                    version_info::SectionName);
    if (!block || block->empty())
        return;
    setWindowTitle(windowTitle() + QLatin1Char(' ') +
                   QString::fromStdU16String(version_info::fileVersion(*block)));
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
}

int TForm1::FindBarcode(const QString& Text) {
    if (Text.isEmpty())
        return -2;
    const std::u16string identifier = text::trim(Text.toStdU16String());
    if (identifier.size() != 13 && identifier.size() != 14) {
        showPlainMessage(WrongLengthMessage);
        return -2;
    }
    const int index = List->Find(Text);
    if (index >= 0)
        ListBox1->SetItemIndex(index);
    return index;
}

void TForm1::SubmitBarcode() {
    const QString text = QString::fromStdU16String(typedIdentifier(Edit1->text().toStdU16String()));
    Edit1->clear();
    Edit1->setFocus();
    const int found = FindBarcode(text);
    if (found == -2)
        return;

    std::shared_ptr<TBarcods> item;
    const std::u16string key = TTrackingList::StoreKey(text);
    if (found == -1) {
        item = std::make_shared<TBarcods>();
        item->Barcode = text.toStdU16String();
        ListBox1->SetItemIndex(List->Add(text, item));
        List->SaveKeptList();
        Desk->Add({key});
    } else {
        item = List->ItemAt(found);
        SelectedEntrySeen();
    }

    // The user's own search runs here; no other desk takes it meanwhile.
    Desk->Hold({key});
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
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    Edit1->setText(QString::fromStdU16String(List->ItemAt(index)->Barcode));
    SubmitBarcode();
}

void TForm1::N2Click(QObject*) {
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    WayBack->Keep({index}, QStringLiteral("Удалено из списка: %1").arg(ListBox1->item(index)->text()));
    // Removing the entry drops only the list's hold: running jobs and waiting views keep the item. A
    // search still waiting for its turn is no longer wanted.
    Searches->Cancel(*List->ItemAt(index));
    Desk->Remove({TTrackingList::StoreKey(ListBox1->item(index)->text())});
    List->Remove(index);
    List->SaveKeptList();
    List->UpdateMarks();
    if (index < ListBox1->count()) {
        ListBox1->SetItemIndex(index);
    } else if (index - 1 >= 0) {
        ListBox1->SetItemIndex(index - 1);
    } else {
        ListBox1->SetItemIndex(-1);
        Viewer->ShowBlank();
        Edit1->setFocus();
    }
    ListBox1Click(this);
}

void TForm1::N3Click(QObject*) {
    // At once, as ever: the way back is "Вернуть", not a question.
    std::vector<int> rows(static_cast<std::size_t>(ListBox1->count()));
    std::iota(rows.begin(), rows.end(), 0);
    WayBack->Keep(rows, QStringLiteral("Список очищен, записей: %1").arg(rows.size()));
    Searches->CancelAll();
    // The entries this desk shows, not those another desk added a moment ago.
    Desk->Remove(List->StoreKeys());
    List->Clear();
    List->SaveKeptList();
    List->UpdateMarks();
    Viewer->ShowBlank();
    Edit1->setFocus();
}

void TForm1::ListBox1Click(QObject*) {
    SelectedEntrySeen();
    Viewer->ShowSelectedEntry(true);
}

void TForm1::SelectedEntrySeen() {
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    const TListEntry& entry = *ListBox1->Entry(index);
    if (entry.Record && entry.Record->isNew)
        Statuses->MarkSeen(TTrackingList::StoreKey(entry.text()));
}

void TForm1::ShowRecords(const std::vector<store::ItemRecord>& Records) {
    List->ShowRecords(Records);
    // The selected entry's page is in view as its search ends: what it brought is seen.
    SelectedEntrySeen();
}

void TForm1::OpenSharedList(const QString& connection) {
    std::vector<store::SharedEntry> shown;
    for (const std::u16string& key : List->StoreKeys()) {
        const TListEntry* entry = List->EntryOf(key);
        shown.push_back({key, entry && entry->Record ? entry->Record->note : std::u16string()});
    }
    // The database by its server, user and name: another string for the same database (other TLS options,
    // say) keeps the kept list a copy of it.
    const store::pg::ConnectionTarget target = store::pg::describeConnection(connection.toStdString());
    const std::string name =
        target.valid ? target.user + '@' + target.host + '/' + target.database : std::string();
    Desk->Open(connection.toStdString(), QString::fromStdString(name).toStdU16String(), std::move(shown));
}

void TForm1::FollowSharedList(const std::vector<store::SharedEntry>& Entries) {
    std::unordered_map<std::u16string, const std::u16string*> notes;
    for (const store::SharedEntry& entry : Entries)
        notes.emplace(entry.identifier, &entry.note);
    std::vector<int> gone;
    for (int row = 0; row < ListBox1->count(); ++row)
        if (!notes.contains(TTrackingList::StoreKey(ListBox1->item(row)->text())))
            gone.push_back(row);
    if (!gone.empty())
        RemoveRows(gone);
    bool added = false;
    std::vector<std::pair<std::u16string, std::u16string>> changedNotes;
    for (const store::SharedEntry& shared : Entries) {
        const TListEntry* entry = List->EntryOf(shared.identifier);
        if (!entry) {
            auto item = std::make_shared<TBarcods>();
            item->Barcode = shared.identifier;
            List->Add(QString::fromStdU16String(shared.identifier), item);
            added = true;
        }
        const std::u16string noteHere = entry && entry->Record ? entry->Record->note : std::u16string();
        if (noteHere != shared.note)
            changedNotes.emplace_back(shared.identifier, shared.note);
    }
    // This desk's copy: the kept list and the notes in its own store.
    if (added) {
        List->SaveKeptList();
        List->UpdateMarks();
    }
    if (!changedNotes.empty())
        Statuses->SetNotes(changedNotes);
}

void TForm1::ShowSharedRecords(const std::vector<store::ItemRecord>& Records) {
    for (const store::ItemRecord& record : Records) {
        TListEntry* entry = List->EntryOf(record.identifier);
        // Searched at another desk: it shows as ended, and its page is searched here when opened.
        if (entry && !entry->Item()->LatestJob && record.known())
            entry->Item()->Status.store(record.lastSearchFailed ? bsFailed : bsDone,
                                        std::memory_order_release);
    }
    ShowRecords(Records);
    Refresh->Known(Records);
    List->UpdateMarks();
}

void TForm1::ShowLink(TSharedDesk::Link Link, const QString& Words) {
    Refresh->LinkChanged();
    ShowCaption();
    if (Link == TSharedDesk::Link::away) {
        Intake->ShowSummary(
            QStringLiteral("Нет связи с базой (%1): список — последний прочитанный, изменения "
                           "будут отправлены, когда база ответит")
                .arg(Words));
    } else if (Link == TSharedDesk::Link::newer) {
        Intake->ShowSummary(
            QStringLiteral("Общая база устроена более новой версией программы и оставлена как "
                           "есть (%1): список — последний прочитанный, изменения будут "
                           "отправлены, когда программу обновят")
                .arg(Words));
    } else if (Link == TSharedDesk::Link::online && Reconnecting) {
        Intake->ShowSummary(QStringLiteral("Связь с базой восстановлена"));
    }
    Reconnecting = Desk->Away();
}

void TForm1::ShowCaption() {
    QString caption = BaseCaption + Counts;
    if (Desk->Away())
        caption += (Counts.isEmpty() ? QStringLiteral(" — ") : QStringLiteral(", ")) +
                   (Desk->State() == TSharedDesk::Link::newer ? QStringLiteral("база новее программы")
                                                              : QStringLiteral("нет связи с базой"));
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TForm1::N4Click(QObject*) {
    RefreshEntries(false);
}

void TForm1::N5Click(QObject*) {
    RefreshEntries(true);
}

void TForm1::RefreshEntries(bool OnlyFailed) {
    std::vector<TSearches::Wanted> wanted;
    std::vector<std::u16string> keys;
    for (int index = 0; index < ListBox1->count(); ++index) {
        const std::shared_ptr<TBarcods>& item = List->ItemAt(index);
        if (!OnlyFailed || EndedStatus(*item, item->LatestJob.get()) == bsFailed) {
            wanted.push_back({item, QString::fromStdU16String(item->Barcode)});
            keys.push_back(TTrackingList::StoreKey(ListBox1->item(index)->text()));
        }
    }
    Searches->SearchAll(wanted);
    // What the whole list's refresh changed is told once it is over.
    if (!OnlyFailed)
        Changes->BeginRound(keys);
}

void TForm1::NNoteClick(QObject*) {
    if (const int index = ListBox1->ItemIndex(); index >= 0)
        Notes->Edit(ListBox1->item(index)->text());
}

void TForm1::NRemoveDeliveredClick(QObject*) {
    const std::size_t delivered = List->DeliveredRows().size();
    if (delivered == 0) {
        Intake->ShowSummary(QStringLiteral("Вручённых отправлений в списке нет"));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, QCoreApplication::applicationName(),
                                QStringLiteral("Убрать из списка вручённые и возвращённые отправителю "
                                               "отправления: %1?\nИх история останется в базе.")
                                    .arg(delivered),
                                QMessageBox::NoButton, this);
    QPushButton* remove = box->addButton(QStringLiteral("Убрать"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box->setDefaultButton(remove);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked != remove)
            return;
        // The list as it is now: searches may have ended while the question was open.
        const std::vector<int> rows = List->DeliveredRows();
        std::vector<std::u16string> keys;
        for (const int row : rows)
            keys.push_back(TTrackingList::StoreKey(ListBox1->item(row)->text()));
        WayBack->Keep(rows, QStringLiteral("Убрано из списка: %1").arg(rows.size()));
        Desk->Remove(keys);
        RemoveRows(rows);
    });
    box->open();
}

void TForm1::Undo() {
    WayBack->TakeBack();
}

void TForm1::RemoveRows(const std::vector<int>& Rows) {
    const int selected = ListBox1->ItemIndex();
    bool selectedGone = false;
    for (auto row = Rows.rbegin(); row != Rows.rend(); ++row) {
        Searches->Cancel(*List->ItemAt(*row));
        selectedGone = selectedGone || *row == selected;
        List->Remove(*row);
    }
    List->SaveKeptList();
    List->UpdateMarks();
    if (selectedGone) {
        ListBox1->SetItemIndex(-1);
        Viewer->ShowBlank();
        Edit1->setFocus();
    }
}

void TForm1::N6Click(QObject*) {
    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString workbook = QStringLiteral("Книга Excel (*.xlsx)");
    QFileDialog dialog(this, QStringLiteral("Сохранить список"), QDir::homePath());
    dialog.setNameFilters({csv, workbook});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(QStringLiteral("список.csv"));
    // The type chosen gives a name typed without one its suffix.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, workbook](const QString& filter) {
        dialog.setDefaultSuffix(filter == workbook ? QStringLiteral("xlsx") : QStringLiteral("csv"));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        List->SaveListAs(dialog.selectedFiles().constFirst());
}

void TForm1::N7Click(QObject*) {
    QGuiApplication::clipboard()->setText(List->Identifiers().join(QLatin1Char('\n')));
}

void TForm1::N8Click(QObject*) {
    Intake->ChooseFile();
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
    Refresh->SetInterval(settings.RefreshMinutes);
}

void TForm1::RestoreKeptList() {
    for (const std::u16string& identifier : List->ReadKeptList()) {
        auto item = std::make_shared<TBarcods>();
        item->Barcode = identifier;
        List->Add(QString::fromStdU16String(identifier), item);
    }
    // The known statuses show first; then the items not final yet are searched.
    Statuses->Load(List->TakeAdded(), [this](const std::vector<store::ItemRecord>& records) {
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
    QWidget::closeEvent(event);
}

void TForm1::CloseIfRequested() {
    if (CloseRequested && !Viewer->Busy() && !Printer->Printing())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Z in the empty entry field, where a removal was just made (its entry's focus went there), takes
    // the removal back rather than the field's own last edit.
    if (watched == Edit1 && event->type() == QEvent::ShortcutOverride && Edit1->text().isEmpty() &&
        WayBack->Available() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo))
        return true;
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // A paste of several identifiers adds them instead of filling the field.
        if (keyEvent->matches(QKeySequence::Paste) && Intake->PasteIntoEntryField())
            return true;
        const QString typed = keyEvent->text();
        QChar key = typed.isEmpty() ? QChar() : typed.front();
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
