/*
 * Builds the settings window, checks what the user enters and, on OK, spreads the result over the
 * keychain and the settings file. Each edit of a host, the connection string or the API mode
 * reruns a check that shows or hides its error and re-evaluates OK. accept() takes one snapshot of
 * the fields and hands it down a chain: site password, API password, database password, then Save.
 * Each keychain step continues from its answer, so the dialog stays busy until the last one has
 * come. Save writes the file section by section, then emits saved and closes; on an error the
 * dialog stays open.
 */
#include "settings/SettingsDialog.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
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
#include "store/PgTarget.h"
#include "text/TextRules.h"

namespace {

// The checks and Entered() both read hosts and the connection string through this, so the text
// that was judged valid is exactly the text that gets saved. Passwords never pass through it.
QString trimmed(const QString& text) {
    return QString::fromStdU16String(text::trim(text.toStdU16String()));
}

// Hidden explicitly, so showing the dialog does not show the label; it appears only when a check
// or a failed save calls for it. The parent owns it, as with the other widgets here.
QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, Qt::darkRed);
    label->setPalette(red);
    label->hide();
    return label;
}

// A note under the fields: it wraps at the dialog's width rather than cut, and reads as a hint, not a
// value.
QLabel* noteLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette grey = label->palette();
    // The colour comes from the palette's placeholder role and not a fixed grey, so it follows
    // light and dark themes.
    grey.setColor(QPalette::WindowText, grey.color(QPalette::PlaceholderText));
    label->setPalette(grey);
    return label;
}

// However the style sizes a spin box, its widest value stays readable.
void fitWidest(QSpinBox* box) {
    // The size hint is computed from the range, suffix and special text, and is taken once here.
    // Call this after those are set, or the minimum width fits the old ones.
    box->setMinimumWidth(box->sizeHint().width());
}

} // namespace

QString apiKeychainHost(const QString& host) {
    return QStringLiteral("api:") + host;
}

DatabaseKeychainEntry databaseKeychainEntry(const QString& connection) {
    const store::pg::ConnectionTarget target = store::pg::describeConnection(connection.toStdString());
    return {QStringLiteral("postgresql://") + QString::fromStdString(target.host),
            QString::fromStdString(target.user)};
}

