// The settings dialog with the real window against the site simulator: first start, the file it
// writes, the password's place, and the jobs that must not log in.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FakeKeychain.h"
#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"
#include "settings/SiteAccess.h"
#include "settings/SiteSettings.h"
#include "store/PgTarget.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// windows-1251 bytes of a text of ASCII and Russian letters, as the job notes are written.
std::string russianBytes(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
        if (c < 0x80)
            bytes += static_cast<char>(c);
        else if (c >= u'А' && c <= u'я')
            bytes += static_cast<char>(0xC0 + (c - u'А'));
        else
            bytes += '?';
    }
    return bytes;
}

bool isFinal(std::int32_t status) {
    return status == bsDone || status == bsFailed;
}

class SettingsWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
    }

    void TearDown() override {
        Form.reset();
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(Items.begin(), Items.end(), [](const auto& item) { return item.expired(); });
        })) << "a job did not end";
    }

    fs::path ini() const { return Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString(); }
    std::string host() const { return Simulator.host(); }

    void writeIni(const std::string& content,
                  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(ini(), std::ios::binary) << content;
        fs::permissions(ini(), mode);
    }

    QString kept(const std::string& site, const char* login) const {
        const auto found = Keychain->Kept.find({QString::fromStdString(site), QString::fromLatin1(login)});
        return found == Keychain->Kept.end() ? QString() : found->second;
    }

    std::optional<std::string> iniBytes() const { return readFile(ini()); }
    fs::perms iniMode() const { return fs::status(ini()).permissions() & fs::perms::all; }

    // Starts the window as the program does: shown, then the dialog if the settings are missing.
    void start() {
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")), Keychain);
        Databases.clear();
        // Heard from the first: the keychain answers on a later turn of the event loop.
        QObject::connect(
            Form->findChild<TSiteAccess*>(), &TSiteAccess::databaseChanged, Form.get(),
            [this](const QString& connection) { Databases.push_back(connection.toStdString()); });
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->OpenSettingsIfMissing();
    }

    TSettingsDialog* dialog() const {
        TSettingsDialog* open = Form->SettingsDialog();
        return open && open->isVisible() ? open : nullptr;
    }

    void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Fills the dialog and presses Enter in the password field; returns once the dialog has closed.
    void fillIn(const QString& host, const QString& login, const QString& password) {
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        type(dialog()->HostEdit, host);
        type(dialog()->LoginEdit, login);
        type(dialog()->PasswordEdit, password);
        QTest::keyClick(dialog()->PasswordEdit, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    }

    // Searches an identifier and waits until its job has ended; returns the file the job wrote.
    std::optional<std::string> search() {
        QTest::keyClicks(Form->Edit1, QStringLiteral("RA123456789RU"));
        QTest::keyClick(Form->Edit1, Qt::Key_Return);
        EXPECT_EQ(Form->ListBox1->count(), 1);
        if (Form->ListBox1->count() != 1)
            return std::nullopt;
        const auto item = Form->ListBox1->Entry(0)->Item();
        Items.push_back(item);
        EXPECT_TRUE(waitUntil([&] { return isFinal(item->Status.load()); }));
        return readFile(fs::path(item->FileName));
    }

    bool searchSucceeded() const { return Form->ListBox1->Entry(0)->Item()->Status.load() == bsDone; }

    SiteSimulator Simulator;
    QTemporaryDir Folder;
    std::shared_ptr<FakeKeychain> Keychain = std::make_shared<FakeKeychain>();
    std::unique_ptr<TForm1> Form;
    std::vector<std::weak_ptr<TBarcods>> Items;
    // What the window has been told of the shared database since start.
    std::vector<std::string> Databases;
};

const std::string SharedDatabase = "postgresql://tracker@db.example.ru/tracking?sslmode=verify-full";

