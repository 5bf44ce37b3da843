#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "settings/JobCredentials.h"
#include "settings/PasswordKeychain.h"
#include "settings/SettingsDialog.h"
#include "settings/SiteSettings.h"

class QWidget;

// How the jobs reach the site: the settings file beside the executable, read at each request; the
// keychain, asked once at start, after a hand edit of the host or login and after each OK in the
// settings dialog; the credentials a job logs in with; the dialog itself; and the notices said once.
// Also how the window reaches the shared database: the file's connection string with the keychain's
// password for it.
class TSiteAccess : public QObject {
    Q_OBJECT

public:
    // keychain: where passwords are kept; none keeps them in the settings file. window: the dialog's
    // parent.
    TSiteAccess(const QString& settingsFile, std::shared_ptr<TPasswordKeychain> keychain, QWidget* window);

    const QString& SettingsFile() const { return File; }

    // The settings as the file holds them now; a password refused for the file's mode is said once.
    SiteSettings ReadSiteSettings();
    // The inputs of a new job, or why it must not log in.
    JobCredentials CredentialsForJob(const SiteSettings& settings);
    // The same for the tracking service ([Api]), its password from the file or the keychain's entry of its
    // own (apiKeychainHost).
    JobCredentials CredentialsForApi(const SiteSettings& settings);
    // Asks the keychain for the file's host and login, and for the database's password when the file names
    // a database, unless the file keeps the keychain out.
    void AskKeychain();

    // Opens the settings dialog over the window, or brings the open one forward.
    void OpenSettings();
    // At start: opens the dialog when the settings file is missing or names no usable host.
    void OpenSettingsIfMissing();
    // The open settings dialog, if any.
    TSettingsDialog* SettingsDialog() const { return Dialog; }

signals:
    // The keychain has answered, or the dialog has saved: held requests may go on.
    void credentialsChanged();
    // The shared database's libpq connection string as the window should open it, with the keychain's
    // password merged in when it keeps one; empty when the settings name no database; a string libpq
    // cannot read (a hand edit) as the file has it, for the opening to refuse. Once after
    // AskKeychain, when the keychain has answered for the database (never from inside the call), and again
    // after OK in the settings dialog when the string or its password changed. It may carry the password:
    // never log it, show it or put it in a message.
    void databaseChanged(const QString& connection);

private:
    SiteSettings LoadQuietly() const;
    // keepAnswer: the last answer stands until the new one.
    void ReadKeychain(const SiteSettings& settings, bool keepAnswer);
    // The same for the tracking service's password, while [Api] Mode is not off.
    void ReadApiKeychain(const SiteSettings& settings, bool keepAnswer);
    void SettingsSaved(const TSettingsDialog::Values& values, bool inKeychain, bool databasePasswordGiven);
    // Asks the keychain for the password of the settings' database, then announces the database.
    void AskDatabasePassword(const SiteSettings& settings);
    // Says databaseChanged when the connection differs from the one said last.
    void AnnounceDatabase();

    const QString File;
    const std::shared_ptr<TPasswordKeychain> Keychain;
    QWidget* const Window;
    // The keychain's last word for the host and login it was asked about.
    QString KeychainHost;
    QString KeychainLogin;
    KeychainPassword Keychained;
    bool KeychainAnswers = true;
    // The keychain's last word for the tracking service's host and login.
    QString ApiKeychainHost;
    QString ApiKeychainLogin;
    KeychainPassword ApiKeychained;
    bool PasswordNoticeShown = false;
    // The settings' connection string, and the password known for the keychain's entry named: the
    // keychain's answer, or one given in the dialog during this run.
    QString Database;
    DatabaseKeychainEntry DatabaseEntry;
    QString DatabasePassword;
    bool DatabasePasswordKnown = false;
    // Counts the questions about the database's password: an answer to an earlier one comes too late.
    int DatabaseAsks = 0;
    std::optional<QString> AnnouncedDatabase;
    bool DatabasePasswordNoticeShown = false;
    QPointer<TSettingsDialog> Dialog;
};