// The fields get their starting text in the initializer list, before any signal is connected, so
// filling them neither marks a password as edited nor runs a check. The Initial values are kept so
// that saving can tell which settings really changed.
TSettingsDialog::TSettingsDialog(const QString& settingsFile, std::shared_ptr<TPasswordKeychain> keychain,
                                 const Values& initial, QWidget* parent)
    : QDialog(parent), HostEdit(new QLineEdit(initial.Host, this)), HostError(errorLabel(this)),
      LoginEdit(new QLineEdit(initial.Login, this)), PasswordEdit(new QLineEdit(initial.Password, this)),
      ShowPassword(new QToolButton(this)), MaxJobsEdit(new QSpinBox(this)),
      RefreshHoursEdit(new QSpinBox(this)), RefreshMinutesEdit(new QSpinBox(this)),
      RefreshNote(noteLabel(this)), StuckDaysEdit(new QSpinBox(this)),
      DatabaseEdit(new QLineEdit(initial.Database, this)), DatabaseError(errorLabel(this)),
      DatabasePasswordEdit(new QLineEdit(initial.DatabasePassword, this)), ApiModeEdit(new QComboBox(this)),
      ApiLoginEdit(new QLineEdit(initial.ApiLogin, this)),
      ApiPasswordEdit(new QLineEdit(initial.ApiPassword, this)),
      ApiHostEdit(new QLineEdit(initial.ApiHost, this)), ApiHostError(errorLabel(this)),
      ApiDailyLimitEdit(new QSpinBox(this)), ApiTicketWaitEdit(new QSpinBox(this)), ApiNote(noteLabel(this)),
      PasswordNote(noteLabel(this)), DatabasePasswordNote(noteLabel(this)), SaveError(errorLabel(this)),
      Buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      SettingsFile(settingsFile), InitialMaxJobs(initial.MaxJobs),
      InitialRefreshMinutes(initial.RefreshMinutes), InitialStuckDays(initial.StuckDays),
      InitialDatabase(initial.Database), Initial(initial), Keychain(std::move(keychain)) {
    setWindowTitle(QStringLiteral("Настройки"));

    HostEdit->setPlaceholderText(QStringLiteral("tracking.example.ru:8080"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // textEdited fires for the user's typing only, not for setText(). A password that code puts
    // into the field later therefore does not count as the user's edit.
    connect(PasswordEdit, &QLineEdit::textEdited, this, [this] { PasswordEdited = true; });
    // Shows the password only while held; it takes no focus, so the tab order runs field to field.
    ShowPassword->setText(QStringLiteral("Показать"));
    ShowPassword->setToolTip(QStringLiteral("Показывает пароль, пока кнопка нажата"));
    ShowPassword->setFocusPolicy(Qt::NoFocus);
    connect(ShowPassword, &QToolButton::pressed, this,
            [this] { PasswordEdit->setEchoMode(QLineEdit::Normal); });
    connect(ShowPassword, &QToolButton::released, this,
            [this] { PasswordEdit->setEchoMode(QLineEdit::Password); });

    // The special text is what a spin box shows at its minimum, so 0 must stay the lower bound for
    // "no limit" to be readable. The range is set before the value, because a value outside the
    // current range is clamped.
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
        // Lowering the maximum also lowers the value: with 30 minutes entered, reaching the last
        // hour turns them into 0, and stepping back raises the limit to 59 without bringing the 30
        // back.
        RefreshMinutesEdit->setMaximum(hours * 60 >= SiteSettings::LargestRefreshMinutes ? 0 : 59);
    });
    // Hours go first, since setting them may change the limit of the minutes. An interval of 90
    // becomes 1 h and 30 min, and Entered() joins them again as 1 * 60 + 30.
    RefreshHoursEdit->setValue(initial.RefreshMinutes / 60);
    RefreshMinutesEdit->setValue(initial.RefreshMinutes % 60);
    fitWidest(RefreshHoursEdit);
    fitWidest(RefreshMinutesEdit);
    // No-break spaces: the value stays on one line when the note wraps.
    RefreshNote->setText(QStringLiteral("Чтобы список сам не обновлялся, задайте 0\u00a0ч\u00a00\u00a0мин."));

    StuckDaysEdit->setRange(1, SiteSettings::LargestStuckDays);
    StuckDaysEdit->setValue(initial.StuckDays);
    StuckDaysEdit->setToolTip(QStringLiteral("Через сколько дней без новой операции отправление в пути или "
                                             "ждущее получателя отмечается «нет движения»"));

    DatabaseEdit->setPlaceholderText(QStringLiteral("пусто — список только на этом компьютере"));
    DatabaseEdit->setToolTip(
        QStringLiteral("Строка подключения к общей базе PostgreSQL, например "
                       "postgresql://tracker@db.example.ru/tracking?sslmode=verify-full"));
    DatabasePasswordEdit->setEchoMode(QLineEdit::Password);
    // Empty is a choice of its own here: libpq then takes the password from ~/.pgpass.
    DatabasePasswordEdit->setToolTip(QStringLiteral("Пусто — пароль из файла ~/.pgpass"));
    // An empty field has two meanings that only this flag tells apart: untouched, the stored
    // password stays; emptied by the user, an empty one is written to the keychain.
    connect(DatabasePasswordEdit, &QLineEdit::textEdited, this, [this] { DatabasePasswordEdited = true; });

    // The operator's tracking service: which of the list's searches go there, and as whom.
    ApiModeEdit->addItem(QStringLiteral("не использовать"), static_cast<int>(ApiMode::off));
    ApiModeEdit->addItem(QStringLiteral("по одному отправлению (единичный доступ)"),
                         static_cast<int>(ApiMode::single));
    ApiModeEdit->addItem(QStringLiteral("пакетами до 3000 (пакетный доступ)"),
                         static_cast<int>(ApiMode::batch));
    // The entry is found by the mode stored as its data, not by its position, so the entries can
    // be reordered without changing what is selected or saved.
    ApiModeEdit->setCurrentIndex(ApiModeEdit->findData(static_cast<int>(initial.ApiMode)));
    ApiModeEdit->setToolTip(QStringLiteral("Куда идут поиски самого списка: по расписанию, при запуске, "
                                           "«Обновить все» и «Обновить с ошибками»"));
    ApiPasswordEdit->setEchoMode(QLineEdit::Password);
    connect(ApiPasswordEdit, &QLineEdit::textEdited, this, [this] { ApiPasswordEdited = true; });
    ApiHostEdit->setToolTip(QStringLiteral("Адрес API; http:// в начале — без шифрования, для имитатора"));
    ApiDailyLimitEdit->setRange(0, ApiSettings::LargestDailyLimit);
    ApiDailyLimitEdit->setSpecialValueText(QStringLiteral("без ограничения"));
    ApiDailyLimitEdit->setValue(initial.ApiDailyLimit);
    ApiDailyLimitEdit->setToolTip(
        QStringLiteral("Запросов единичного доступа в сутки (по московскому времени)"));
    fitWidest(ApiDailyLimitEdit);
    ApiTicketWaitEdit->setRange(1, ApiSettings::LargestTicketWaitSeconds);
    ApiTicketWaitEdit->setSuffix(QStringLiteral(" с"));
    ApiTicketWaitEdit->setValue(initial.ApiTicketWaitSeconds);
    ApiTicketWaitEdit->setToolTip(QStringLiteral("Через сколько секунд после пакетного запроса и между "
                                                 "повторами спрашивать ответ по билету"));
    fitWidest(ApiTicketWaitEdit);
    ApiNote->setText(QStringLiteral("Поиск одной записи (Enter, «Обновить») идёт на сайт, если задан логин "
                                    "сайта, а без него — в API по одному отправлению."));
    ApiHostError->setText(QStringLiteral("Адрес API указан неверно: нужно имя сервера или его IP-адрес, при "
                                         "необходимости с портом, с https:// или http:// в начале."));

    PasswordNote->setText(
        QStringLiteral("Пароль будет сохранён в файле настроек, доступном только этому пользователю."));
    // This sets the state at opening only. If the keychain turns out to be missing later,
    // KeepPasswordInFile() shows the note.
    PasswordNote->setVisible(!Keychain);
    DatabasePasswordNote->setText(QStringLiteral(
        "Пароль базы не будет сохранён: хранилище паролей недоступно. Он действует до закрытия "
        "программы; чтобы не вводить его снова, запишите его в файл ~/.pgpass."));

    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // OK leads to the overridden accept(), which may return with the dialog still open: on a
    // refused field, on a failed save, or while it waits for the keychain.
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
    auto* databaseColumn = new QVBoxLayout;
    databaseColumn->addWidget(DatabaseEdit);
    databaseColumn->addWidget(DatabaseError);
    auto* apiHostColumn = new QVBoxLayout;
    apiHostColumn->addWidget(ApiHostEdit);
    apiHostColumn->addWidget(ApiHostError);
    auto* apiModeColumn = new QVBoxLayout;
    apiModeColumn->addWidget(ApiModeEdit);
    apiModeColumn->addWidget(ApiNote);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Адрес сайта:"), hostColumn);
    form->addRow(QStringLiteral("Логин:"), LoginEdit);
    form->addRow(QStringLiteral("Пароль:"), passwordRow);
    form->addRow(QStringLiteral("Поисков одновременно:"), MaxJobsEdit);
    form->addRow(QStringLiteral("Обновлять список каждые:"), refreshColumn);
    form->addRow(QStringLiteral("Нет движения после, дн.:"), StuckDaysEdit);
    form->addRow(QStringLiteral("База данных:"), databaseColumn);
    form->addRow(QStringLiteral("Пароль базы:"), DatabasePasswordEdit);
    form->addRow(QStringLiteral("API Почты России:"), apiModeColumn);
    form->addRow(QStringLiteral("Логин API:"), ApiLoginEdit);
    form->addRow(QStringLiteral("Пароль API:"), ApiPasswordEdit);
    form->addRow(QStringLiteral("Адрес API:"), apiHostColumn);
    form->addRow(QStringLiteral("Запросов API в сутки:"), ApiDailyLimitEdit);
    form->addRow(QStringLiteral("Ждать ответ по билету:"), ApiTicketWaitEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(PasswordNote);
    layout->addWidget(DatabasePasswordNote);
    layout->addWidget(SaveError);
    layout->addWidget(Buttons);
    // Wide enough for the database field's placeholder to show whole.
    setMinimumWidth(520);

    // Each call places its second widget right after its first, so the pairs must form one
    // unbroken chain in this order. A new field has to be linked in on both sides. The button that
    // shows the password is left out because it takes no focus.
    setTabOrder(HostEdit, LoginEdit);
    setTabOrder(LoginEdit, PasswordEdit);
    setTabOrder(PasswordEdit, MaxJobsEdit);
    setTabOrder(MaxJobsEdit, RefreshHoursEdit);
    setTabOrder(RefreshHoursEdit, RefreshMinutesEdit);
    setTabOrder(RefreshMinutesEdit, StuckDaysEdit);
    setTabOrder(StuckDaysEdit, DatabaseEdit);
    setTabOrder(DatabaseEdit, DatabasePasswordEdit);
    setTabOrder(DatabasePasswordEdit, ApiModeEdit);
    setTabOrder(ApiModeEdit, ApiLoginEdit);
    setTabOrder(ApiLoginEdit, ApiPasswordEdit);
    setTabOrder(ApiPasswordEdit, ApiHostEdit);
    setTabOrder(ApiHostEdit, ApiDailyLimitEdit);
    setTabOrder(ApiDailyLimitEdit, ApiTicketWaitEdit);
    setTabOrder(ApiTicketWaitEdit, Buttons->button(QDialogButtonBox::Ok));
    setTabOrder(Buttons->button(QDialogButtonBox::Ok), Buttons->button(QDialogButtonBox::Cancel));

    connect(HostEdit, &QLineEdit::textChanged, this, &TSettingsDialog::CheckHost);
    connect(DatabaseEdit, &QLineEdit::textChanged, this, &TSettingsDialog::CheckDatabase);
    connect(ApiHostEdit, &QLineEdit::textChanged, this, &TSettingsDialog::CheckApi);
    // The mode decides which hosts OK needs: with the service off, the API host no longer counts,
    // but an empty site host is no longer accepted. Both checks therefore run again.
    connect(ApiModeEdit, &QComboBox::currentIndexChanged, this, [this] {
        CheckApi();
        CheckHost();
    });
    // The fields were filled before these signals were connected, so the checks are run once by
    // hand. They set the first state of OK, the error labels, the API fields and the note on the
    // database password.
    CheckHost();
    CheckApi();
    CheckDatabase();
    HostEdit->setFocus();
}

// The base class handles the event first, and the size is then compared with what the contents
// need. The dialog only grows here; it does not shrink back when a note disappears.
bool TSettingsDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // The layout's minimum leaves out wrapped text's height, which depends on the width: a note or an
    // error that appears would squeeze the rows instead of growing the dialog.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        // Without a layout whose height depends on its width this returns -1, which is never above
        // the current height, so nothing is resized.
        const int needed = heightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
    return handled;
}