TEST_F(SettingsWindow, FirstStartAsksAndTheTypedValuesAreWhatTheJobsUse) {
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Настройки"));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dialog()->HostEdit; }));
    EXPECT_EQ(dialog()->PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog()->PasswordNote->isVisible());
    EXPECT_EQ(dialog()->MaxJobsEdit->value(), 8); // the default, left out of the file unless changed

    fillIn(QString::fromStdString(host()), QStringLiteral("demo"), QStringLiteral("Demo1234"));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\n");
    EXPECT_EQ(iniMode(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(kept(host(), "demo"), QStringLiteral("Demo1234"));

    search();
    EXPECT_TRUE(searchSucceeded());
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Demo1234")));
}

TEST_F(SettingsWindow, ThePasswordHeldInTheKeychainIsReadAtStart) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\n");
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    start();
    EXPECT_EQ(Form->SettingsDialog(), nullptr);
    EXPECT_EQ(Keychain->Reads, 1); // answered while the window came up
    search();
    EXPECT_TRUE(searchSucceeded());
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Kept5678")));
}

TEST_F(SettingsWindow, SearchesWaitForTheKeychainsFirstAnswer) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\n");
    std::ofstream(Folder.filePath(QStringLiteral("rpo-tracker.list")).toStdString(), std::ios::binary)
        << "RA123456785RU\nRA123456799RU\n";
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    Keychain->HoldReads();
    start();
    ASSERT_EQ(Form->ListBox1->count(), 2);
    std::vector<std::shared_ptr<TBarcods>> items{Form->ListBox1->Entry(0)->Item(),
                                                 Form->ListBox1->Entry(1)->Item()};
    Items.assign(items.begin(), items.end());

    // The typed search's view waits; the keychain answers while it does.
    bool waitedUnanswered = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (Form->ListBox1->count() != 3)
            return;
        answer.stop();
        const auto typed = Form->ListBox1->Entry(2)->Item();
        waitedUnanswered = Simulator.logins() == 0 && !isFinal(typed->Status.load()) &&
                           std::none_of(items.begin(), items.end(),
                                        [](const auto& item) { return isFinal(item->Status.load()); });
        Keychain->AnswerReads();
    });
    answer.start();
    QTest::keyClicks(Form->Edit1, QStringLiteral("RA123456789RU"));
    QTest::keyClick(Form->Edit1, Qt::Key_Return);
    ASSERT_EQ(Form->ListBox1->count(), 3);
    items.push_back(Form->ListBox1->Entry(2)->Item());
    Items.push_back(items.back());
    EXPECT_TRUE(waitedUnanswered);
    // The view saw the typed job's real end.
    EXPECT_EQ(items.back()->Status.load(), bsDone);
    for (const auto& item : items)
        EXPECT_TRUE(waitUntil([&] { return item->Status.load() == bsDone; }));
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Kept5678")));
}

TEST_F(SettingsWindow, AKeychainWithoutThePasswordFailsTheWaitingSearchesWithTheMissingPasswordNote) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\n");
    std::ofstream(Folder.filePath(QStringLiteral("rpo-tracker.list")).toStdString(), std::ios::binary)
        << "RA123456785RU\n";
    Keychain->HoldReads();
    start();
    ASSERT_EQ(Form->ListBox1->count(), 1);
    const auto item = Form->ListBox1->Entry(0)->Item();
    Items.push_back(item);
    EXPECT_EQ(item->Status.load(), bsQueued);
    Keychain->AnswerReads();
    ASSERT_TRUE(waitUntil([&] { return isFinal(item->Status.load()); }));
    EXPECT_EQ(item->Status.load(), bsFailed);
    EXPECT_NE(readFile(fs::path(item->FileName)).value_or("").find(russianBytes(u"Не задан пароль")),
              std::string::npos);
    EXPECT_EQ(Simulator.logins(), 0u);
}

TEST_F(SettingsWindow, OkKeepsTheFilesOtherKeysAndCommentsAndTakesThePasswordOut) {
    writeIni("; the tracker\n[Other]\nHost=keep.example\n[Site]\n# the site\nHost=" + host() +
             "\nPassword=Old12345\nMaxJobs=4\nLogin=olds\n\n[Later]\nx=1\n");
    start();
    EXPECT_EQ(Form->SettingsDialog(), nullptr); // the settings are there
    QTest::keyClick(Form.get(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->HostEdit->text(), QString::fromStdString(host()));
    EXPECT_EQ(dialog()->LoginEdit->text(), QStringLiteral("olds"));
    EXPECT_EQ(dialog()->PasswordEdit->text(), QStringLiteral("Old12345"));
    EXPECT_EQ(dialog()->MaxJobsEdit->value(), 4);

    dialog()->MaxJobsEdit->clear();
    QTest::keyClicks(dialog()->MaxJobsEdit, QStringLiteral("2"));
    fillIn(QString::fromStdString(host()), QStringLiteral("demo"), QStringLiteral("New12345"));
    EXPECT_EQ(iniBytes(), "; the tracker\n[Other]\nHost=keep.example\n[Site]\n# the site\nHost=" + host() +
                              "\nMaxJobs=2\nLogin=demo\n\n[Later]\nx=1\n");
    EXPECT_EQ(iniMode(), fs::perms::owner_read | fs::perms::owner_write);
    search();
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("New12345")));
}

