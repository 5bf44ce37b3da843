#include "Unit1.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMoveEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include "AtomicFile.h"
#include "Centring.h"
#include "EntryMarks.h"
#include "FailureReason.h"
#include "IdentifierForm.h"
#include "KeptList.h"
#include "ListCsv.h"
#include "MessageBoxes.h"
#include "ResultFileName.h"
#include "ScratchFolder.h"
#include "TextFileDecoding.h"
#include "TextRules.h"
#include "VersionInfo.h"
#include "thloadrpo.h"

TForm1* Form1 = nullptr;

namespace {

// The form is laid out for this client size; anchored controls keep their distances to its edges.
constexpr int DesignWidth = 784;
constexpr int DesignHeight = 562;

const QString BlankPage = QStringLiteral("about:blank");

const QString ScratchLinkMessage = QStringLiteral(
    "Папка для результатов %1 была символической ссылкой на %2. Программа не очищает папку "
    "по ссылке: ссылка удалена, на её месте создана обычная папка, файлы по ссылке не тронуты.");

const QString WrongLengthMessage = QStringLiteral("Не верный почтовый идентификатор отправления.\n"
                                                  "Почтовый идентификатор должен быть:\n"
                                                  " 14- символьный для внутрироссийских РПО\n"
                                                  "или 13- символьный для международных РПО.");

// The settings file beside the executable, read at every job start.
const QString SettingsFileName = QStringLiteral("rpo-tracker.ini");
// The list's identifiers between runs, beside the settings file.
const QString KeptListFileName = QStringLiteral("rpo-tracker.list");

// How often the entries' marks follow their jobs while any job is unfinished.
constexpr int MarkInterval = 250;
// How long a search waits for the keychain's first answer before it fails for want of it.
constexpr int KeychainWaitLimit = 10000;
// How long a batch's summary stays.
constexpr int SummaryTime = 20000;
// A text or CSV file larger than this is no list of identifiers.
constexpr qint64 MaxListFileSize = 32 * 1024 * 1024;
// A failure note is a few lines; a longer file is read only this far for its reason.
constexpr qint64 MaxNoteSize = 64 * 1024;
// Skipped tokens shown in a summary, and how much of each.
constexpr std::size_t SkippedShown = 3;
constexpr int SkippedTokenShown = 20;

// How the job that a view waits for has ended; bsRunning while it has not. The item's status alone could
// be the final status of another job of the item (an older one ending late, a newer one ending first),
// whose end says nothing about the awaited file. Acquire loads: the job's file is complete once its end
// is seen. An item without a job record counts by its own status.
std::int32_t EndedStatus(const TBarcods& item, const TJobEnd* job) {
    const std::int32_t status = (job ? job->Status : item.Status).load(std::memory_order_acquire);
    return status == bsFailed || status == bsDone ? status : bsRunning;
}

const QString NoDefaultPrinter = QStringLiteral("Принтер по умолчанию не задан.");

// Wine's Tahoma stands in for the Windows one where it is installed; fontconfig does not list Wine's
// folder, so the program adds it itself.
void addWineTahoma() {
    static const bool added = [] {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            if (QFileInfo::exists(QLatin1String(file)))
                QFontDatabase::addApplicationFont(QLatin1String(file));
        return true;
    }();
    (void)added;
}

// Where the machine lacks the family, a metric-compatible one is taken (Liberation Sans Narrow for
// Arial Narrow), else the nearest one of the same width.
QFont fontOf(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setFamilies(family.endsWith(QLatin1String("Narrow"))
                         ? QStringList{family, QStringLiteral("Liberation Sans Narrow"),
                                       QStringLiteral("DejaVu Sans Condensed")}
                         : QStringList{family, QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    return font;
}

// The label's text in one line of its box; elided at the end (the whole text in its tooltip) where
// even the narrow font does not fit, rather than cut off below the box.
void fitInOneLine(QLabel* label, const QString& text) {
    const QFontMetrics metrics(label->font());
    if (metrics.horizontalAdvance(text) <= label->width()) {
        label->setText(text);
        return;
    }
    label->setText(metrics.elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

QIcon themeIcon(const QWidget* widget, const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

QString trimmedIdentifier(const QString& text) {
    return QString::fromStdU16String(text::trim(text.toStdU16String()));
}

TListEntry* newEntry(const QString& text, std::shared_ptr<TBarcods> item) {
    auto* entry = new TListEntry(text, std::move(item));
    entry->CheckMismatch = checkDigit(text::trim(text.toStdU16String())) == CheckDigit::Mismatch;
    showEntryState(*entry, TEntryState::Waiting);
    return entry;
}

// A failed job's reason, from the note at its result path.
QString failureReasonOf(const QString& fileName) {
    QFile note(fileName);
    if (!note.open(QIODevice::ReadOnly))
        return QStringLiteral("результат не записан");
    const QByteArray bytes = note.read(MaxNoteSize);
    const std::u16string reason =
        failureReason(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return reason.empty() ? QStringLiteral("причина не записана") : QString::fromStdU16String(reason);
}

QString skippedList(const IdentifierBatch& batch) {
    QStringList shown;
    for (const auto& token : batch.firstSkipped) {
        const QString text = QString::fromStdU16String(token);
        shown << (text.size() > SkippedTokenShown ? text.left(SkippedTokenShown) + QStringLiteral("…")
                                                  : text);
    }
    if (batch.skipped > batch.firstSkipped.size())
        shown << QStringLiteral("…");
    return shown.join(QStringLiteral(", "));
}

// The end record of a requested job until the job starts with it; a job that never does ends it as
// failed (without a file).
class TPendingJob {
public:
    explicit TPendingJob(std::shared_ptr<TJobEnd> end) : End(std::move(end)) {}
    ~TPendingJob() {
        if (End)
            End->Status.store(bsFailed, std::memory_order_release);
    }
    TPendingJob(const TPendingJob&) = delete;
    TPendingJob& operator=(const TPendingJob&) = delete;

    std::shared_ptr<TJobEnd> Take() { return std::move(End); }

private:
    std::shared_ptr<TJobEnd> End;
};

} // namespace

// A job requested before the keychain has answered: its ticket, result path and end record are set, so
// that a view waits for it as for a queued one.
struct TForm1::THeldRequest {
    std::shared_ptr<TBarcods> Item;
    QString Text;
    std::uint32_t Ticket;
    std::u16string ResultPath;
    std::shared_ptr<TPendingJob> End;
};

// Why deferred job starts failed, collected from whichever thread started them, shown by the window.
class TForm1::TStartFailures {
public:
    void Add(const char* what) {
        const std::lock_guard lock(Mutex);
        Texts << QString::fromUtf8(what);
    }
    QStringList Take() {
        const std::lock_guard lock(Mutex);
        QStringList taken;
        taken.swap(Texts);
        return taken;
    }

private:
    std::mutex Mutex;
    QStringList Texts;
};

TForm1::TForm1(const QString& executableFile, std::shared_ptr<TPasswordKeychain> keychain, QWidget* parent)
    : QWidget(parent), BitBtn1(new QPushButton(this)), Splitter1(new QFrame(this)), Label1(new QLabel(this)),
      Panel1(new QLabel(this)), Edit1(new QLineEdit(this)), Panel2(new QLabel(this)),
      CppWebBrowser1(new TWebBrowser(Panel2)), ListBox1(new TListBox(this)), PopupMenu1(new QMenu(this)),
      N1(new QAction(PopupMenu1)), N2(new QAction(PopupMenu1)), SpeedButton1(new QToolButton(this)),
      N3(new QAction(PopupMenu1)), NSettings(new QAction(PopupMenu1)), N4(new QAction(PopupMenu1)),
      N5(new QAction(PopupMenu1)), N6(new QAction(PopupMenu1)), N7(new QAction(PopupMenu1)),
      N8(new QAction(PopupMenu1)), Label2(new QLabel(this)), Timer1(new QTimer(this)),
      ExecutableFile(executableFile), Jobs(JobQueue::Create(SiteSettings::DefaultMaxJobs)),
      StartFailures(std::make_shared<TStartFailures>()), SummaryTimer(new QTimer(this)),
      Keychain(std::move(keychain)), KeychainWait(new QTimer(this)) {
    Form1 = this;
    addWineTahoma();
    // The window's pictures are built into this library; a static library's resources need asking for.
    Q_INIT_RESOURCE(resources);

    setWindowTitle(QStringLiteral("ОТСЛЕЖИВАНИЕ РЕГИСТРИРУЕМЫХ ПОЧТОВЫХ ОТПРАВЛЕНИЙ"));
    setFont(fontOf(QStringLiteral("Tahoma"), 11));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Splitter1->setGeometry(0, 0, DesignWidth, 23);
    Splitter1->setCursor(Qt::SplitVCursor);

    Label1->setGeometry(128, 0, 641, 22);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setFont(fontOf(QStringLiteral("Arial Narrow"), 11));
    fitInOneLine(Label1, QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                        "внутрироссийских РПО или 13- символьный для международных РПО."));

    SpeedButton1->setGeometry(760, 1, 23, 22);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoRaise(true);
    // Pictures of our own: an icon theme may lack a printer, and the fallback is a floppy disk.
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/print.png")));
    SpeedButton1->setEnabled(false);
    SpeedButton1->setToolTip(QStringLiteral("Печать"));
    SpeedButton1->setAccessibleName(QStringLiteral("Печать"));

    Panel2->setGeometry(107, 23, 677, 538);
    Panel2->setText(QStringLiteral("Panel2"));
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameShape(QFrame::NoFrame);
    CppWebBrowser1->setGeometry(0, 0, 677, 538);

    BitBtn1->setGeometry(106, 1, 21, 21);
    BitBtn1->setIcon(QIcon(QStringLiteral(":/icons/search.png")));
    BitBtn1->setFont(fontOf(QStringLiteral("Tahoma"), 11));
    BitBtn1->setToolTip(QStringLiteral("Найти"));
    BitBtn1->setAccessibleName(QStringLiteral("Найти"));

    Panel1->setGeometry(264, 271, 369, 41);
    Panel1->setText(QStringLiteral("Ждите идет поиск..."));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFont(fontOf(QStringLiteral("Tahoma"), 13));
    Panel1->setAutoFillBackground(true);
    Panel1->raise();

    Edit1->setGeometry(1, 1, 105, 21);

    ListBox1->setGeometry(0, 23, 106, 538);
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setStyleSheet(QStringLiteral("QListView::item { height: 13px; }"));
    ListBox1->setIconSize(QSize(12, 12));
    ListBox1->setItemDelegate(new TEntryMarks(ListBox1));
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });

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
    N4->setText(QStringLiteral("Обновить все"));
    N5->setText(QStringLiteral("Обновить с ошибками"));
    N6->setText(QStringLiteral("Сохранить список…"));
    N7->setText(QStringLiteral("Копировать все"));
    N8->setText(QStringLiteral("Добавить из файла…"));
    for (QAction* action : {N4, N5, N6, N7, N8})
        PopupMenu1->addAction(action);
    NSettings->setText(QStringLiteral("Настройки…"));
    NSettings->setIcon(themeIcon(this, "preferences-system", QStyle::SP_FileDialogDetailedView));
    NSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    NSettings->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(NSettings);
    addAction(NSettings); // the shortcut works without the menu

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
    listKey(QKeySequence::Copy, [this] { CopySelected(); });
    listKey(QKeySequence::Paste, [this] { PasteIntoList(); });

    // A text or file dropped anywhere on the window adds its identifiers; the field and the view pass
    // drops on to it.
    setAcceptDrops(true);
    Edit1->setAcceptDrops(false);
    CppWebBrowser1->setAcceptDrops(false);
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, this, &TForm1::ShowEdit1Menu);

    Label2->hide();
    Label2->setFocusPolicy(Qt::NoFocus);
    Label2->setAutoFillBackground(true);
    Label2->setForegroundRole(QPalette::ToolTipText);
    Label2->setBackgroundRole(QPalette::ToolTipBase);
    Label2->setFrameShape(QFrame::Box);
    Label2->setContentsMargins(4, 0, 4, 0);
    SummaryTimer->setSingleShot(true);
    SummaryTimer->setInterval(SummaryTime);
    connect(SummaryTimer, &QTimer::timeout, Label2, &QWidget::hide);

    Timer1->setInterval(MarkInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    KeychainWait->setSingleShot(true);
    KeychainWait->setInterval(KeychainWaitLimit);
    connect(KeychainWait, &QTimer::timeout, this, [this] { ReleaseHeldRequests(true); });

    // Tab order: the search button, the entry field, the list; the panels and the print button take no focus.
    Panel1->setFocusPolicy(Qt::NoFocus);
    Panel2->setFocusPolicy(Qt::NoFocus);
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, ListBox1);

    Edit1->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    connect(ListBox1, &TListBox::userSelected, this, [this] { ListBox1Click(ListBox1); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(N1); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(N2); });
    connect(N3, &QAction::triggered, this, [this] { N3Click(N3); });
    connect(NSettings, &QAction::triggered, this, [this] { NSettingsClick(NSettings); });
    connect(N4, &QAction::triggered, this, [this] { N4Click(N4); });
    connect(N5, &QAction::triggered, this, [this] { N5Click(N5); });
    connect(N6, &QAction::triggered, this, [this] { N6Click(N6); });
    connect(N7, &QAction::triggered, this, [this] { N7Click(N7); });
    connect(N8, &QAction::triggered, this, [this] { N8Click(N8); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(CppWebBrowser1, &TWebBrowser::printedToPdf, this, &TForm1::ReportPdf);
    connect(CppWebBrowser1, &TWebBrowser::printFinished, this, &TForm1::ReportPrint);

    resize(DesignWidth, DesignHeight);

    // The creation handler runs once construction is complete. An error escaping it is shown, and the
    // window still opens.
    try {
        FormCreate(this);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    }
    // The keychain is asked once at start, so that a job finds its answer ready.
    ReadKeychain(loadSiteSettings(std::filesystem::path(SettingsFile().toStdU16String())), false);
}

TForm1::~TForm1() {
    // Jobs still waiting for a place are not wanted any more; running ones end with the process.
    Jobs->CancelAll();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredWindowPosition(screen->geometry().size(), frameGeometry().size()));
    Panel1->hide();
    ShowVersionInCaption();
    BaseCaption = windowTitle();
    TempDir = QFileInfo(ExecutableFile).absolutePath() + QStringLiteral("/Tempt");
    const ScratchFolderOutcome scratch =
        emptyOrCreateScratchFolder(std::filesystem::path(TempDir.toStdU16String()));
    if (scratch.replacedLink)
        showPlainMessage(
            ScratchLinkMessage.arg(TempDir, QString::fromStdString(scratch.linkTarget.string())));
    Edit1->setFocus();
    Random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    RestoreKeptList();
}

void TForm1::FormResize(QObject*) {
    CentreBusyNotice();
}

void TForm1::CentreBusyNotice() {
    Panel1->move(centredOver(Panel2->geometry(), Panel1->size()));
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
    LayOutAnchoredControls();
    FormResize(this);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    CentreByFrame();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    CentreByFrame();
}

void TForm1::CentreByFrame() {
    // The window system tells the frame only once the window is shown; until then the creation handler
    // could centre only the client area. Once, so that the user's moves stand: a window whose frame is
    // already known when it shows is centred then, not at the user's first move.
    if (FrameCentred || !isVisible() || frameGeometry().size() == size())
        return;
    FrameCentred = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredWindowPosition(screen->geometry().size(), frameGeometry().size()));
}

void TForm1::LayOutAnchoredControls() {
    const int width = this->width();
    const int height = this->height();
    Splitter1->setGeometry(0, 0, width, 23);
    SpeedButton1->move(width - (DesignWidth - 760), 1);
    Panel2->resize(width - 107 - (DesignWidth - 107 - 677), height - 23 - (DesignHeight - 23 - 538));
    CppWebBrowser1->setGeometry(Panel2->rect());
    ListBox1->resize(106, height - 23 - (DesignHeight - 23 - 538));
    Label2->setGeometry(Panel2->x(), Panel2->geometry().bottom() + 1 - 20, Panel2->width(), 20);
}

// One running call of ListBox1Click. While any runs, a request to close the window is held back; the
// last one to return carries it out, so no call is left waiting under a destroyed window.
class TForm1::TActivation {
public:
    explicit TActivation(TForm1& form) : Form(form) { ++Form.RunningActivations; }
    ~TActivation() {
        --Form.RunningActivations;
        Form.CloseIfRequested();
    }
    TActivation(const TActivation&) = delete;
    TActivation& operator=(const TActivation&) = delete;

private:
    TForm1& Form;
};

int TForm1::FindBarcode(const QString& Text) {
    if (Text.isEmpty())
        return -2;
    const std::u16string identifier = text::trim(Text.toStdU16String());
    if (identifier.size() != 13 && identifier.size() != 14) {
        showPlainMessage(WrongLengthMessage);
        return -2;
    }
    for (int index = 0; index < ListBox1->count(); ++index) {
        if (text::trim(ListBox1->item(index)->text().toStdU16String()) == identifier) {
            ListBox1->SetItemIndex(index);
            return index;
        }
    }
    return -1;
}

void TForm1::SubmitBarcode() {
    const QString text = Edit1->text();
    Edit1->clear();
    Edit1->setFocus();
    const int found = FindBarcode(text);
    if (found == -2)
        return;

    std::shared_ptr<TBarcods> item;
    if (found == -1) {
        item = std::make_shared<TBarcods>();
        item->Barcode = text.toStdU16String();
        MarkQueued(*item, text);
        ListBox1->addItem(newEntry(text, item));
        ListBox1->SetItemIndex(ListBox1->count() - 1);
        SaveKeptList();
    } else {
        item = ListBox1->Entry(found)->Item();
        MarkQueued(*item, text);
    }

    try {
        const SiteSettings settings = ReadSiteSettings();
        RequestJob(item, text, settings.MaxJobs, CredentialsForJob(settings));
        ReportStartFailures();
        UpdateMarks();
        ShowSelectedEntry(false);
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
    Edit1->setText(QString::fromStdU16String(ListBox1->Entry(index)->Item()->Barcode));
    SubmitBarcode();
}

void TForm1::N2Click(QObject*) {
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    // Removing the entry drops only the list's hold: running jobs and waiting views keep the item. A job
    // still waiting for its turn is no longer wanted.
    Jobs->Cancel(ListBox1->Entry(index)->Item().get());
    DropHeldRequest(*ListBox1->Entry(index)->Item());
    std::unique_ptr<QListWidgetItem>(ListBox1->takeItem(index)).reset();
    SaveKeptList();
    UpdateMarks();
    if (index < ListBox1->count()) {
        ListBox1->SetItemIndex(index);
    } else if (index - 1 >= 0) {
        ListBox1->SetItemIndex(index - 1);
    } else {
        ListBox1->SetItemIndex(-1);
        CppWebBrowser1->Navigate(BlankPage);
        Edit1->setFocus();
    }
    ListBox1Click(this);
}

void TForm1::N3Click(QObject*) {
    Jobs->CancelAll();
    HeldRequests.clear();
    ListBox1->clear();
    SaveKeptList();
    UpdateMarks();
    CppWebBrowser1->Navigate(BlankPage);
    Edit1->setFocus();
}

void TForm1::ListBox1Click(QObject*) {
    ShowSelectedEntry(true);
}

void TForm1::ShowSelectedEntry(bool RerunFailed) {
    const int index = ListBox1->ItemIndex();
    if (index < 0)
        return;
    const TActivation activation(*this);
    PageShown = false;
    UpdatePrintButton();
    // This call's own hold of the item, and its own copies of the file name and of the job it waits
    // for, whatever nested calls do to the list meanwhile.
    const std::shared_ptr<TBarcods> item = ListBox1->Entry(index)->Item();
    // The user wants this one now: a job still waiting for its turn goes first.
    Jobs->Promote(item.get());
    const QString fileName = QString::fromStdU16String(item->FileName);
    const std::shared_ptr<const TJobEnd> job = item->LatestJob;

    CppWebBrowser1->Navigate(BlankPage);
    CentreBusyNotice();
    Panel1->show();

    if (RerunFailed && EndedStatus(*item, job.get()) == bsFailed) {
        Edit1->setText(QString::fromStdU16String(item->Barcode));
        SubmitBarcode();
        return;
    }
    // An entry deleted or cleared meanwhile: its result is no longer wanted; leave the view and the print
    // button to whoever changed the list. The notice goes once nothing is left to show: no entry
    // selected and no other call waiting for a job (which hides the notice when it ends).
    if (!WaitForJob(*item, job.get())) {
        if (JobWaits == 0 && ListBox1->ItemIndex() < 0)
            Panel1->hide();
        return;
    }
    if (!QFileInfo(fileName).isFile())
        return;

    CppWebBrowser1->setGeometry(Panel2->rect());
    CppWebBrowser1->SetSilent(false);
    CppWebBrowser1->Navigate(fileName, job ? QString::fromStdU16String(job->Host) : QString());
    // A local page: block until the next event rather than poll; each event may be the end of the load.
    // The timer wakes the wait at its bound, where the load is stopped.
    const QDeadlineTimer deadline(PageWaitLimit);
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(PageWaitLimit);
    while (CppWebBrowser1->ReadyState() < TWebBrowser::ReadyStateComplete) {
        if (deadline.hasExpired()) {
            CppWebBrowser1->Stop();
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    Panel1->hide();
    CppWebBrowser1->unsetCursor();
    PageShown = true;
    UpdatePrintButton();
}

void TForm1::SpeedButton1Click(QObject*) {
    if (CppWebBrowser1->Printing())
        return;
    const QString shown = CppWebBrowser1->LocalFile();
    const TPrintTarget target = choosePrintTarget(Printers.DefaultName(), Printers.Names());
    switch (target.kind) {
    case TPrintTarget::Kind::Pdf: {
        // Not beside the page: the scratch folder is emptied at the next start.
        const QString pdf = pdfFileFor(shown);
        if (pdf.isEmpty()) {
            showPlainMessage(
                NoDefaultPrinter +
                QStringLiteral(" Не удалось создать папку для файла страницы в папке документов."));
            return;
        }
        CppWebBrowser1->PrintToPdf(pdf);
        break;
    }
    case TPrintTarget::Kind::Printer: {
        std::unique_ptr<QPrinter> printer = Printers.Open(target.printerName);
        PrinterInUse = target.printerName;
        if (!printer || !printer->isValid()) {
            ReportPrint(false);
            return;
        }
        CppWebBrowser1->PrintTo(std::move(printer));
        break;
    }
    case TPrintTarget::Kind::Ask: {
        std::unique_ptr<QPrinter> printer = makePrinter(QPrinterInfo());
        QPrintDialog dialog(printer.get(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        fitPrintResolution(*printer);
        PrinterInUse = printer->printerName();
        CppWebBrowser1->PrintTo(std::move(printer));
        break;
    }
    }
    UpdatePrintButton();
}

void TForm1::ReportPdf(const QString& FilePath, bool Success) {
    UpdatePrintButton();
    showPlainMessage(NoDefaultPrinter +
                     (Success ? QStringLiteral(" Страница сохранена в файл:\n")
                              : QStringLiteral(" Не удалось сохранить страницу в файл:\n")) +
                     FilePath);
    CloseIfRequested();
}

void TForm1::ReportPrint(bool Success) {
    UpdatePrintButton();
    if (!Success)
        showPlainMessage(
            QStringLiteral("Не удалось напечатать страницу на принтере «%1».").arg(PrinterInUse));
    CloseIfRequested();
}

void TForm1::UpdatePrintButton() {
    SpeedButton1->setEnabled(PageShown && !CppWebBrowser1->Printing());
}

void TForm1::CloseIfRequested() {
    if (CloseRequested && RunningActivations == 0 && !CppWebBrowser1->Printing())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TForm1::WaitForJob(const TBarcods& Item, const TJobEnd* Job) {
    // The first test comes before the first pause, so an ended job is shown at once. Each pause
    // handles window events as they arrive for up to 100 ms instead of sleeping through them.
    ++JobWaits;
    const auto left = qScopeGuard([this] { --JobWaits; });
    while (true) {
        if (!ListHolds(Item))
            return false;
        if (EndedStatus(Item, Job) != bsRunning)
            return true;
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

bool TForm1::ListHolds(const TBarcods& Item) const {
    for (int index = 0; index < ListBox1->count(); ++index) {
        if (ListBox1->Entry(index)->Item().get() == &Item)
            return true;
    }
    return false;
}

QString TForm1::NewResultFileName(const QString& Text) {
    return resultFileName(TempDir, Text, std::uniform_int_distribution<int>(0, 9999)(Random));
}

QString TForm1::SettingsFile() const {
    return QFileInfo(ExecutableFile).absolutePath() + QLatin1Char('/') + SettingsFileName;
}

SiteSettings TForm1::ReadSiteSettings() {
    const QString file = SettingsFile();
    SiteSettings settings = loadSiteSettings(std::filesystem::path(file.toStdU16String()));
    if (settings.passwordIgnored && !PasswordNoticeShown) {
        PasswordNoticeShown = true;
        showPlainMessage(QStringLiteral("Пароль из файла настроек не использован: файл могут читать другие "
                                        "пользователи. Защитите его командой\nchmod 600 ") +
                         file);
    }
    return settings;
}

JobCredentials TForm1::CredentialsForJob(const SiteSettings& settings) {
    // A file changed by hand since the keychain was asked: ask again for the new host and login.
    if (Keychain && settings.keychainAllowed &&
        (QString::fromStdU16String(settings.SiteHost) != KeychainHost ||
         QString::fromStdU16String(settings.SiteLogin) != KeychainLogin))
        ReadKeychain(settings, false);
    const KeychainPassword keychain = settings.keychainAllowed ? Keychained : KeychainPassword{};
    return credentialsForJob(settings, keychain, SettingsFile().toStdU16String());
}

void TForm1::ReadKeychain(const SiteSettings& settings, bool keepAnswer) {
    if (!Keychain || !settings.keychainAllowed) {
        Keychained = {};
        return;
    }
    const QString host = QString::fromStdU16String(settings.SiteHost);
    const QString login = QString::fromStdU16String(settings.SiteLogin);
    if (!keepAnswer || host != KeychainHost || login != KeychainLogin)
        Keychained = {KeychainPassword::State::Pending, {}};
    KeychainHost = host;
    KeychainLogin = login;
    // Without a usable host the answer still tells whether a keychain is there, for the dialog.
    Keychain->ReadPassword(host, login, [guard = QPointer<TForm1>(this), host, login](const auto& answer) {
        if (!guard)
            return;
        guard->KeychainAnswers = answer.outcome != TPasswordKeychain::Outcome::Unavailable;
        if (!guard->KeychainAnswers && guard->Settings)
            guard->Settings->KeepPasswordInFile();
        if (host != guard->KeychainHost || login != guard->KeychainLogin)
            return; // asked about other ones since
        if (answer.outcome == TPasswordKeychain::Outcome::Unavailable)
            guard->Keychained = {};
        else
            guard->Keychained = {KeychainPassword::State::Answered, answer.password.toStdU16String()};
        guard->ReleaseHeldRequests(false);
    });
}

void TForm1::NSettingsClick(QObject*) {
    OpenSettings();
}

void TForm1::OpenSettingsIfMissing() {
    const SiteSettings settings = loadSiteSettings(std::filesystem::path(SettingsFile().toStdU16String()));
    if (!isValidSiteHost(settings.SiteHost))
        OpenSettings();
}

void TForm1::OpenSettings() {
    if (Settings) {
        Settings->raise();
        Settings->activateWindow();
        return;
    }
    const SiteSettings settings = loadSiteSettings(std::filesystem::path(SettingsFile().toStdU16String()));
    TSettingsDialog::Values initial{
        QString::fromStdU16String(settings.SiteHost), QString::fromStdU16String(settings.SiteLogin),
        QString::fromStdU16String(settings.SitePassword), static_cast<int>(settings.MaxJobs)};
    const bool useKeychain = Keychain && settings.keychainAllowed && KeychainAnswers;
    if (initial.Password.isEmpty() && useKeychain && Keychained.state == KeychainPassword::State::Answered &&
        initial.Host == KeychainHost && initial.Login == KeychainLogin)
        initial.Password = QString::fromStdU16String(Keychained.password);
    Settings = new TSettingsDialog(SettingsFile(), useKeychain ? Keychain : nullptr, initial, this);
    Settings->setAttribute(Qt::WA_DeleteOnClose);
    connect(Settings, &TSettingsDialog::saved, this, &TForm1::SettingsSaved);
    // Closed is gone, whenever its deletion comes.
    connect(Settings, &QDialog::finished, this, [this] { Settings = nullptr; });
    // Window-modal and without a nested event loop: the window's own waits go on beneath it.
    Settings->open();
}

void TForm1::SettingsSaved(const TSettingsDialog::Values& values, bool inKeychain) {
    const SiteSettings settings = loadSiteSettings(std::filesystem::path(SettingsFile().toStdU16String()));
    if (inKeychain) {
        // Known already; the keychain is asked again all the same, and its answer stands from then on.
        KeychainHost = values.Host;
        KeychainLogin = values.Login;
        Keychained = {KeychainPassword::State::Answered, values.Password.toStdU16String()};
    }
    ReadKeychain(settings, true);
    ReleaseHeldRequests(false);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close does not wait for the keychain: held requests end failed, and views waiting on them end.
    HeldRequests.clear();
    // Waiting calls and a running print must not go on under a destroyed window.
    if (RunningActivations > 0 || CppWebBrowser1->Printing()) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        // A paste of several identifiers adds them instead of filling the field.
        if (keyEvent->matches(QKeySequence::Paste) && PasteIntoEdit1())
            return true;
        const QString typed = keyEvent->text();
        QChar key = typed.isEmpty() ? QChar() : typed.front();
        Edit1KeyPress(Edit1, key);
        // The character goes on to the field either way.
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::MarkQueued(TBarcods& Item, const QString& Text) {
    Item.FileName = NewResultFileName(Text).toStdU16String();
    Item.Status.store(bsQueued, std::memory_order_release);
}

void TForm1::RequestJob(const std::shared_ptr<TBarcods>& Item, const QString& Text, std::size_t MaxJobs,
                        const JobCredentials& Credentials) {
    // The new job's ticket counts as started even if the start fails: the job then ends failed under
    // that ticket at once. A job still held for the item is replaced, as a queued one is.
    DropHeldRequest(*Item);
    THeldRequest request{Item, Text, ++Item->JobsStarted, Item->FileName,
                         std::make_shared<TPendingJob>(NewLatestJob(*Item, Credentials.Host))};
    if (Credentials.keychainPending) {
        Jobs->Cancel(Item.get());
        HeldRequests.push_back(std::move(request));
        if (!KeychainWait->isActive())
            KeychainWait->start();
        WatchJobs();
        return;
    }
    StartJob(request, MaxJobs, Credentials);
}

void TForm1::StartJob(THeldRequest& Request, std::size_t MaxJobs, const JobCredentials& Credentials) {
    const std::shared_ptr<TBarcods>& Item = Request.Item;
    if (!Credentials.refusal.empty()) {
        Jobs->Cancel(Item.get());
        loadrpo::StartRefused(Request.Text.toStdU16String(), Credentials.refusal, Item, Request.Ticket,
                              Request.ResultPath, Request.End->Take());
        WatchJobs();
        return;
    }
    Jobs->SetLimit(MaxJobs);
    // The start may run later on a job's thread: it takes copies of all it needs, the result path and
    // the job's end record too. A job that never starts (replaced by a newer request while it waited,
    // or its entry removed) ends its record, so that no view waits for it for ever.
    Jobs->Enqueue(Item.get(), [barcode = Request.Text.toStdU16String(), credentials = Credentials,
                               item = Item, ticket = Request.Ticket, resultPath = Request.ResultPath,
                               pending = Request.End, failures = StartFailures](JobPlace place) {
        try {
            SiteClientLimits limits;
            if (credentials.RequestTimeout)
                limits.request = *credentials.RequestTimeout;
            loadrpo::Start(barcode, credentials.Host, credentials.Login, credentials.Password, item, ticket,
                           resultPath, pending->Take(), std::move(place), limits, credentials.CAFile);
        } catch (const std::exception& error) {
            failures->Add(error.what());
        }
    });
    WatchJobs();
}

void TForm1::ReleaseHeldRequests(bool GiveUp) {
    if (HeldRequests.empty())
        return;
    const SiteSettings settings = ReadSiteSettings();
    const JobCredentials credentials = CredentialsForJob(settings);
    // Asked again meanwhile (another host or login): the new answer releases them.
    if (credentials.keychainPending && !GiveUp)
        return;
    KeychainWait->stop();
    std::vector<THeldRequest> held;
    held.swap(HeldRequests);
    for (THeldRequest& request : held) {
        try {
            StartJob(request, settings.MaxJobs, credentials);
        } catch (const std::exception& error) {
            StartFailures->Add(error.what());
        }
    }
    UpdateMarks();
}

void TForm1::DropHeldRequest(const TBarcods& Item) {
    std::erase_if(HeldRequests, [&Item](const THeldRequest& request) { return request.Item.get() == &Item; });
}

bool TForm1::IsHeld(const TBarcods& Item) const {
    return std::any_of(HeldRequests.begin(), HeldRequests.end(),
                       [&Item](const THeldRequest& request) { return request.Item.get() == &Item; });
}

void TForm1::ReportStartFailures() {
    QStringList failures = StartFailures->Take();
    failures.removeDuplicates();
    if (!failures.isEmpty())
        showExceptionBox(failures.join(QLatin1Char('\n')));
}

void TForm1::WatchJobs() {
    if (!Timer1->isActive())
        Timer1->start();
}

void TForm1::Timer1Timer(QObject*) {
    UpdateMarks();
    ReportStartFailures();
}

void TForm1::UpdateMarks() {
    int done = 0;
    int failed = 0;
    for (int index = 0; index < ListBox1->count(); ++index) {
        TListEntry& entry = *ListBox1->Entry(index);
        const TBarcods& item = *entry.Item();
        TEntryState state = TEntryState::Running;
        switch (EndedStatus(item, item.LatestJob.get())) {
        case bsDone:
            state = TEntryState::Done;
            ++done;
            break;
        case bsFailed:
            state = TEntryState::Failed;
            ++failed;
            break;
        default:
            state = Jobs->IsWaiting(&item) || IsHeld(item) ? TEntryState::Waiting : TEntryState::Running;
            break;
        }
        if (entry.State == state)
            continue;
        if (state == TEntryState::Done || state == TEntryState::Failed) {
            entry.CheckedAt = QDateTime::currentDateTime();
            entry.Reason = state == TEntryState::Failed
                               ? failureReasonOf(QString::fromStdU16String(item.FileName))
                               : QString();
        }
        showEntryState(entry, state);
    }
    const int count = ListBox1->count();
    if (done + failed == count)
        Timer1->stop();
    const QString caption = count == 0
                                ? BaseCaption
                                : BaseCaption + QStringLiteral(" — %1: готово %2, ошибок %3, в работе %4")
                                                    .arg(count)
                                                    .arg(done)
                                                    .arg(failed)
                                                    .arg(count - done - failed);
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
    if (ListBox1->count() == 0)
        return;
    const SiteSettings settings = ReadSiteSettings();
    const JobCredentials credentials = CredentialsForJob(settings);
    for (int index = 0; index < ListBox1->count(); ++index) {
        const std::shared_ptr<TBarcods> item = ListBox1->Entry(index)->Item();
        if (OnlyFailed && EndedStatus(*item, item->LatestJob.get()) != bsFailed)
            continue;
        const QString text = QString::fromStdU16String(item->Barcode);
        MarkQueued(*item, text);
        RequestJob(item, text, settings.MaxJobs, credentials);
    }
    ReportStartFailures();
    UpdateMarks();
}

void TForm1::AddIdentifiers(const QString& Text) {
    AddBatch(splitIdentifierBatch(Text.toStdU16String(), SkippedShown), QString());
}

void TForm1::AddBatch(const IdentifierBatch& Batch, const QString& Source) {
    int added = 0;
    int present = 0;
    int mismatched = 0;
    if (!Batch.identifiers.empty()) {
        // The entries by identifier, as FindBarcode compares them, so that a batch of thousands does not
        // search the list for each.
        QHash<QString, int> entries;
        for (int index = 0; index < ListBox1->count(); ++index) {
            const QString key = trimmedIdentifier(ListBox1->item(index)->text());
            if (!entries.contains(key))
                entries.insert(key, index); // the first one wins
        }
        const SiteSettings settings = ReadSiteSettings();
        const JobCredentials credentials = CredentialsForJob(settings);
        for (const std::u16string& identifier : Batch.identifiers) {
            const QString text = QString::fromStdU16String(identifier);
            if (checkDigit(identifier) == CheckDigit::Mismatch)
                ++mismatched;
            std::shared_ptr<TBarcods> item;
            if (const auto found = entries.constFind(text); found != entries.cend()) {
                item = ListBox1->Entry(found.value())->Item();
                ++present;
            } else {
                item = std::make_shared<TBarcods>();
                item->Barcode = identifier;
                ListBox1->addItem(newEntry(text, item));
                entries.insert(text, ListBox1->count() - 1);
                ++added;
            }
            MarkQueued(*item, text);
            RequestJob(item, text, settings.MaxJobs, credentials);
        }
        if (added > 0)
            SaveKeptList();
        ReportStartFailures();
        UpdateMarks();
    }
    QString summary = Source.isEmpty() ? QString() : Source + QStringLiteral(": ");
    summary += QStringLiteral("добавлено %1, уже в списке %2").arg(added).arg(present);
    if (Batch.repeats > 0)
        summary += QStringLiteral(", повторов %1").arg(Batch.repeats);
    summary += QStringLiteral(", пропущено %1").arg(Batch.skipped);
    if (Batch.skipped > 0)
        summary += QStringLiteral(" (%1)").arg(skippedList(Batch));
    summary += QStringLiteral(", контрольная цифра не сходится у %1").arg(mismatched);
    if (Source.isEmpty())
        summary[0] = summary[0].toUpper();
    ShowSummary(summary);
}

void TForm1::ShowSummary(const QString& Text) {
    Label2->setText(Text);
    Label2->setToolTip(Text);
    Label2->show();
    Label2->raise();
    SummaryTimer->start();
}

void TForm1::AddFromFile(const QString& FilePath) {
    QFile file(FilePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxListFileSize) {
        ShowSummary(QStringLiteral("Файл не прочитан: ") + QDir::toNativeSeparators(FilePath));
        return;
    }
    const QByteArray bytes = file.read(MaxListFileSize);
    const std::u16string text =
        decodeTextFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    AddBatch(splitIdentifierBatch(text, SkippedShown), QFileInfo(FilePath).fileName());
}

void TForm1::N8Click(QObject*) {
    QFileDialog dialog(this, QStringLiteral("Добавить из файла"), QDir::homePath(),
                       QStringLiteral("Списки (*.txt *.csv);;Все файлы (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        AddFromFile(dialog.selectedFiles().constFirst());
}

void TForm1::N6Click(QObject*) {
    QFileDialog dialog(this, QStringLiteral("Сохранить список"), QDir::homePath(),
                       QStringLiteral("CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(QStringLiteral("список.csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SaveListAs(dialog.selectedFiles().constFirst());
}

bool TForm1::SaveListAs(const QString& FilePath) {
    UpdateMarks();
    std::vector<ListCsvRow> rows;
    rows.reserve(static_cast<std::size_t>(ListBox1->count()));
    for (int index = 0; index < ListBox1->count(); ++index) {
        const TListEntry& entry = *ListBox1->Entry(index);
        const TEntryState state = entry.State.value_or(TEntryState::Waiting);
        rows.push_back({entry.text().toStdU16String(), entryStateWords(state).toStdU16String(),
                        entry.CheckedAt.isValid()
                            ? entry.CheckedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdU16String()
                            : std::u16string(),
                        state == TEntryState::Failed ? entry.Reason.toStdU16String() : std::u16string()});
    }
    using std::filesystem::perms;
    const std::error_code error = replaceFileAtomically(
        std::filesystem::path(FilePath.toStdU16String()), listCsv(rows),
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true);
    if (error) {
        showPlainMessage(QStringLiteral("Список не сохранён в файл:\n") + QDir::toNativeSeparators(FilePath) +
                         QLatin1Char('\n') + QString::fromLocal8Bit(error.message()));
        return false;
    }
    return true;
}

void TForm1::N7Click(QObject*) {
    QStringList identifiers;
    for (int index = 0; index < ListBox1->count(); ++index)
        identifiers << ListBox1->item(index)->text();
    QGuiApplication::clipboard()->setText(identifiers.join(QLatin1Char('\n')));
}

void TForm1::CopySelected() {
    const int index = ListBox1->ItemIndex();
    if (index >= 0)
        QGuiApplication::clipboard()->setText(ListBox1->item(index)->text());
}

bool TForm1::PasteIntoEdit1() {
    IdentifierBatch batch =
        splitIdentifierBatch(QGuiApplication::clipboard()->text().toStdU16String(), SkippedShown);
    // One identifier or none is an ordinary paste into the field.
    if (batch.identifiers.size() < 2)
        return false;
    AddBatch(batch, QString());
    return true;
}

void TForm1::PasteIntoList() {
    AddIdentifiers(QGuiApplication::clipboard()->text());
}

void TForm1::ShowEdit1Menu(const QPoint& At) {
    QMenu* menu = Edit1->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The field's own paste command, known by its key.
    const QString pasteKey =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste") && !action->text().endsWith(pasteKey))
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] {
            if (!PasteIntoEdit1())
                Edit1->paste();
        });
    }
    menu->popup(Edit1->mapToGlobal(At));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime->hasUrls() || mime->hasText())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (!files.isEmpty()) {
        for (const QString& file : files)
            AddFromFile(file);
    } else if (mime->hasText()) {
        AddIdentifiers(mime->text());
    }
}

QString TForm1::KeptListFile() const {
    return QFileInfo(ExecutableFile).absolutePath() + QLatin1Char('/') + KeptListFileName;
}

void TForm1::SaveKeptList() {
    std::vector<std::u16string> identifiers;
    identifiers.reserve(static_cast<std::size_t>(ListBox1->count()));
    for (int index = 0; index < ListBox1->count(); ++index)
        identifiers.push_back(ListBox1->item(index)->text().toStdU16String());
    const std::error_code error =
        writeKeptList(std::filesystem::path(KeptListFile().toStdU16String()), identifiers);
    // Said once, not at every change, until it works again.
    if (error && !KeptListFailureShown)
        ShowSummary(QStringLiteral("Список не сохранён в ") + QDir::toNativeSeparators(KeptListFile()) +
                    QStringLiteral(": ") + QString::fromLocal8Bit(error.message()));
    KeptListFailureShown = static_cast<bool>(error);
}

void TForm1::RestoreKeptList() {
    const QString file = KeptListFile();
    const KeptList kept = readKeptList(std::filesystem::path(file.toStdU16String()));
    if (kept.unreadable) {
        // After start-up, so the window is there behind the message.
        QTimer::singleShot(0, this, [file] {
            showPlainMessage(QStringLiteral("Сохранённый список не прочитан, список начат заново:\n") +
                             QDir::toNativeSeparators(file));
        });
    }
    if (kept.identifiers.empty())
        return;
    const SiteSettings settings = ReadSiteSettings();
    const JobCredentials credentials = CredentialsForJob(settings);
    for (const std::u16string& identifier : kept.identifiers) {
        const QString text = QString::fromStdU16String(identifier);
        auto item = std::make_shared<TBarcods>();
        item->Barcode = identifier;
        MarkQueued(*item, text);
        ListBox1->addItem(newEntry(text, item));
        RequestJob(item, text, settings.MaxJobs, credentials);
    }
    ReportStartFailures();
    UpdateMarks();
}