// An empty site host passes only while the service is on, and then the API host must be valid too.
// A site host that is filled in but wrong fails in either mode. With the service off, the API host
// is not looked at, so a bad one left in the disabled field does not block OK.
bool TSettingsDialog::HostsUsable() const {
    const QString host = trimmed(HostEdit->text());
    const bool apiOn = static_cast<ApiMode>(ApiModeEdit->currentData().toInt()) != ApiMode::off;
    const bool siteUsable = isValidSiteHost(host.toStdU16String()) || (apiOn && host.isEmpty());
    return siteUsable && (!apiOn || isValidApiHost(trimmed(ApiHostEdit->text()).toStdU16String()));
}

// All conditions are evaluated together each time. If a check enabled OK from its own field alone,
// correcting the site host would enable it while the connection string was still wrong.
void TSettingsDialog::EnableOk() {
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(HostsUsable() && DatabaseRefusal().isEmpty());
}

// With the service off the fields are disabled but keep their text, so switching it on again
// brings back what was entered. The host's error is hidden then, since the user could not edit the
// field to correct it.
void TSettingsDialog::CheckApi() {
    const bool apiOn = static_cast<ApiMode>(ApiModeEdit->currentData().toInt()) != ApiMode::off;
    const bool valid = isValidApiHost(trimmed(ApiHostEdit->text()).toStdU16String());
    EnableOk();
    ApiHostError->setVisible(apiOn && !valid);
    for (QWidget* field : std::initializer_list<QWidget*>{ApiLoginEdit, ApiPasswordEdit, ApiHostEdit,
                                                          ApiDailyLimitEdit, ApiTicketWaitEdit})
        field->setEnabled(apiOn);
    ApiNote->setVisible(apiOn);
}