TEST_F(SettingsWindow, WithoutAKeychainThePasswordGoesToTheOwnersOnlyFile) {
    Keychain = std::make_shared<FakeKeychain>(false);
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The keychain's silence, known once its first answer has come, reaches the open dialog.
    EXPECT_TRUE(waitUntil([&] { return dialog()->PasswordNote->isVisible(); }));
    EXPECT_EQ(dialog()->PasswordNote->text(),
              QStringLiteral("Пароль будет сохранён в файле настроек, доступном только этому пользователю."));

    fillIn(QString::fromStdString(host()), QStringLiteral("demo"), QStringLiteral("Demo1234"));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n");
    EXPECT_EQ(iniMode(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(Keychain->Kept.empty());
    search();
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Demo1234")));
}

TEST_F(SettingsWindow, KeychainNoLeavesTheKeychainAloneAndThePasswordInTheFile) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n");
    start();
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialog()->PasswordNote->isVisible());
    fillIn(QString::fromStdString(host()), QStringLiteral("demo"), QStringLiteral("Demo5678"));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo5678\nKeychain=no\n");
    search();
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Demo5678")));
    EXPECT_EQ(Keychain->Reads, 0);
    EXPECT_TRUE(Keychain->Kept.empty());
}

TEST_F(SettingsWindow, ThePasswordShowsOnlyWhileTheButtonIsHeld) {
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->ShowPassword->focusPolicy(), Qt::NoFocus);
    QTest::mousePress(dialog()->ShowPassword, Qt::LeftButton);
    EXPECT_EQ(dialog()->PasswordEdit->echoMode(), QLineEdit::Normal);
    QTest::mouseRelease(dialog()->ShowPassword, Qt::LeftButton);
    EXPECT_EQ(dialog()->PasswordEdit->echoMode(), QLineEdit::Password);
    // Tab runs host, login, password, the list's values, the database's, the API's mode (its other fields
    // wait for a mode), OK; OK waits for a host, so Cancel comes last.
    const std::vector<QWidget*> order{dialog()->HostEdit,
                                      dialog()->LoginEdit,
                                      dialog()->PasswordEdit,
                                      dialog()->MaxJobsEdit,
                                      dialog()->RefreshHoursEdit,
                                      dialog()->RefreshMinutesEdit,
                                      dialog()->StuckDaysEdit,
                                      dialog()->DatabaseEdit,
                                      dialog()->DatabasePasswordEdit,
                                      dialog()->ApiModeEdit,
                                      dialog()->Buttons->button(QDialogButtonBox::Cancel)};
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == order.front(); }));
    for (std::size_t at = 0; at + 1 < order.size(); ++at) {
        QTest::keyClick(order[at], Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[at + 1]) << at;
    }
}

TEST_F(SettingsWindow, NoLimitOnSearchesAtOnceIsWrittenAsZero) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n");
    start();
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->MaxJobsEdit->setValue(0);
    EXPECT_EQ(dialog()->MaxJobsEdit->text(), QStringLiteral("без ограничения"));
    QTest::keyClick(dialog()->MaxJobsEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nMaxJobs=0\n");
}

TEST_F(SettingsWindow, TheListsValuesShowAsTheFileHasThemAndOkWritesTheChangedOnesInTheListSection) {
    const std::string site = "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n";
    writeIni("; the tracker\n" + site +
             "[List]\n; how often\nRefreshMinutes=90\nStuckDays=10\n\n[Later]\nx=1\n");
    start();
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->RefreshHoursEdit->value(), 1);
    EXPECT_EQ(dialog()->RefreshMinutesEdit->value(), 30);
    EXPECT_EQ(dialog()->RefreshHoursEdit->text(), QStringLiteral("1 ч"));
    EXPECT_EQ(dialog()->RefreshMinutesEdit->text(), QStringLiteral("30 мин"));
    EXPECT_EQ(dialog()->StuckDaysEdit->value(), 10);
    EXPECT_TRUE(dialog()->RefreshNote->isVisible());
    EXPECT_TRUE(
        dialog()->RefreshNote->text().replace(QChar::Nbsp, u' ').contains(QStringLiteral("0 ч 0 мин")));

    dialog()->RefreshHoursEdit->setValue(24);
    dialog()->RefreshMinutesEdit->setValue(5);
    dialog()->StuckDaysEdit->clear();
    QTest::keyClicks(dialog()->StuckDaysEdit, QStringLiteral("14"));
    QTest::keyClick(dialog()->StuckDaysEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), "; the tracker\n" + site +
                              "[List]\n; how often\nRefreshMinutes=1445\nStuckDays=14\n\n[Later]\nx=1\n");
    EXPECT_EQ(iniMode(), fs::perms::owner_read | fs::perms::owner_write);

    // Shown again as written, and OK with nothing changed leaves every byte as it is.
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->RefreshHoursEdit->value(), 24);
    EXPECT_EQ(dialog()->RefreshMinutesEdit->value(), 5);
    EXPECT_EQ(dialog()->StuckDaysEdit->value(), 14);
    const auto before = iniBytes();
    QTest::keyClick(dialog()->StuckDaysEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), before);
}

