// The desktop's keychain through QtKeychain. CTest runs these twice: inside a private D-Bus session
// with a Secret Service of its own (scripts/with-private-keyring), and with no session bus at all.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "Unit1.h"
#include "WindowTestSupport.h"
#include "settings/SystemKeychain.h"

namespace fs = std::filesystem;

namespace {

using Outcome = TPasswordKeychain::Outcome;

bool privateKeyring() {
    return qEnvironmentVariable("RPO_PRIVATE_KEYRING") == QLatin1String("1");
}

bool noSessionBus() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
        .startsWith(QLatin1String("unix:path=/nonexistent"));
}

// Waits for one answer of the keychain.
class Answered {
public:
    TPasswordKeychain::Done done() {
        return [this](const TPasswordKeychain::Answer& answer) { Got = answer; };
    }
    TPasswordKeychain::Answer wait() {
        EXPECT_TRUE(waitUntil([&] { return Got.has_value(); }));
        const auto answer = Got.value_or(TPasswordKeychain::Answer{});
        Got.reset();
        return answer;
    }

private:
    std::optional<TPasswordKeychain::Answer> Got;
};

TEST(SystemKeychain, KeepsAPasswordPerHostAndLoginAndReadsItBack) {
    if (!privateKeyring())
        GTEST_SKIP() << "runs inside scripts/with-private-keyring only";
    const auto keychain = makeSystemKeychain(QStringLiteral("rpo-tracker-test"));
    Answered answer;
    const QString host = QStringLiteral("track.example.ru:8080");

    keychain->ReadPassword(host, QStringLiteral("abcd"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::NotFound);

    keychain->WritePassword(host, QStringLiteral("abcd"), QStringLiteral("Ab3dEf7h"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::Found);
    keychain->WritePassword(host, QStringLiteral("efgh"), QStringLiteral("Zz9yXx8w"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::Found);

    keychain->ReadPassword(host, QStringLiteral("abcd"), answer.done());
    const auto read = answer.wait();
    EXPECT_EQ(read.outcome, Outcome::Found);
    EXPECT_EQ(read.password, QStringLiteral("Ab3dEf7h"));
    keychain->ReadPassword(QStringLiteral("other.example.ru"), QStringLiteral("abcd"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::NotFound);

    keychain->WritePassword(host, QStringLiteral("abcd"), QStringLiteral("Changed1"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::Found);
    keychain->ReadPassword(host, QStringLiteral("abcd"), answer.done());
    EXPECT_EQ(answer.wait().password, QStringLiteral("Changed1"));
}

TEST(SystemKeychain, WithoutAKeychainServiceItSaysSoAndTheDialogKeepsThePasswordInTheFile) {
    if (!noSessionBus())
        GTEST_SKIP() << "runs without a session bus only";
    const auto keychain = makeSystemKeychain(QStringLiteral("rpo-tracker-test"));
    Answered answer;
    keychain->ReadPassword(QStringLiteral("site.ru"), QStringLiteral("abcd"), answer.done());
    EXPECT_EQ(answer.wait().outcome, Outcome::Unavailable);

    QTemporaryDir folder;
    TForm1 form(folder.filePath(QStringLiteral("rpo-tracker")), keychain);
    form.show();
    form.OpenSettingsIfMissing();
    TSettingsDialog* dialog = form.SettingsDialog();
    ASSERT_NE(dialog, nullptr);
    // The keychain's silence at start reaches the dialog already open.
    EXPECT_TRUE(waitUntil([&] { return dialog->PasswordNote->isVisible(); }));
    QTest::keyClicks(dialog->HostEdit, QStringLiteral("site.ru"));
    QTest::keyClicks(dialog->LoginEdit, QStringLiteral("abcd"));
    QTest::keyClicks(dialog->PasswordEdit, QStringLiteral("Ab3dEf7h"));
    QTest::keyClick(dialog->PasswordEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return form.SettingsDialog() == nullptr; }));

    const fs::path ini = folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString();
    std::ifstream in(ini, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[Site]\nHost=site.ru\nLogin=abcd\nPassword=Ab3dEf7h\n");
    EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // From now on the dialog knows there is no keychain and says where the password goes.
    form.OpenSettings();
    ASSERT_NE(form.SettingsDialog(), nullptr);
    EXPECT_TRUE(form.SettingsDialog()->PasswordNote->isVisible());
    EXPECT_EQ(form.SettingsDialog()->PasswordEdit->text(), QStringLiteral("Ab3dEf7h"));
}

} // namespace