void TSettingsDialog::CheckHost() {
    const QString host = trimmed(HostEdit->text());
    const bool valid = isValidSiteHost(host.toStdU16String());
    EnableOk();
    // An empty field at first start is no mistake yet; OK simply waits for a host.
    HostError->setVisible(!valid && !host.isEmpty());
    HostError->setText(QStringLiteral("Адрес сайта указан неверно: нужно имя сервера или его IP-адрес, при "
                                      "необходимости с двоеточием и номером порта, например "
                                      "tracking.example.ru:8080, а для защищённого соединения с https:// "
                                      "в начале."));
}

// The refusal serves as both the verdict and the message: an empty one hides the label. The
// password note is refreshed too, because it depends on whether a database is entered.
void TSettingsDialog::CheckDatabase() {
    const QString refusal = DatabaseRefusal();
    EnableOk();
    DatabaseError->setVisible(!refusal.isEmpty());
    DatabaseError->setText(refusal);
    ShowDatabasePasswordNote();
}

void TSettingsDialog::ShowDatabasePasswordNote() {
    // Without a database there is no password of it to keep.
    DatabasePasswordNote->setVisible(!Keychain && !trimmed(DatabaseEdit->text()).isEmpty());
}

// Returns the first reason that applies, in this order: control characters, a string that does not
// parse, a password inside it. The later tests rely on the parsed target, so they come after the
// validity test.
QString TSettingsDialog::DatabaseRefusal() const {
    const QString database = trimmed(DatabaseEdit->text());
    // Empty is a valid choice, meaning no shared database, and must return before the parser sees
    // it.
    if (database.isEmpty())
        return {};
    // The settings file keeps it on one line.
    if (std::any_of(database.begin(), database.end(),
                    [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; }))
        return QStringLiteral("Строка подключения к базе не может содержать управляющие символы.");
    // A tab (9) or a line break inside the string has been refused by now, while a space (32)
    // passes, as connection strings may need it.
    const store::pg::ConnectionTarget target = store::pg::describeConnection(database.toStdString());
    if (!target.valid)
        return QStringLiteral("Строка подключения к базе указана неверно: ") +
               QString::fromStdString(target.error);
    if (target.holdsPassword)
        return QStringLiteral(
            "Пароль базы не хранится в строке подключения: введите его в поле «Пароль базы».");
    return {};
}