TEST_F(SettingsWindow, ZeroTurnsTheListsOwnSearchesOffAndOnlyAChangedValueIsWritten) {
    const std::string site = "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n";
    writeIni(site);
    start();
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The defaults, which the file leaves out.
    EXPECT_EQ(dialog()->RefreshHoursEdit->value(), SiteSettings::DefaultRefreshMinutes / 60);
    EXPECT_EQ(dialog()->RefreshMinutesEdit->value(), SiteSettings::DefaultRefreshMinutes % 60);
    EXPECT_EQ(dialog()->StuckDaysEdit->value(), SiteSettings::DefaultStuckDays);
    dialog()->RefreshHoursEdit->setValue(0);
    QTest::keyClick(dialog()->RefreshHoursEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), site + "\n[List]\nRefreshMinutes=0\n");

    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->RefreshHoursEdit->value(), 0);
    EXPECT_EQ(dialog()->RefreshMinutesEdit->value(), 0);
    QTest::mouseClick(dialog()->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
}

TEST_F(SettingsWindow, TheLongestIntervalIsAWeekInWholeHours) {
    writeIni("[Site]\nHost=" + host() +
             "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n[List]\nRefreshMinutes=" +
             std::to_string(SiteSettings::LargestRefreshMinutes) + "\n");
    start();
    Form->NSettings->trigger();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->RefreshHoursEdit->value(), 168);
    EXPECT_EQ(dialog()->RefreshHoursEdit->maximum(), 168);
    EXPECT_EQ(dialog()->RefreshMinutesEdit->maximum(), 0);
    dialog()->RefreshHoursEdit->setValue(167);
    dialog()->RefreshMinutesEdit->setValue(59);
    QTest::keyClick(dialog()->RefreshMinutesEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_NE(iniBytes().value_or("").find("\nRefreshMinutes=10079\n"), std::string::npos);
    EXPECT_EQ(iniBytes().value_or("").find("StuckDays"), std::string::npos);
}

TEST_F(SettingsWindow, AnInvalidHostIsRefusedWithItsMessage) {
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QPushButton* ok = dialog()->Buttons->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(dialog()->HostError->isVisible()); // nothing typed yet is no mistake

    type(dialog()->HostEdit, QStringLiteral("http://site.ru/path"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog()->HostError->isVisible());
    EXPECT_TRUE(dialog()->HostError->text().startsWith(QStringLiteral("Адрес сайта указан неверно")));
    QTest::keyClick(dialog()->HostEdit, Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_NE(dialog(), nullptr);
    EXPECT_FALSE(fs::exists(ini()));

    for (const QString& valid : {QStringLiteral("site.ru:8080"), QStringLiteral("https://site.ru")}) {
        type(dialog()->HostEdit, valid);
        EXPECT_TRUE(ok->isEnabled()) << valid.toStdString();
        EXPECT_FALSE(dialog()->HostError->isVisible());
    }
}

TEST_F(SettingsWindow, CancelLeavesTheWindowUsableAndASearchFailsWithTheMissingSettingsNote) {
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

    const auto note = search();
    EXPECT_EQ(Form->ListBox1->Entry(0)->Item()->Status.load(), bsFailed);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind(russianBytes(u"Ошибка автаризации\r\n Не заданы настройки сайта"), 0), 0u) << *note;
    EXPECT_EQ(Simulator.logins(), 0u);
    EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(SettingsWindow, AFileOthersCanReadSendsNothingAndSaysWhy) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    MessageBoxAnswerer boxes;
    start();
    const auto note = search();
    ASSERT_TRUE(note);
    EXPECT_NE(note->find(russianBytes(u"могут читать другие пользователи. Защитите его командой chmod 600 ")),
              std::string::npos)
        << *note;
    EXPECT_EQ(Simulator.logins(), 0u);
    EXPECT_EQ(boxes.boxes().size(), 1u); // the one-time message as well
}

// The field is empty while the keychain has not answered, or when the file's password was refused for
// the file's mode: OK after changing something else must not take the stored password away.
TEST_F(SettingsWindow, AnUntouchedEmptyPasswordFieldLeavesTheStoredPasswordAsItIs) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\n");
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    Keychain->HoldReads();
    start();
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialog()->PasswordEdit->text().isEmpty());
    dialog()->MaxJobsEdit->setValue(3);
    QTest::keyClick(dialog()->LoginEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(kept(host(), "demo"), QStringLiteral("Kept5678"));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nMaxJobs=3\n");
    Keychain->AnswerReads();
    search();
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("Kept5678")));
}

