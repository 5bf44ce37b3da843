#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "settings/PasswordKeychain.h"
#include "settings/SiteSettings.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

// Where the keychain keeps the shared database's password: under the host the connection string names,
// marked so that it never meets a site's entry of the same name, and its user.
struct DatabaseKeychainEntry {
    QString Host;
    QString Login;
    bool operator==(const DatabaseKeychainEntry&) const = default;
};
DatabaseKeychainEntry databaseKeychainEntry(const QString& connection);

// The keychain's host for the tracking service's password, marked so that it never meets the site's
// entry of the same host.
QString apiKeychainHost(const QString& host);

// "Настройки": the site's host, the login, the password and the number of searches at once ([Site]), then
// how often the list searches its items again by itself and after how many days an item counts as not
// moving ([List]), then the shared database's connection string ([Store]) and its password. OK writes the
// settings file (its other sections, keys and comments stay) and keeps the password in the keychain, or,
// without one, in the file, which only its owner may read. A password field the user has not touched
// leaves the stored password as it is (the field may be empty only because the keychain has not answered
// yet); an emptied one removes it, once the user has confirmed that. The database's password never goes
// to the file: to the keychain, or, without one, nowhere (this run uses it all the same).
class TSettingsDialog : public QDialog {
    Q_OBJECT

public:
    struct Values {
        QString Host;
        QString Login;
        QString Password;
        int MaxJobs = 0;                                          // 0: no limit
        int RefreshMinutes = SiteSettings::DefaultRefreshMinutes; // 0: off
        int StuckDays = SiteSettings::DefaultStuckDays;
        QString Database; // a libpq connection string; empty: no shared database
        QString DatabasePassword;
        // [Api]: the operator's tracking service.
        ::ApiMode ApiMode = ::ApiMode::off;
        QString ApiLogin = {};
        QString ApiPassword = {};
        QString ApiHost = QString::fromUtf16(ApiSettings::DefaultHost.data(),
                                             static_cast<qsizetype>(ApiSettings::DefaultHost.size()));
        int ApiDailyLimit = ApiSettings::DefaultDailyLimit; // 0: no limit
        int ApiTicketWaitSeconds = ApiSettings::DefaultTicketWaitSeconds;
    };

    // keychain: where the password goes; none puts it in the settings file.
    TSettingsDialog(const QString& settingsFile, std::shared_ptr<TPasswordKeychain> keychain,
                    const Values& initial, QWidget* parent = nullptr);

    QLineEdit* HostEdit;
    QLabel* HostError;
    QLineEdit* LoginEdit;
    QLineEdit* PasswordEdit;
    QToolButton* ShowPassword;
    QSpinBox* MaxJobsEdit;
    // The interval as hours and minutes: a day or six hours reads better so than as minutes.
    QSpinBox* RefreshHoursEdit;
    QSpinBox* RefreshMinutesEdit;
    QLabel* RefreshNote;
    QSpinBox* StuckDaysEdit;
    QLineEdit* DatabaseEdit;
    QLabel* DatabaseError;
    QLineEdit* DatabasePasswordEdit;
    QComboBox* ApiModeEdit;
    QLineEdit* ApiLoginEdit;
    QLineEdit* ApiPasswordEdit;
    QLineEdit* ApiHostEdit;
    QLabel* ApiHostError;
    QSpinBox* ApiDailyLimitEdit;
    QSpinBox* ApiTicketWaitEdit;
    QLabel* ApiNote;
    QLabel* PasswordNote;
    QLabel* DatabasePasswordNote;
    QLabel* SaveError;
    QDialogButtonBox* Buttons;

    // Checks the host and the connection string; saves, and closes once saved.
    void accept() override;

    // No keychain answered after all: the password goes to the file, the database's is not kept, and the
    // dialog says so.
    void KeepPasswordInFile();
    // After saved: the tracking service's password went to the keychain.
    bool ApiPasswordInKeychain() const { return ApiInKeychain; }

signals:
    // The values are saved; inKeychain: the password went to the keychain (the file and the keychain keep
    // whatever they held when the password was left as it was). databasePasswordGiven: the database's
    // password is values.DatabasePassword, kept or not; otherwise its field was left empty and untouched,
    // and whatever the keychain holds stands.
    void saved(const TSettingsDialog::Values& values, bool inKeychain, bool databasePasswordGiven);

protected:
    bool event(QEvent* event) override;

private:
    void CheckHost();
    void CheckApi();
    void CheckDatabase();
    // The note that the database's password is not kept, while there is a database and no keychain.
    void ShowDatabasePasswordNote();
    // OK waits for a usable host and a connection string that can be kept.
    void EnableOk();
    // Why the connection string cannot be kept, in the user's words; empty when it can (or is empty).
    QString DatabaseRefusal() const;
    // Whether OK stores the field's password: one the field shows, or an empty one the user made so.
    bool PasswordToStore(const Values& values) const;
    bool DatabasePasswordToStore(const Values& values) const;
    // An emptied field removes the stored password only when the user says so.
    bool RemovalConfirmed();
    // The passwords to the keychain, the site's then the database's, each when there is one to store;
    // then Save.
    void KeepSitePassword(const Values& values);
    void KeepApiPassword(const Values& values, bool inKeychain);
    void KeepDatabasePassword(const Values& values, bool inKeychain);
    // The [Api] keys that OK writes.
    std::vector<SiteSettingChange> ApiChanges(const Values& values) const;
    Values Entered() const;
    // OK waits for a usable site host, or none with the tracking service on, and a usable host of the
    // service while it is on.
    bool HostsUsable() const;
    void Save(const Values& values, bool inKeychain);
    void SetBusy(bool busy);

    const QString SettingsFile;
    const int InitialMaxJobs;
    const int InitialRefreshMinutes;
    const int InitialStuckDays;
    const QString InitialDatabase;
    const Values Initial;
    bool PasswordEdited = false;
    bool ApiPasswordEdited = false;
    bool ApiInKeychain = false;
    bool DatabasePasswordEdited = false;
    std::shared_ptr<TPasswordKeychain> Keychain;
};