// Hosts, logins and the connection string are trimmed; passwords are taken exactly as typed, since
// a space may belong to them. The first eight values are given by position and must follow the
// order of the members in Values: a member inserted among them would shift the rest. 6 h and 30
// min give 390.
TSettingsDialog::Values TSettingsDialog::Entered() const {
    Values values{trimmed(HostEdit->text()),
                  trimmed(LoginEdit->text()),
                  PasswordEdit->text(),
                  MaxJobsEdit->value(),
                  RefreshHoursEdit->value() * 60 + RefreshMinutesEdit->value(),
                  StuckDaysEdit->value(),
                  trimmed(DatabaseEdit->text()),
                  DatabasePasswordEdit->text()};
    values.ApiMode = static_cast<ApiMode>(ApiModeEdit->currentData().toInt());
    values.ApiLogin = trimmed(ApiLoginEdit->text());
    values.ApiPassword = ApiPasswordEdit->text();
    values.ApiHost = trimmed(ApiHostEdit->text());
    values.ApiDailyLimit = ApiDailyLimitEdit->value();
    values.ApiTicketWaitSeconds = ApiTicketWaitEdit->value();
    return values;
}

// The snapshot taken here is passed by value along the whole chain, so what is written to the
// keychain, saved to the file and reported by saved is the same set of values.
void TSettingsDialog::accept() {
    const Values values = Entered();
    // The conditions behind OK are tested again, because this public method can be called without
    // the button. The checks are rerun to show the matching error, and focus goes to a field to
    // correct.
    if (!HostsUsable()) {
        CheckHost();
        CheckApi();
        (isValidApiHost(values.ApiHost.toStdU16String()) ? HostEdit : ApiHostEdit)->setFocus();
        return;
    }
    if (!DatabaseRefusal().isEmpty()) {
        CheckDatabase();
        DatabaseEdit->setFocus();
        return;
    }
    SaveError->hide();
    // The question comes up only when the user has emptied the site's password. A field that is
    // empty but untouched passes without it, since the stored password then stays. It is asked
    // before anything is written, so declining leaves both stores as they were.
    if (PasswordEdited && values.Password.isEmpty() && !RemovalConfirmed()) {
        PasswordEdit->setFocus();
        return;
    }
    // Set before the first keychain write, as the answer arrives after this method has returned.
    // KeepDatabasePassword() lifts it on each of its paths just before Save. Without a keychain
    // the whole chain runs inside this call.
    SetBusy(true);
    KeepSitePassword(values);
}