TEST_F(SettingsWindow, AnUntouchedFieldKeepsAPasswordTheFileHoldsButCouldNotBeUsed) {
    Keychain = std::make_shared<FakeKeychain>(false);
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=File1234\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    MessageBoxAnswerer boxes;
    start();
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialog()->PasswordEdit->text().isEmpty());
    QTest::keyClick(dialog()->LoginEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    // Written anew for its owner only, the password still in it: the next search can use it.
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=File1234\n");
    EXPECT_EQ(iniMode(), fs::perms::owner_read | fs::perms::owner_write);
    search();
    EXPECT_EQ(Simulator.lastLogin(), std::make_pair(std::string("demo"), std::string("File1234")));
}

TEST_F(SettingsWindow, AnEmptiedPasswordFieldRemovesThePasswordOnlyOnceConfirmed) {
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\n");
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    start();
    ASSERT_TRUE(waitUntil([&] { return Keychain->Reads == 1; }));
    QTest::qWait(20); // the answer comes on the next turn of the event loop
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    ASSERT_EQ(dialog()->PasswordEdit->text(), QStringLiteral("Kept5678"));
    dialog()->PasswordEdit->setFocus();
    dialog()->PasswordEdit->selectAll();
    QTest::keyClick(dialog()->PasswordEdit, Qt::Key_Delete);
    ASSERT_TRUE(dialog()->PasswordEdit->text().isEmpty());

    QStringList asked;
    const auto answerWith = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(50, [&asked, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked << box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            box->button(button)->click();
        });
        QTest::keyClick(dialog()->PasswordEdit, Qt::Key_Return);
    };
    answerWith(QMessageBox::Cancel);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Удалить сохранённый пароль?")));
    ASSERT_NE(dialog(), nullptr); // still open, nothing written
    EXPECT_EQ(kept(host(), "demo"), QStringLiteral("Kept5678"));

    answerWith(QMessageBox::Ok);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(kept(host(), "demo").isEmpty());
}

TEST_F(SettingsWindow, AConnectionStringThatCannotBeUsedOrHoldsAPasswordIsRefusedAndNothingIsKept) {
    const std::string site = "[Site]\nHost=" + host() + "\nLogin=demo\n";
    writeIni(site);
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    start();
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialog()->DatabaseEdit->isVisible());
    EXPECT_TRUE(dialog()->DatabaseEdit->text().isEmpty());
    EXPECT_EQ(dialog()->DatabaseEdit->placeholderText(),
              QStringLiteral("пусто — список только на этом компьютере"));
    EXPECT_TRUE(dialog()->DatabasePasswordEdit->isVisible());
    EXPECT_EQ(dialog()->DatabasePasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog()->DatabaseError->isVisible());
    EXPECT_FALSE(dialog()->DatabasePasswordNote->isVisible());

    const QString inString =
        QStringLiteral("Пароль базы не хранится в строке подключения: введите его в поле «Пароль базы».");
    const QString unreadable = QStringLiteral("Строка подключения к базе указана неверно: ");
    struct Case {
        QString database;
        QString error; // the whole message, or how it starts when libpq's words follow
    };
    for (const auto& c : {
             Case{QStringLiteral("host=db.example.ru dbname"), unreadable},
             Case{QStringLiteral("postgresql://tracker:Secret99@db.example.ru/tracking?sslmod=require"),
                  unreadable},
             Case{QStringLiteral("postgresql://tracker:Secret99@db.example.ru/tracking"), inString},
             Case{QStringLiteral("host=db.example.ru user=tracker password=Secret99"), inString},
         }) {
        type(dialog()->DatabaseEdit, c.database);
        type(dialog()->DatabasePasswordEdit, QStringLiteral("Other123"));
        EXPECT_FALSE(dialog()->Buttons->button(QDialogButtonBox::Ok)->isEnabled())
            << c.database.toStdString();
        EXPECT_TRUE(dialog()->DatabaseError->isVisible());
        const QString shown = dialog()->DatabaseError->text();
        EXPECT_TRUE(c.error == unreadable ? shown.startsWith(unreadable) && shown.size() > unreadable.size()
                                          : shown == c.error)
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Secret99"))) << shown.toStdString();
        QTest::keyClick(dialog()->DatabasePasswordEdit, Qt::Key_Return);
        QTest::qWait(20);
        ASSERT_NE(dialog(), nullptr) << c.database.toStdString();
    }
    EXPECT_EQ(iniBytes(), site);
    EXPECT_EQ(Keychain->Kept.size(), 1u);
    EXPECT_EQ(Databases, std::vector<std::string>{""}); // told at start that there is none

    type(dialog()->DatabaseEdit, QString::fromStdString(SharedDatabase));
    EXPECT_TRUE(dialog()->Buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(dialog()->DatabaseError->isVisible());
}

