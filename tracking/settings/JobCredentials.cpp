/*
 * Gathers what a job needs to log in, for the business site or for the operator's service, or
 * builds the Russian refusal text that ends the job. Both entry points go the same way: the
 * address is checked first, then whether the file's password was ignored, and only then is a
 * password chosen by the shared takePassword. The first obstacle met decides the text, and later
 * ones are not looked at.
 */
#include "settings/JobCredentials.h"

namespace {

constexpr std::u16string_view WhereToSet =
    u"в окне «Настройки» (команда «Настройки…» в меню списка или клавиши Ctrl+,)";

// On Windows the text names no file, so the parameter goes unused there. Elsewhere chmod 600
// leaves reading and writing to the owner alone, the same rights saveSectionSettings asks for.
std::u16string protectionAdvice([[maybe_unused]] std::u16string_view settingsFile) {
#if defined(_WIN32)
    return u"Оставьте в свойствах файла (вкладка «Безопасность») доступ на чтение только своей учётной "
           u"записи или задайте пароль заново " +
           std::u16string(WhereToSet) + u".";
#else
    return u"Защитите его командой chmod 600 " + std::u16string(settingsFile) +
           u" или задайте пароль заново " + std::u16string(WhereToSet) + u".";
#endif
}

} // namespace

namespace {

// The password from the file, else the keychain's; or the refusal, which the caller has begun to fill.
void takePassword(JobCredentials& credentials, const std::u16string& filePassword,
                  const KeychainPassword& keychain, std::u16string_view missing) {
    // The file's password wins even while the keychain is still pending, so such a job need not
    // wait. A keychain that answered with an empty password ends in the last branch, together with
    // one not in use.
    if (!filePassword.empty()) {
        credentials.Password = filePassword;
    } else if (keychain.state == KeychainPassword::State::Answered && !keychain.password.empty()) {
        credentials.Password = keychain.password;
    } else if (keychain.state == KeychainPassword::State::Pending) {
        credentials.keychainPending = true;
        credentials.refusal =
            u"Пароль ещё не получен из хранилища паролей системы. Повторите поиск через несколько секунд.";
    } else {
        credentials.refusal = std::u16string(missing) + std::u16string(WhereToSet) + u".";
    }
    // On return exactly one of Password and refusal is filled; callers may test refusal alone.
    if (!credentials.refusal.empty()) {
        credentials.Password.clear();
    }
}

} // namespace

JobCredentials credentialsForJob(const SiteSettings& settings, const KeychainPassword& keychain,
                                 std::u16string_view settingsFile) {
    JobCredentials credentials;
    if (!isValidSiteHost(settings.SiteHost)) {
        credentials.refusal = u"Не заданы настройки сайта: адрес сайта, логин и пароль. Задайте их " +
                              std::u16string(WhereToSet) + u" или в разделе [Site] файла " +
                              std::u16string(settingsFile) + u".";
        return credentials;
    }
    // This must come before takePassword: the ignored password is not in the settings, so the job
    // would go on with the keychain's or be told that none is set.
    if (settings.passwordIgnored) {
        credentials.refusal = u"Пароль из файла настроек не использован: файл " +
                              std::u16string(settingsFile) + u" могут читать другие пользователи. " +
                              protectionAdvice(settingsFile);
        return credentials;
    }
    credentials.Host = settings.SiteHost;
    credentials.Login = settings.SiteLogin;
    credentials.CAFile = settings.CAFile;
    credentials.RequestTimeout = settings.RequestTimeout;
    takePassword(credentials, settings.SitePassword, keychain,
                 u"Не задан пароль для входа на сайт. Задайте его ");
    return credentials;
}

JobCredentials credentialsForApi(const SiteSettings& settings, const KeychainPassword& keychain,
                                 std::u16string_view settingsFile) {
    JobCredentials credentials;
    const ApiSettings& api = settings.Api;
    // An empty login refuses too, before any look at the password.
    if (!isValidApiHost(api.Host) || api.Login.empty()) {
        credentials.refusal =
            u"Не заданы настройки доступа к API Почты России: адрес, логин и пароль. Задайте "
            u"их " +
            std::u16string(WhereToSet) + u" или в разделе [Api] файла " + std::u16string(settingsFile) + u".";
        return credentials;
    }
    if (api.passwordIgnored) {
        credentials.refusal = u"Пароль API из файла настроек не использован: файл " +
                              std::u16string(settingsFile) + u" могут читать другие пользователи. " +
                              protectionAdvice(settingsFile);
        return credentials;
    }
    credentials.Host = api.Host;
    credentials.Login = api.Login;
    // The [Api] section has no keys for these two; both services share the values from [Site].
    credentials.CAFile = settings.CAFile;
    credentials.RequestTimeout = settings.RequestTimeout;
    takePassword(credentials, api.Password, keychain, u"Не задан пароль доступа к API. Задайте его ");
    return credentials;
}