// Passing false on means only that the password did not go to the keychain. Save then writes it to
// the file if there is one to store, and leaves the file's password key alone if the field was
// empty and untouched.
void TSettingsDialog::KeepSitePassword(const Values& values) {
    if (!Keychain || !PasswordToStore(values)) {
        KeepApiPassword(values, false);
        return;
    }
    // The dialog may be destroyed before the answer comes, so the callback holds a guarded pointer
    // and its own copy of the values. If the dialog is gone, the chain stops and the file is not
    // written.
    Keychain->WritePassword(values.Host, values.Login, values.Password,
                            [guard = QPointer<TSettingsDialog>(this), values](const auto& answer) {
                                // A keychain that fails to keep it: the password goes to the file.
                                if (guard)
                                    guard->KeepApiPassword(values, answer.outcome ==
                                                                       TPasswordKeychain::Outcome::Found);
                            });
}

// inKeychain is the site password's result, merely carried through to Save. The API password's own
// result is kept in ApiInKeychain instead.
void TSettingsDialog::KeepApiPassword(const Values& values, bool inKeychain) {
    // Reset on each attempt: after a failed save the dialog stays open, and a true from the
    // earlier try would make ApiChanges() leave the password out of the file.
    ApiInKeychain = false;
    // A keychain entry needs a login, so a password entered without one skips the keychain, and
    // ApiChanges() sends it to the file.
    if (!Keychain || !(ApiPasswordEdited || !values.ApiPassword.isEmpty()) || values.ApiLogin.isEmpty()) {
        KeepDatabasePassword(values, inKeychain);
        return;
    }
    Keychain->WritePassword(
        apiKeychainHost(values.ApiHost), values.ApiLogin, values.ApiPassword,
        [guard = QPointer<TSettingsDialog>(this), values, inKeychain](const auto& answer) {
            if (!guard)
                return;
            // Must be set before the next step, which may go straight on to Save, where
            // ApiChanges() reads it.
            guard->ApiInKeychain = answer.outcome == TPasswordKeychain::Outcome::Found;
            guard->KeepDatabasePassword(values, inKeychain);
        });
}