// The password goes to the keychain under the database's host, marked, and its user; the file gets the
// string alone; the window is told the string with the password, after OK and at the next start.
TEST_F(SettingsWindow, TheDatabasesPasswordIsKeptInTheKeychainAndMergedIntoWhatTheWindowIsTold) {
    const std::string site = "[Site]\nHost=" + host() + "\nLogin=demo\n";
    writeIni(site);
    Keychain->Kept[{QString::fromStdString(host()), QStringLiteral("demo")}] = QStringLiteral("Kept5678");
    start();
    ASSERT_TRUE(waitUntil([&] { return !Databases.empty(); }));
    EXPECT_EQ(Databases, std::vector<std::string>{""});
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    type(dialog()->DatabaseEdit, QStringLiteral("  ") + QString::fromStdString(SharedDatabase));
    const std::string password = "Db 'pass' \\ 1";
    type(dialog()->DatabasePasswordEdit, QString::fromStdString(password));
    QTest::keyClick(dialog()->DatabasePasswordEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

    EXPECT_EQ(iniBytes(), site + "\n[Store]\nDatabase=" + SharedDatabase + "\n");
    EXPECT_EQ(kept("postgresql://db.example.ru", "tracker"), QString::fromStdString(password));
    EXPECT_EQ(kept(host(), "demo"), QStringLiteral("Kept5678"));
    const std::string merged = store::pg::withPassword(SharedDatabase, password);
    ASSERT_EQ(Databases, (std::vector<std::string>{"", merged}));

    // The next start: told once, when the keychain has answered for the database.
    Form.reset();
    Keychain->HoldReads();
    start();
    QTest::qWait(50);
    EXPECT_TRUE(Databases.empty());
    Keychain->AnswerReads();
    ASSERT_TRUE(waitUntil([&] { return !Databases.empty(); }));
    QTest::qWait(50);
    EXPECT_EQ(Databases, std::vector<std::string>{merged});

    // OK with the field shown untouched changes nothing; an emptied field takes the password away.
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->DatabaseEdit->text(), QString::fromStdString(SharedDatabase));
    EXPECT_EQ(dialog()->DatabasePasswordEdit->text(), QString::fromStdString(password));
    QTest::keyClick(dialog()->DatabaseEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    QTest::qWait(50);
    EXPECT_EQ(Databases, std::vector<std::string>{merged});
    EXPECT_EQ(iniBytes(), site + "\n[Store]\nDatabase=" + SharedDatabase + "\n");

    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->DatabasePasswordEdit->setFocus();
    dialog()->DatabasePasswordEdit->selectAll();
    QTest::keyClick(dialog()->DatabasePasswordEdit, Qt::Key_Delete);
    QTest::keyClick(dialog()->DatabasePasswordEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_TRUE(kept("postgresql://db.example.ru", "tracker").isEmpty());
    // The window is told once the keychain has let the password go, which may be after the dialog closed.
    EXPECT_TRUE(waitUntil([&] { return Databases.size() >= 2; }));
    EXPECT_EQ(Databases, (std::vector<std::string>{merged, SharedDatabase}));

    // An emptied string: no shared database, and the key leaves the file.
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    type(dialog()->DatabaseEdit, {});
    QTest::keyClick(dialog()->DatabaseEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), site + "\n[Store]\n");
    EXPECT_TRUE(waitUntil([&] { return Databases.size() >= 3; }));
    EXPECT_EQ(Databases, (std::vector<std::string>{merged, SharedDatabase, ""}));
}

TEST_F(SettingsWindow, WithoutAKeychainTheDatabasesPasswordServesThisRunOnlyAndTheDialogSaysSo) {
    Keychain = std::make_shared<FakeKeychain>(false);
    writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n");
    start();
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    type(dialog()->DatabaseEdit, QString::fromStdString(SharedDatabase));
    EXPECT_TRUE(waitUntil([&] { return dialog()->DatabasePasswordNote->isVisible(); }));
    EXPECT_TRUE(
        dialog()->DatabasePasswordNote->text().startsWith(QStringLiteral("Пароль базы не будет сохранён")));
    type(dialog()->DatabasePasswordEdit, QStringLiteral("Db123456"));
    QTest::keyClick(dialog()->DatabasePasswordEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(iniBytes(), "[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n\n[Store]\nDatabase=" +
                              SharedDatabase + "\n");
    EXPECT_TRUE(Keychain->Kept.empty());
    EXPECT_EQ(Databases, (std::vector<std::string>{"", store::pg::withPassword(SharedDatabase, "Db123456")}));

    // Shown again while the program runs; gone at the next start.
    Form->OpenSettings();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->DatabasePasswordEdit->text(), QStringLiteral("Db123456"));
    QTest::mouseClick(dialog()->Buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    Form.reset();
    start();
    ASSERT_TRUE(waitUntil([&] { return !Databases.empty(); }));
    EXPECT_EQ(Databases, std::vector<std::string>{SharedDatabase});
}

// What the window is told at start, by what the file and the keychain hold.
TEST_F(SettingsWindow, AtStartTheWindowIsToldTheDatabaseOnceTheKeychainHasAnswered) {
    const std::string withFilePassword =
        "postgresql://tracker:File1234@db.example.ru/tracking?sslmode=verify-full";
    struct Case {
        const char* name;
        bool keychainPresent;
        std::string file; // after [Site]
        const char* kept; // the keychain's password for tracker at db.example.ru
        std::string told;
        std::size_t messages; // the file's password said to be unused
    };
    for (const auto& c : {
             Case{"no database", true, "", "Kept1234", "", 0},
             Case{"the keychain's password", true, "[Store]\nDatabase=" + SharedDatabase + "\n", "Kept1234",
                  store::pg::withPassword(SharedDatabase, "Kept1234"), 0},
             Case{"none kept", true, "[Store]\nDatabase=" + SharedDatabase + "\n", nullptr, SharedDatabase,
                  0},
             Case{"no keychain", false, "[Store]\nDatabase=" + SharedDatabase + "\n", nullptr, SharedDatabase,
                  0},
             Case{"the file keeps the keychain out", true,
                  "Keychain=no\n[Store]\nDatabase=" + SharedDatabase + "\n", "Kept1234", SharedDatabase, 0},
             Case{"the file's own password is never used", true,
                  "[Store]\nDatabase=" + withFilePassword + "\n", "Kept1234",
                  store::pg::withPassword(store::pg::withoutPassword(withFilePassword), "Kept1234"), 1},
         }) {
        Form.reset();
        Keychain = std::make_shared<FakeKeychain>(c.keychainPresent);
        if (c.kept)
            Keychain->Kept[{QStringLiteral("postgresql://db.example.ru"), QStringLiteral("tracker")}] =
                QString::fromLatin1(c.kept);
        writeIni("[Site]\nHost=" + host() + "\nLogin=demo\nPassword=Demo1234\n" + c.file);
        MessageBoxAnswerer boxes;
        start();
        ASSERT_TRUE(waitUntil([&] { return !Databases.empty(); })) << c.name;
        QTest::qWait(50);
        EXPECT_EQ(Databases, std::vector<std::string>{c.told}) << c.name;
        EXPECT_TRUE(waitUntil([&] { return boxes.boxes().size() >= c.messages; })) << c.name;
        EXPECT_EQ(boxes.boxes().size(), c.messages) << c.name;
        for (const auto& box : boxes.boxes())
            EXPECT_FALSE(box.text.contains(QStringLiteral("File1234"))) << c.name;
    }
}

// At first start without a keychain, the dialog with the most notes shows, at the size it opens with:
// every value whole in its field, every label whole or wrapped into its height, and no note of a
// database's password while none is set.
TEST_F(SettingsWindow, AtFirstStartEveryFieldAndNoteIsReadableAtTheDialogsFirstSize) {
    Keychain = std::make_shared<FakeKeychain>(false);
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog()));
    TSettingsDialog& shown = *dialog();
    EXPECT_TRUE(shown.PasswordNote->isVisible());
    EXPECT_FALSE(shown.DatabasePasswordNote->isVisible());

    // The widest value of each number, as a user may set it.
    for (QSpinBox* box :
         {shown.MaxJobsEdit, shown.RefreshHoursEdit, shown.RefreshMinutesEdit, shown.StuckDaysEdit}) {
        for (const int value : {box->minimum(), box->maximum()}) {
            box->setValue(value);
            const QLineEdit& field = *box->findChild<QLineEdit*>();
            EXPECT_GE(field.contentsRect().width(), field.fontMetrics().horizontalAdvance(box->text()))
                << box->text().toStdString();
        }
    }
    // The labels shown whole, or wrapped into their height; the dialog takes a turn of the event loop to
    // grow for a note that appears.
    const auto cutLabels = [&] {
        QStringList cut;
        for (const QLabel* label : shown.findChildren<QLabel*>())
            if (label->isVisible() &&
                (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                   : label->width() < label->sizeHint().width()))
                cut << label->text();
        return cut;
    };
    EXPECT_TRUE(cutLabels().isEmpty()) << cutLabels().join(u'|').toStdString();

    // A database set: its password's note shows, wrapped within the dialog; emptied, it goes.
    type(shown.DatabaseEdit, QString::fromStdString(SharedDatabase));
    EXPECT_TRUE(shown.DatabasePasswordNote->isVisible());
    EXPECT_TRUE(waitUntil([&] { return cutLabels().isEmpty(); })) << cutLabels().join(u'|').toStdString();
    type(shown.DatabaseEdit, {});
    EXPECT_FALSE(shown.DatabasePasswordNote->isVisible());
}

