/*
 * Joins what the settings file says now with passwords that the keychain delivers later, and hands
 * the result to jobs and to the database opening. Site, tracking service and database passwords
 * are cached in memory together with what they were asked for, and a cached one is used just while
 * the file still names the same target. AskKeychain starts the first round of questions; the
 * answers land in callbacks that drop themselves when the object is gone or the question is
 * outdated, then emit credentialsChanged or databaseChanged. The settings dialog is filled from
 * these caches, and saving it seeds them before the keychain is asked again.
 */
#include "settings/SiteAccess.h"

#include <filesystem>

#include <QTimer>
#include <QWidget>

#include "messages/MessageBoxes.h"
#include "store/PgTarget.h"

// The window is also the QObject parent, so it deletes this object with itself. The keychain may
// be null; nothing is read or asked until a method is called.
TSiteAccess::TSiteAccess(const QString& settingsFile, std::shared_ptr<TPasswordKeychain> keychain,
                         QWidget* window)
    : QObject(window), File(settingsFile), Keychain(std::move(keychain)), Window(window) {}

// The path goes through UTF-16 so that letters outside the system's narrow code page survive on
// Windows. The methods here that load for their own use call this, so that none of them raises the
// notice of ReadSiteSettings.
SiteSettings TSiteAccess::LoadQuietly() const {
    return loadSiteSettings(std::filesystem::path(File.toStdU16String()));
}

SiteSettings TSiteAccess::ReadSiteSettings() {
    SiteSettings settings = LoadQuietly();
    if (settings.passwordIgnored && !PasswordNoticeShown) {
        // Set before the box opens: the box waits for the user, and a request made meanwhile would
        // otherwise show a second one.
        PasswordNoticeShown = true;
        showPlainMessage(QStringLiteral("Пароль из файла настроек не использован: файл могут читать другие "
                                        "пользователи. Защитите его командой\nchmod 600 ") +
                         File);
    }
    return settings;
}

// ReadKeychain marks the cache Pending before it asks, so a changed file does not get the old
// password. Asked about host A, with the file now naming B: the hosts differ, the state turns
// Pending, and the job's inputs are built from that. The answer then emits credentialsChanged, and
// a later call for B finds a match and asks nothing.
JobCredentials TSiteAccess::CredentialsForJob(const SiteSettings& settings) {
    // A file changed by hand since the keychain was asked: ask again for the new host and login.
    if (Keychain && settings.keychainAllowed &&
        (QString::fromStdU16String(settings.SiteHost) != KeychainHost ||
         QString::fromStdU16String(settings.SiteLogin) != KeychainLogin))
        ReadKeychain(settings, false);
    // A file that keeps the keychain out gets an empty state here, even if an earlier answer is
    // still cached.
    const KeychainPassword keychain = settings.keychainAllowed ? Keychained : KeychainPassword{};
    return credentialsForJob(settings, keychain, File.toStdU16String());
}

// Works as CredentialsForJob does, on a cache of its own. With the mode off, a named host differs
// from the cleared one at each call, but ReadApiKeychain then merely clears again and asks
// nothing.
JobCredentials TSiteAccess::CredentialsForApi(const SiteSettings& settings) {
    if (Keychain && settings.keychainAllowed &&
        (QString::fromStdU16String(settings.Api.Host) != ApiKeychainHost ||
         QString::fromStdU16String(settings.Api.Login) != ApiKeychainLogin))
        ReadApiKeychain(settings, false);
    const KeychainPassword keychain = settings.keychainAllowed ? ApiKeychained : KeychainPassword{};
    return credentialsForApi(settings, keychain, File.toStdU16String());
}

void TSiteAccess::ReadApiKeychain(const SiteSettings& settings, bool keepAnswer) {
    if (!Keychain || !settings.keychainAllowed || settings.Api.Mode == ApiMode::off) {
        ApiKeychained = {};
        // Forgetting the host and login makes a late answer for a named host fail the comparison
        // in the callback, and makes switching the service on again count as a change that needs a
        // new question.
        ApiKeychainHost.clear();
        ApiKeychainLogin.clear();
        return;
    }
    const QString host = QString::fromStdU16String(settings.Api.Host);
    const QString login = QString::fromStdU16String(settings.Api.Login);
    // An earlier answer stands only if the caller wants it kept and it belongs to this same host
    // and login; otherwise requests see Pending until the keychain replies.
    if (!keepAnswer || host != ApiKeychainHost || login != ApiKeychainLogin)
        ApiKeychained = {KeychainPassword::State::Pending, {}};
    ApiKeychainHost = host;
    ApiKeychainLogin = login;
    Keychain->ReadPassword(
        apiKeychainHost(host), login, [guard = QPointer<TSiteAccess>(this), host, login](const auto& answer) {
            // The plain host is compared, not the mapped name the entry is kept under. Two
            // questions may be under way at once, and the reply to the older one must not
            // overwrite the newer state.
            if (!guard || host != guard->ApiKeychainHost || login != guard->ApiKeychainLogin)
                return;
            // No keychain resets to the default state, while a missing entry still counts as
            // Answered, with whatever password the answer carries.
            if (answer.outcome == TPasswordKeychain::Outcome::Unavailable)
                guard->ApiKeychained = {};
            else
                guard->ApiKeychained = {KeychainPassword::State::Answered, answer.password.toStdU16String()};
            emit guard->credentialsChanged();
        });
}