// Call it only after KeepApiPassword() has finished, since the password entry depends on
// ApiInKeychain. The other keys are compared with the values the dialog opened with.
std::vector<SiteSettingChange> TSettingsDialog::ApiChanges(const Values& values) const {
    const auto text = [](const QString& value) { return value.toStdU16String(); };
    const auto number = [](int value) { return QString::number(value).toStdU16String(); };
    std::vector<SiteSettingChange> changes;
    // Left as the file has them (or absent, for the default) unless changed here.
    if (values.ApiMode != Initial.ApiMode)
        changes.push_back({"Mode", std::u16string(apiModeName(values.ApiMode))});
    if (values.ApiLogin != Initial.ApiLogin)
        changes.push_back({"Login", text(values.ApiLogin)});
    if (ApiPasswordEdited || !values.ApiPassword.isEmpty()) {
        // The change carries the text only if the keychain did not take a non-empty password. Kept
        // in the keychain or emptied by the user, it goes without a value, so no password text
        // reaches the file.
        std::optional<std::u16string> password;
        if (!ApiInKeychain && !values.ApiPassword.isEmpty())
            password = text(values.ApiPassword);
        changes.push_back({"Password", std::move(password)});
    }
    if (values.ApiHost != Initial.ApiHost)
        changes.push_back({"Host", text(values.ApiHost)});
    if (values.ApiDailyLimit != Initial.ApiDailyLimit)
        changes.push_back({"DailyLimit", number(values.ApiDailyLimit)});
    if (values.ApiTicketWaitSeconds != Initial.ApiTicketWaitSeconds)
        changes.push_back({"TicketWaitSeconds", number(values.ApiTicketWaitSeconds)});
    return changes;
}

// The database's password has only the keychain to go to, so without one, without a database, or
// with an untouched empty field the chain moves on to Save at once.
void TSettingsDialog::KeepDatabasePassword(const Values& values, bool inKeychain) {
    if (!Keychain || values.Database.isEmpty() || !DatabasePasswordToStore(values)) {
        // The fields are unlocked before saving, because Save may fail and leave the dialog open
        // for another try.
        SetBusy(false);
        Save(values, inKeychain);
        return;
    }
    // An emptied field is written too: the keychain then holds no password for the database. One the
    // keychain fails to keep still serves this run.
    const DatabaseKeychainEntry entry = databaseKeychainEntry(values.Database);
    Keychain->WritePassword(entry.Host, entry.Login, values.DatabasePassword,
                            [guard = QPointer<TSettingsDialog>(this), values, inKeychain](const auto&) {
                                if (!guard)
                                    return;
                                // The answer's outcome is not looked at: a failed write neither
                                // stops the save nor sends the password to the file.
                                guard->SetBusy(false);
                                guard->Save(values, inKeychain);
                            });
}

// Untouched and empty gives false; emptied by the user gives true; any text gives true even if
// untouched. So a password the dialog was opened with is written again on OK, and one that came
// from the file moves to the keychain once there is one.
bool TSettingsDialog::PasswordToStore(const Values& values) const {
    return PasswordEdited || !values.Password.isEmpty();
}

