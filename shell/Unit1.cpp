#include "Unit1.h"

#include <atomic>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "Centring.h"
#include "MessageBoxes.h"
#include "ResultFileName.h"
#include "ScratchFolder.h"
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

// How the job that a view waits for has ended; bsRunning while it has not. The item's status alone could
// be the final status of another job of the item (an older one ending late, a newer one ending first),
// whose end says nothing about the awaited file. Acquire loads: the job's file is complete once its end
// is seen. An item without a job record counts by its own status.
std::int32_t EndedStatus(const TBarcods& item, const TJobEnd* job) {
    const std::int32_t status = (job ? job->Status : item.Status).load(std::memory_order_acquire);
    return status == bsFailed || status == bsDone ? status : bsRunning;
}

// Where the machine lacks the family, the nearest one of the same width is taken.
QFont fontOf(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setFamilies({family, family.endsWith(QLatin1String("Narrow"))
                                  ? QStringLiteral("DejaVu Sans Condensed")
                                  : QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    return font;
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
      N3(new QAction(PopupMenu1)), NSettings(new QAction(PopupMenu1)), ExecutableFile(executableFile),
      Keychain(std::move(keychain)) {
    Form1 = this;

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
    Label1->setText(QStringLiteral("Введите почтовый идентификатор отправления, 14- символьный для "
                                   "внутрироссийских РПО или 13- символьный для международных РПО."));

    SpeedButton1->setGeometry(760, 1, 23, 22);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(themeIcon(this, "document-print", QStyle::SP_DialogSaveButton));
    SpeedButton1->setEnabled(false);

    Panel2->setGeometry(107, 23, 677, 538);
    Panel2->setText(QStringLiteral("Panel2"));
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameShape(QFrame::NoFrame);
    CppWebBrowser1->setGeometry(0, 0, 677, 538);

    BitBtn1->setGeometry(106, 1, 21, 21);
    BitBtn1->setIcon(themeIcon(this, "edit-find", QStyle::SP_ArrowRight));
    BitBtn1->setFont(fontOf(QStringLiteral("Tahoma"), 11));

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
    NSettings->setText(QStringLiteral("Настройки…"));
    NSettings->setIcon(themeIcon(this, "preferences-system", QStyle::SP_FileDialogDetailedView));
    NSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    NSettings->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(NSettings);
    addAction(NSettings); // the shortcut works without the menu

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
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(CppWebBrowser1, &TWebBrowser::printedToPdf, this, &TForm1::ReportPdf);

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
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredWindowPosition(screen->geometry().size(), frameGeometry().size()));
    Panel1->hide();
    ShowVersionInCaption();
    TempDir = QFileInfo(ExecutableFile).absolutePath() + QStringLiteral("/Tempt");
    const ScratchFolderOutcome scratch =
        emptyOrCreateScratchFolder(std::filesystem::path(TempDir.toStdU16String()));
    if (scratch.replacedLink)
        showPlainMessage(
            ScratchLinkMessage.arg(TempDir, QString::fromStdString(scratch.linkTarget.string())));
    Edit1->setFocus();
    Random.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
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

void TForm1::LayOutAnchoredControls() {
    const int width = this->width();
    const int height = this->height();
    Splitter1->setGeometry(0, 0, width, 23);
    SpeedButton1->move(width - (DesignWidth - 760), 1);
    Panel2->resize(width - 107 - (DesignWidth - 107 - 677), height - 23 - (DesignHeight - 23 - 538));
    CppWebBrowser1->setGeometry(Panel2->rect());
    ListBox1->resize(106, height - 23 - (DesignHeight - 23 - 538));
}

// One running call of ListBox1Click. While any runs, a request to close the window is held back; the
// last one to return carries it out, so no call is left waiting under a destroyed window.
class TForm1::TActivation {
public:
    explicit TActivation(TForm1& form) : Form(form) { ++Form.RunningActivations; }
    ~TActivation() {
        if (--Form.RunningActivations == 0 && Form.CloseRequested)
            QMetaObject::invokeMethod(&Form, &QWidget::close, Qt::QueuedConnection);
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
        item->FileName = NewResultFileName(text).toStdU16String();
        item->Status.store(bsQueued, std::memory_order_release);
        ListBox1->addItem(new TListEntry(text, item));
        ListBox1->SetItemIndex(ListBox1->count() - 1);
    } else {
        item = ListBox1->Entry(found)->Item();
        item->FileName = NewResultFileName(text).toStdU16String();
        item->Status.store(bsQueued, std::memory_order_release);
    }

    try {
        const JobCredentials credentials = CredentialsForJob();
        // The new job's ticket counts as started even if the start fails: the job then ends failed
        // under that ticket at once.
        const std::uint32_t ticket = ++item->JobsStarted;
        if (credentials.refusal.empty())
            loadrpo::Start(text.toStdU16String(), credentials.Host, credentials.Login, credentials.Password,
                           item, ticket, SiteClientLimits{}, credentials.CAFile);
        else
            loadrpo::StartRefused(text.toStdU16String(), credentials.refusal, item, ticket);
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
    // Removing the entry drops only the list's hold: running jobs and waiting views keep the item.
    std::unique_ptr<QListWidgetItem>(ListBox1->takeItem(index)).reset();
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
    ListBox1->clear();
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
    SpeedButton1->setEnabled(false);
    // This call's own hold of the item, and its own copies of the file name and of the job it waits
    // for, whatever nested calls do to the list meanwhile.
    const std::shared_ptr<TBarcods> item = ListBox1->Entry(index)->Item();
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
    // An entry deleted or cleared meanwhile: its result is no longer wanted; leave the view, the
    // notice and the print button to whoever changed the list.
    if (!WaitForJob(*item, job.get()))
        return;
    if (!QFileInfo(fileName).isFile())
        return;

    CppWebBrowser1->setGeometry(Panel2->rect());
    CppWebBrowser1->SetSilent(false);
    CppWebBrowser1->Navigate(fileName);
    // A local page: block until the next event rather than poll; each event may be the end of the load.
    while (CppWebBrowser1->ReadyState() < TWebBrowser::ReadyStateComplete)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Panel1->hide();
    CppWebBrowser1->unsetCursor();
    SpeedButton1->setEnabled(true);
}

void TForm1::SpeedButton1Click(QObject*) {
    const QString shown = CppWebBrowser1->LocalFile();
    const QString pdf = shown.isEmpty() ? TempDir + QStringLiteral("/about-blank.pdf")
                                        : QFileInfo(shown).path() + QLatin1Char('/') +
                                              QFileInfo(shown).completeBaseName() + QStringLiteral(".pdf");
    CppWebBrowser1->Print(pdf);
}

void TForm1::ReportPdf(const QString& FilePath, bool Success) {
    showPlainMessage(Success ? QStringLiteral("Принтер не найден. Страница сохранена в файл:\n") + FilePath
                             : QStringLiteral("Принтер не найден. Не удалось сохранить страницу в файл:\n") +
                                   FilePath);
}

bool TForm1::WaitForJob(const TBarcods& Item, const TJobEnd* Job) {
    // The first test comes before the first pause, so an ended job is shown at once. Each pause
    // handles window events as they arrive for up to 100 ms instead of sleeping through them.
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

JobCredentials TForm1::CredentialsForJob() {
    const SiteSettings settings = ReadSiteSettings();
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
    TSettingsDialog::Values initial{QString::fromStdU16String(settings.SiteHost),
                                    QString::fromStdU16String(settings.SiteLogin),
                                    QString::fromStdU16String(settings.SitePassword)};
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
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (RunningActivations > 0) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        QChar key = typed.isEmpty() ? QChar() : typed.front();
        Edit1KeyPress(Edit1, key);
        // The character goes on to the field either way.
    }
    return QWidget::eventFilter(watched, event);
}