// One load serves the three questions, so they agree on the same file contents even if it is
// edited meanwhile.
void TSiteAccess::AskKeychain() {
    const SiteSettings settings = LoadQuietly();
    ReadKeychain(settings, false);
    ReadApiKeychain(settings, false);
    AskDatabasePassword(settings);
}

void TSiteAccess::AskDatabasePassword(const SiteSettings& settings) {
    Database = QString::fromStdU16String(settings.Database);
    // Counted even when nothing is asked below, so that an earlier question loses its say. With
    // question 1 under way and the file changed, this becomes 2, and the reply carrying 1 is
    // dropped.
    const int ask = ++DatabaseAsks;
    if (Database.isEmpty() || !Keychain || !settings.keychainAllowed || !KeychainAnswers ||
        !store::pg::describeConnection(Database.toStdString()).valid) {
        // Nothing to ask: said on the next turn all the same, as an answer would come.
        QTimer::singleShot(0, this, [this, ask] {
            if (ask == DatabaseAsks)
                AnnounceDatabase();
        });
        return;
    }
    const DatabaseKeychainEntry entry = databaseKeychainEntry(Database);
    // The entry travels with the question, so the password is stored beside the target it was
    // asked for, not beside what Database may name by then.
    Keychain->ReadPassword(
        entry.Host, entry.Login, [guard = QPointer<TSiteAccess>(this), ask, entry](const auto& answer) {
            if (!guard || ask != guard->DatabaseAsks)
                return;
            guard->DatabaseEntry = entry;
            guard->DatabasePassword = answer.password;
            // A missing entry counts as known; just an unreachable keychain leaves the password
            // unknown.
            guard->DatabasePasswordKnown = answer.outcome != TPasswordKeychain::Outcome::Unavailable;
            guard->AnnounceDatabase();
        });
}

void TSiteAccess::AnnounceDatabase() {
    QString connection;
    if (!Database.isEmpty()) {
        const std::string conninfo = Database.toStdString();
        // A password written into the file by hand is never used; the dialog refuses to write one.
        const bool fileHoldsPassword = store::pg::describeConnection(conninfo).holdsPassword;
        // The entries are compared so that a password kept for one database is not merged into the
        // connection string of another.
        const std::string password = DatabasePasswordKnown && databaseKeychainEntry(Database) == DatabaseEntry
                                         ? DatabasePassword.toStdString()
                                         : std::string();
        connection = QString::fromStdString(store::pg::withPassword(
            fileHoldsPassword ? store::pg::withoutPassword(conninfo) : conninfo, password));
        if (fileHoldsPassword && !DatabasePasswordNoticeShown) {
            DatabasePasswordNoticeShown = true;
            // Said after the signal: the box waits for the user, the database need not.
            QTimer::singleShot(0, this, [] {
                showPlainMessage(QStringLiteral(
                    "Пароль из строки подключения к базе данных в файле настроек не использован. Введите его "
                    "в «Настройках» в поле «Пароль базы» или запишите в файл ~/.pgpass."));
            });
        }
    }
    // AnnouncedDatabase starts without a value, which differs even from an empty string, so the
    // first announcement goes out also when no database is named. Later ones go out on a change
    // alone.
    if (AnnouncedDatabase == connection)
        return;
    // Stored before the signal, so that a slot calling back in here compares with the new string.
    AnnouncedDatabase = connection;
    emit databaseChanged(connection);
}

void TSiteAccess::ReadKeychain(const SiteSettings& settings, bool keepAnswer) {
    if (!Keychain || !settings.keychainAllowed) {
        Keychained = {};
        return;
    }
    const QString host = QString::fromStdU16String(settings.SiteHost);
    const QString login = QString::fromStdU16String(settings.SiteLogin);
    // After a save the password just typed stays Answered while the keychain is asked again; a
    // plain question turns the state to Pending.
    if (!keepAnswer || host != KeychainHost || login != KeychainLogin)
        Keychained = {KeychainPassword::State::Pending, {}};
    KeychainHost = host;
    KeychainLogin = login;
    // Without a usable host the answer still tells whether a keychain is there, for the dialog.
    Keychain->ReadPassword(
        host, login, [guard = QPointer<TSiteAccess>(this), host, login](const auto& answer) {
            if (!guard)
                return;
            // Taken even from an outdated answer, since whether a keychain is there does not
            // depend on the host asked about. An open dialog is told at once to keep the password
            // in the file.
            guard->KeychainAnswers = answer.outcome != TPasswordKeychain::Outcome::Unavailable;
            if (!guard->KeychainAnswers && guard->Dialog)
                guard->Dialog->KeepPasswordInFile();
            if (host != guard->KeychainHost || login != guard->KeychainLogin)
                return; // asked about other ones since
            if (answer.outcome == TPasswordKeychain::Outcome::Unavailable)
                guard->Keychained = {};
            else
                guard->Keychained = {KeychainPassword::State::Answered, answer.password.toStdU16String()};
            emit guard->credentialsChanged();
        });
}