bool TSettingsDialog::DatabasePasswordToStore(const Values& values) const {
    return DatabasePasswordEdited || !values.DatabasePassword.isEmpty();
}

// exec() waits for the reply in an event loop of its own, so this returns the user's decision
// directly. Cancel is the default button, so pressing Enter without reading keeps the password.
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
    // Dropping the pointer is what switches the mode: each later step finds no keychain and passes
    // straight on to Save. It must come before the database note is refreshed, since that note
    // tests the same pointer.
    Keychain.reset();
    PasswordNote->show();
    ShowDatabasePasswordNote();
}

// By now the keychain writes are done and are not undone if the file fails. Host and login are
// always sent; the other settings only when changed, and the password when there is one to store.
void TSettingsDialog::Save(const Values& values, bool inKeychain) {
    std::vector<SiteSettingChange> changes{
        {"Host", values.Host.toStdU16String()},
        {"Login", values.Login.toStdU16String()},
    };
    if (PasswordToStore(values)) {
        // No value means the keychain has the password or the user removed it. With "abc" entered
        // and the keychain failing, inKeychain is false and "abc" goes to the file.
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
    std::vector<SiteSettingChange> storeChanges;
    // Clearing a connection string that was set at opening sends the key without a value; leaving
    // the field as it was sends nothing.
    if (values.Database != InitialDatabase) {
        std::optional<std::u16string> database;
        if (!values.Database.isEmpty())
            database = values.Database.toStdU16String();
        storeChanges.push_back({"Database", std::move(database)});
    }
    const std::filesystem::path file(SettingsFile.toStdU16String());
    // [Site] first: a login or password the file cannot hold is refused before anything is written.
    std::error_code error = saveSiteSettings(file, changes);
    if (!error && !listChanges.empty())
        error = saveListSettings(file, listChanges);
    if (!error && !storeChanges.empty())
        error = saveStoreSettings(file, storeChanges);
    if (const std::vector<SiteSettingChange> apiChanges = ApiChanges(values); !error && !apiChanges.empty())
        error = saveApiSettings(file, apiChanges);
    // An invalid argument gets a message on what the file cannot hold; other errors show the path
    // and the system's text. The dialog stays open with its fields intact, and saved is not
    // emitted.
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
    // Emitted before closing, so a directly connected receiver can still ask the dialog for
    // ApiPasswordInKeychain(). The last argument is false for an empty database, even if a
    // password was typed.
    emit saved(values, inKeychain, !values.Database.isEmpty() && DatabasePasswordToStore(values));
    // The base class's version closes the dialog; calling the override here would start the whole
    // chain again.
    QDialog::accept();
}

// Text fields and spin boxes become read-only, not disabled, so the enabled state that CheckApi()
// gave the API fields survives. The combo box has no read-only mode and is disabled. The button
// box is disabled as a whole, so OK returns to the state EnableOk() last gave it.
void TSettingsDialog::SetBusy(bool busy) {
    Buttons->setEnabled(!busy);
    HostEdit->setReadOnly(busy);
    LoginEdit->setReadOnly(busy);
    PasswordEdit->setReadOnly(busy);
    MaxJobsEdit->setReadOnly(busy);
    RefreshHoursEdit->setReadOnly(busy);
    RefreshMinutesEdit->setReadOnly(busy);
    StuckDaysEdit->setReadOnly(busy);
    DatabaseEdit->setReadOnly(busy);
    DatabasePasswordEdit->setReadOnly(busy);
    ApiModeEdit->setEnabled(!busy);
    ApiLoginEdit->setReadOnly(busy);
    ApiPasswordEdit->setReadOnly(busy);
    ApiHostEdit->setReadOnly(busy);
    ApiDailyLimitEdit->setReadOnly(busy);
    ApiTicketWaitEdit->setReadOnly(busy);
}
