#include "SettingsDialog.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/SiteSettings.h"
#include "text/TextRules.h"

namespace {

QString trimmed(const QString& text) {
    return QString::fromStdU16String(text::trim(text.toStdU16String()));
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(red);
    label->hide();
    return label;
}

} // namespace

TSettingsDialog::TSettingsDialog(const QString& settingsFile, std::shared_ptr<TPasswordKeychain> keychain,
                                 const Values& initial, QWidget* parent)
    : QDialog(parent), HostEdit(new QLineEdit(initial.Host, this)), HostError(errorLabel(this)),
      LoginEdit(new QLineEdit(initial.Login, this)), PasswordEdit(new QLineEdit(initial.Password, this)),
      ShowPassword(new QToolButton(this)), MaxJobsEdit(new QSpinBox(this)),
      RefreshHoursEdit(new QSpinBox(this)), RefreshMinutesEdit(new QSpinBox(this)),
      RefreshNote(new QLabel(this)), StuckDaysEdit(new QSpinBox(this)), PasswordNote(new QLabel(this)),
      SaveError(errorLabel(this)),
      Buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      SettingsFile(settingsFile), InitialMaxJobs(initial.MaxJobs),
      InitialRefreshMinutes(initial.RefreshMinutes), InitialStuckDays(initial.StuckDays),
      Keychain(std::move(keychain)) {
    setWindowTitle(QStringLiteral("Настройки"));

    HostEdit->setPlaceholderText(QStringLiteral("tracking.example.ru:8080"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    connect(PasswordEdit, &QLineEdit::textEdited, this, [this] { PasswordEdited = true; });
    // Shows the password only while held; it takes no focus, so the tab order runs field to field.
    ShowPassword->setText(QStringLiteral("Показать"));
    ShowPassword->setToolTip(QStringLiteral("Показывает пароль, пока кнопка нажата"));
    ShowPassword->setFocusPolicy(Qt::NoFocus);
    connect(ShowPassword, &QToolButton::pressed, this,
            [this] { PasswordEdit->setEchoMode(QLineEdit::Normal); });
    connect(ShowPassword, &QToolButton::released, this,
            [this] { PasswordEdit->setEchoMode(QLineEdit::Password); });

    MaxJobsEdit->setRange(0, static_cast<int>(SiteSettings::LargestMaxJobs));
    MaxJobsEdit->setSpecialValueText(QStringLiteral("без ограничения"));
    MaxJobsEdit->setValue(initial.MaxJobs);

    const QString refreshTip =
        QStringLiteral("Через сколько времени после последнего поиска запись ищется снова, пока отправление "
                       "не вручено, не возвращено и не утрачено");
    RefreshHoursEdit->setRange(0, SiteSettings::LargestRefreshMinutes / 60);
    RefreshHoursEdit->setSuffix(QStringLiteral(" ч"));
    RefreshHoursEdit->setToolTip(refreshTip);
    RefreshMinutesEdit->setRange(0, 59);
    RefreshMinutesEdit->setSuffix(QStringLiteral(" мин"));
    RefreshMinutesEdit->setToolTip(refreshTip);
    // The longest interval is whole hours: at its last hour no minutes are left to add.
    connect(RefreshHoursEdit, &QSpinBox::valueChanged, this, [this](int hours) {
        RefreshMinutesEdit->setMaximum(hours * 60 >= SiteSettings::LargestRefreshMinutes ? 0 : 59);
    });
    RefreshHoursEdit->setValue(initial.RefreshMinutes / 60);
    RefreshMinutesEdit->setValue(initial.RefreshMinutes % 60);
    RefreshNote->setText(QStringLiteral("0 ч 0 мин — список сам не обновляется."));

    StuckDaysEdit->setRange(1, SiteSettings::LargestStuckDays);
    StuckDaysEdit->setValue(initial.StuckDays);
    StuckDaysEdit->setToolTip(QStringLiteral("Через сколько дней без новой операции отправление в пути или "
                                             "ждущее получателя отмечается «нет движения»"));

    PasswordNote->setText(
        QStringLiteral("Пароль будет сохранён в файле настроек, доступном только этому пользователю."));
    PasswordNote->setVisible(!Keychain);

    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &TSettingsDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TSettingsDialog::reject);

    auto* hostColumn = new QVBoxLayout;
    hostColumn->addWidget(HostEdit);
    hostColumn->addWidget(HostError);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(PasswordEdit);
    passwordRow->addWidget(ShowPassword);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addWidget(RefreshHoursEdit);
    refreshRow->addWidget(RefreshMinutesEdit);
    refreshRow->addStretch();
    auto* refreshColumn = new QVBoxLayout;
    refreshColumn->addLayout(refreshRow);
    refreshColumn->addWidget(RefreshNote);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Адрес сайта:"), hostColumn);
    form->addRow(QStringLiteral("Логин:"), LoginEdit);
    form->addRow(QStringLiteral("Пароль:"), passwordRow);
    form->addRow(QStringLiteral("Поисков одновременно:"), MaxJobsEdit);
    form->addRow(QStringLiteral("Обновлять список каждые:"), refreshColumn);
    form->addRow(QStringLiteral("Нет движения после, дн.:"), StuckDaysEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(PasswordNote);
    layout->addWidget(SaveError);
    layout->addWidget(Buttons);
    setMinimumWidth(420);

    setTabOrder(HostEdit, LoginEdit);
    setTabOrder(LoginEdit, PasswordEdit);
    setTabOrder(PasswordEdit, MaxJobsEdit);
    setTabOrder(MaxJobsEdit, RefreshHoursEdit);
    setTabOrder(RefreshHoursEdit, RefreshMinutesEdit);
    setTabOrder(RefreshMinutesEdit, StuckDaysEdit);
    setTabOrder(StuckDaysEdit, Buttons->button(QDialogButtonBox::Ok));
    setTabOrder(Buttons->button(QDialogButtonBox::Ok), Buttons->button(QDialogButtonBox::Cancel));

    connect(HostEdit, &QLineEdit::textChanged, this, &TSettingsDialog::CheckHost);
    CheckHost();
    HostEdit->setFocus();
}

void TSettingsDialog::CheckHost() {
    const QString host = trimmed(HostEdit->text());
    const bool valid = isValidSiteHost(host.toStdU16String());
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
    // An empty field at first start is no mistake yet; OK simply waits for a host.
    HostError->setVisible(!valid && !host.isEmpty());
    HostError->setText(QStringLiteral("Адрес сайта указан неверно: нужно имя сервера или его IP-адрес, при "
                                      "необходимости с двоеточием и номером порта, например "
                                      "tracking.example.ru:8080, а для защищённого соединения с https:// "
                                      "в начале."));
}

void TSettingsDialog::accept() {
    const Values values{trimmed(HostEdit->text()),
                        trimmed(LoginEdit->text()),
                        PasswordEdit->text(),
                        MaxJobsEdit->value(),
                        RefreshHoursEdit->value() * 60 + RefreshMinutesEdit->value(),
                        StuckDaysEdit->value()};
    if (!isValidSiteHost(values.Host.toStdU16String())) {
        CheckHost();
        HostEdit->setFocus();
        return;
    }
    SaveError->hide();
    if (PasswordEdited && values.Password.isEmpty() && !RemovalConfirmed()) {
        PasswordEdit->setFocus();
        return;
    }
    if (!Keychain || !PasswordToStore(values)) {
        Save(values, false);
        return;
    }
    SetBusy(true);
    Keychain->WritePassword(values.Host, values.Login, values.Password,
                            [guard = QPointer<TSettingsDialog>(this), values](const auto& answer) {
                                if (!guard)
                                    return;
                                guard->SetBusy(false);
                                // A keychain that fails to keep it: the password goes to the file.
                                guard->Save(values, answer.outcome == TPasswordKeychain::Outcome::Found);
                            });
}

bool TSettingsDialog::PasswordToStore(const Values& values) const {
    return PasswordEdited || !values.Password.isEmpty();
}

bool TSettingsDialog::RemovalConfirmed() {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Поле пароля пусто. Удалить сохранённый пароль? Поиски не смогут войти на "
                                   "сайт, пока пароль не будет задан снова."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Удалить пароль"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void TSettingsDialog::KeepPasswordInFile() {
    Keychain.reset();
    PasswordNote->show();
}

void TSettingsDialog::Save(const Values& values, bool inKeychain) {
    std::vector<SiteSettingChange> changes{
        {"Host", values.Host.toStdU16String()},
        {"Login", values.Login.toStdU16String()},
    };
    if (PasswordToStore(values)) {
        std::optional<std::u16string> password;
        if (!inKeychain && !values.Password.isEmpty())
            password = values.Password.toStdU16String();
        changes.push_back({"Password", std::move(password)});
    }
    // These are left as the file has them (or absent, for the default) unless changed here.
    if (values.MaxJobs != InitialMaxJobs)
        changes.push_back({"MaxJobs", QString::number(values.MaxJobs).toStdU16String()});
    std::vector<SiteSettingChange> listChanges;
    if (values.RefreshMinutes != InitialRefreshMinutes)
        listChanges.push_back({"RefreshMinutes", QString::number(values.RefreshMinutes).toStdU16String()});
    if (values.StuckDays != InitialStuckDays)
        listChanges.push_back({"StuckDays", QString::number(values.StuckDays).toStdU16String()});
    const std::filesystem::path file(SettingsFile.toStdU16String());
    // [Site] first: a login or password the file cannot hold is refused before anything is written.
    std::error_code error = saveSiteSettings(file, changes);
    if (!error && !listChanges.empty())
        error = saveListSettings(file, listChanges);
    if (error) {
        SaveError->setText(
            error == std::errc::invalid_argument
                ? QStringLiteral(
                      "Логин и пароль, хранимые в файле, не могут начинаться или кончаться пробелом "
                      "и содержать управляющие символы.")
                : QStringLiteral("Не удалось сохранить файл настроек ") + SettingsFile +
                      QStringLiteral(": ") + QString::fromStdString(error.message()));
        SaveError->show();
        return;
    }
    emit saved(values, inKeychain);
    QDialog::accept();
}

void TSettingsDialog::SetBusy(bool busy) {
    Buttons->setEnabled(!busy);
    HostEdit->setReadOnly(busy);
    LoginEdit->setReadOnly(busy);
    PasswordEdit->setReadOnly(busy);
    MaxJobsEdit->setReadOnly(busy);
    RefreshHoursEdit->setReadOnly(busy);
    RefreshMinutesEdit->setReadOnly(busy);
    StuckDaysEdit->setReadOnly(busy);
}