TEST_F(SettingsWindow, SettingsIsTheListMenusLastCommand) {
    writeIni("[Site]\nHost=" + host() + "\n");
    start();
    const QList<QAction*> actions = Form->PopupMenu1->actions();
    ASSERT_GE(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Обновить"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Удалить"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Очистить"));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back(), Form->NSettings);
    EXPECT_EQ(Form->NSettings->text(), QStringLiteral("Настройки…"));
    EXPECT_EQ(Form->NSettings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

// Not a test: saves a picture of the settings dialog over the window for the README. Run under Xvfb:
//   RPO_SCREENSHOT_DIR=docs xvfb-run -a build/bin/settings_window_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*Screenshot*' -platform xcb
TEST_F(SettingsWindow, DISABLED_ScreenshotOfTheDialog) {
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::keyClicks(dialog()->HostEdit, QStringLiteral("tracking.example.ru"));
    QTest::keyClicks(dialog()->LoginEdit, QStringLiteral("abcd"));
    QTest::keyClicks(dialog()->PasswordEdit, QStringLiteral("Secret12"));
    dialog()->ApiModeEdit->setCurrentIndex(dialog()->ApiModeEdit->findData(static_cast<int>(ApiMode::batch)));
    QTest::keyClicks(dialog()->ApiLoginEdit, QStringLiteral("shop-api"));
    QTest::keyClicks(dialog()->ApiPasswordEdit, QStringLiteral("Secret34"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog()));
    // On a real display the window with the dialog over it, the dialog whole where it is the taller;
    // elsewhere the dialog alone.
    QTest::qWait(300); // the dialog grows to its rows first
    const QRect shown = Form->frameGeometry().united(dialog()->frameGeometry());
    const QPixmap picture =
        QGuiApplication::platformName() == QLatin1String("xcb")
            ? Form->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
            : dialog()->grab();
    ASSERT_TRUE(saveForReadme(picture, QStringLiteral("settings-dialog.png")));
}

// The tracking service's rows: its password goes to the keychain under an entry of its own, or to the file
// where no keychain answers; an account of the service alone is settings enough for OK.
TEST_F(SettingsWindow, TheApiRowsKeepTheirPasswordAsTheSitesIsAndNeedNoSiteAccount) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "a keychain" : "no keychain");
        Keychain = std::make_shared<FakeKeychain>(present);
        fs::remove(ini());
        start();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_FALSE(dialog()->ApiLoginEdit->isEnabled());
        dialog()->ApiModeEdit->setCurrentIndex(
            dialog()->ApiModeEdit->findData(static_cast<int>(ApiMode::batch)));
        EXPECT_TRUE(dialog()->ApiLoginEdit->isEnabled());
        EXPECT_TRUE(dialog()->Buttons->button(QDialogButtonBox::Ok)->isEnabled()); // no site account needed
        type(dialog()->ApiLoginEdit, QStringLiteral("shop"));
        type(dialog()->ApiPasswordEdit, QStringLiteral("Api12345"));
        type(dialog()->ApiHostEdit, QStringLiteral("http://127.0.0.1:18090/fc"));
        EXPECT_FALSE(dialog()->Buttons->button(QDialogButtonBox::Ok)->isEnabled());
        EXPECT_TRUE(dialog()->ApiHostError->isVisibleTo(dialog()));
        type(dialog()->ApiHostEdit, QStringLiteral("http://127.0.0.1:18090"));
        dialog()->ApiTicketWaitEdit->setValue(60);
        QTest::keyClick(dialog()->ApiLoginEdit, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

        const SiteSettings settings = loadSiteSettings(ini());
        EXPECT_EQ(settings.Api.Mode, ApiMode::batch);
        EXPECT_EQ(settings.Api.Login, u"shop");
        EXPECT_EQ(settings.Api.Host, u"http://127.0.0.1:18090");
        EXPECT_EQ(settings.Api.TicketWaitSeconds, 60);
        EXPECT_EQ(settings.Api.DailyLimit, ApiSettings::DefaultDailyLimit);
        EXPECT_EQ(settings.Api.Password, present ? u"" : u"Api12345");
        EXPECT_EQ(kept("api:http://127.0.0.1:18090", "shop"),
                  present ? QStringLiteral("Api12345") : QString());
        // The dialog opened again shows what was kept.
        Form->OpenSettings();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(
            waitUntil([&] { return dialog()->ApiPasswordEdit->text() == QStringLiteral("Api12345"); }));
        dialog()->reject();
        Form.reset();
    }
}

} // namespace