void TSiteAccess::OpenSettingsIfMissing() {
    const SiteSettings settings = LoadQuietly();
    // Access to the tracking service alone is settings enough.
    if (!isValidSiteHost(settings.SiteHost) && settings.Api.Mode == ApiMode::off)
        OpenSettings();
}

void TSiteAccess::OpenSettings() {
    if (Dialog) {
        Dialog->raise();
        Dialog->activateWindow();
        return;
    }
    const SiteSettings settings = LoadQuietly();
    TSettingsDialog::Values initial{QString::fromStdU16String(settings.SiteHost),
                                    QString::fromStdU16String(settings.SiteLogin),
                                    QString::fromStdU16String(settings.SitePassword),
                                    static_cast<int>(settings.MaxJobs),
                                    settings.RefreshMinutes,
                                    settings.StuckDays,
                                    QString::fromStdU16String(settings.Database),
                                    {}};
    initial.ApiMode = settings.Api.Mode;
    initial.ApiLogin = QString::fromStdU16String(settings.Api.Login);
    initial.ApiPassword = QString::fromStdU16String(settings.Api.Password);
    initial.ApiHost = QString::fromStdU16String(settings.Api.Host);
    initial.ApiDailyLimit = settings.Api.DailyLimit;
    initial.ApiTicketWaitSeconds = settings.Api.TicketWaitSeconds;
    // The field is filled only for the same entry the password was learnt for; otherwise it stays
    // empty.
    if (DatabasePasswordKnown && !initial.Database.isEmpty() &&
        databaseKeychainEntry(initial.Database) == DatabaseEntry)
        initial.DatabasePassword = DatabasePassword;
    // Decides both whether cached keychain passwords fill the fields and whether the dialog is
    // given the keychain at all.
    const bool useKeychain = Keychain && settings.keychainAllowed && KeychainAnswers;
    // A password from the file wins. A Pending state leaves the field empty, as the answer may yet
    // come.
    if (initial.Password.isEmpty() && useKeychain && Keychained.state == KeychainPassword::State::Answered &&
        initial.Host == KeychainHost && initial.Login == KeychainLogin)
        initial.Password = QString::fromStdU16String(Keychained.password);
    if (initial.ApiPassword.isEmpty() && useKeychain &&
        ApiKeychained.state == KeychainPassword::State::Answered && initial.ApiHost == ApiKeychainHost &&
        initial.ApiLogin == ApiKeychainLogin)
        initial.ApiPassword = QString::fromStdU16String(ApiKeychained.password);
    Dialog = new TSettingsDialog(File, useKeychain ? Keychain : nullptr, initial, Window);
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(Dialog, &TSettingsDialog::saved, this, &TSiteAccess::SettingsSaved);
    // Closed is gone, whenever its deletion comes.
    connect(Dialog, &QDialog::finished, this, [this] { Dialog = nullptr; });
    // Window-modal and without a nested event loop: the window's own waits go on beneath it.
    Dialog->open();
}

// The order matters: the caches take the dialog's values first, so that the reads with keepAnswer
// find the same host and login and leave the state Answered. Reading first would turn a changed
// host to Pending and hold requests although the password is known.
void TSiteAccess::SettingsSaved(const TSettingsDialog::Values& values, bool inKeychain,
                                bool databasePasswordGiven) {
    if (inKeychain) {
        // Known already; the keychain is asked again all the same, and its answer stands from then on.
        KeychainHost = values.Host;
        KeychainLogin = values.Login;
        Keychained = {KeychainPassword::State::Answered, values.Password.toStdU16String()};
    }
    // The signal's inKeychain speaks for the site's password; for this one the dialog itself is
    // asked.
    if (Dialog && Dialog->ApiPasswordInKeychain()) {
        ApiKeychainHost = values.ApiHost;
        ApiKeychainLogin = values.ApiLogin;
        ApiKeychained = {KeychainPassword::State::Answered, values.ApiPassword.toStdU16String()};
    }
    const SiteSettings settings = LoadQuietly();
    ReadKeychain(settings, true);
    ReadApiKeychain(settings, true);
    // Said without waiting for the keychain, so held requests can go on with the values just
    // saved.
    emit credentialsChanged();
    if (databasePasswordGiven) {
        ++DatabaseAsks; // an answer still on its way is older than this password
        Database = values.Database;
        DatabaseEntry = databaseKeychainEntry(values.Database);
        DatabasePassword = values.DatabasePassword;
        DatabasePasswordKnown = true;
        // Announced at once from the password given, with no question to the keychain.
        AnnounceDatabase();
    } else {
        AskDatabasePassword(settings);
    }
}
