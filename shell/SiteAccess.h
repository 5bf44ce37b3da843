#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "PasswordKeychain.h"
#include "SettingsDialog.h"
#include "settings/JobCredentials.h"
#include "settings/SiteSettings.h"

class QWidget;

// How the jobs reach the site: the settings file beside the executable, read at each request; the
// keychain, asked once at start, after a hand edit of the host or login and after each OK in the
// settings dialog; the credentials a job logs in with; the dialog itself; and the notices said once.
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
    // Asks the keychain for the file's host and login, unless the file keeps it out.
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

private:
    SiteSettings LoadQuietly() const;
    // keepAnswer: the last answer stands until the new one.
    void ReadKeychain(const SiteSettings& settings, bool keepAnswer);
    void SettingsSaved(const TSettingsDialog::Values& values, bool inKeychain);

    const QString File;
    const std::shared_ptr<TPasswordKeychain> Keychain;
    QWidget* const Window;
    // The keychain's last word for the host and login it was asked about.
    QString KeychainHost;
    QString KeychainLogin;
    KeychainPassword Keychained;
    bool KeychainAnswers = true;
    bool PasswordNoticeShown = false;
    QPointer<TSettingsDialog> Dialog;
};
