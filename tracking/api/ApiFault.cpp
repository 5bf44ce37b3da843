/*
 * Turns the kinds of API refusal into Russian words for the user, and the numeric error codes of
 * batch access into those kinds.
 */
#include "api/ApiFault.h"

namespace api {

std::u16string_view faultKindWords(FaultKind kind) {
    switch (kind) {
    case FaultKind::none:
        return u"";
    case FaultKind::authorization:
        return u"Ошибка авторизации API: логин или пароль доступа к API не приняты";
    case FaultKind::limit:
        return u"Превышен лимит доступа к API";
    case FaultKind::unknownIdentifier:
        return u"Информация об отправлении с этим номером отсутствует";
    case FaultKind::ticketNotReady:
        return u"Ответ по билету ещё не готов";
    case FaultKind::ticketExpired:
        return u"Срок хранения ответа по билету истёк, нужен новый билет";
    case FaultKind::other:
        break;
    }
    // Reached by FaultKind::other, and by a value outside the enumeration.
    return u"Ошибка API отслеживания";
}

std::u16string Fault::words() const {
    std::u16string out(faultKindWords(kind));
    // Service text equal to the kind's words is not repeated. Otherwise it follows them:
    // ticketNotReady with the text "X" gives "Ответ по билету ещё не готов (X)".
    if (!serviceText.empty() && serviceText != out) {
        out.append(u" (").append(serviceText).append(u")");
    }
    return out;
}

FaultKind kindOfBatchError(int errorTypeId) {
    switch (errorTypeId) {
    case 3:
        return FaultKind::authorization;
    case 6:
        return FaultKind::ticketNotReady;
    case 12:
        return FaultKind::unknownIdentifier;
    case 17:
        return FaultKind::ticketExpired;
    case 18:
        return FaultKind::limit;
    default:
        return FaultKind::other;
    }
}

} // namespace api
