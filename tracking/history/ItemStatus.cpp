#include "history/ItemStatus.h"

#include <array>
#include <cstdint>
#include <string>

#include "history/Folding.h"
#include "history/OperationCodes.h"
#include "text/TextRules.h"

namespace history {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct Rule {
    std::array<std::u16string_view, 8> anyOf; // one of these (empty ones never match)
    std::u16string_view alsoNeeds;            // and this, unless empty
    ItemStatus status;
};

// In order: the first rule that matches decides. "Неудачная попытка вручения" holds "вручени" but is not
// a delivery, and "Вручение отправителю" is a delivery back to the sender, so those rules come first.
const std::array<Rule, 6> kRules{{
    {{u"неудачная попытка", u"невручение", u"недоставка"}, {}, ItemStatus::notDelivered},
    {{u"вручение"}, u"отправител", ItemStatus::returnedToSender},
    {{u"вручение"}, {}, ItemStatus::delivered},
    {{u"возврат"}, {}, ItemStatus::returning},
    {{u"уничтожение", u"утрат", u"в собственность"}, {}, ItemStatus::lost},
    {{u"хранение", u"прибыло в место вручения", u"почтомат", u"пвз", u"пункт выдачи", u"центр выдачи",
      u"срок хранения", u"извещени"},
     {},
     ItemStatus::awaitingRecipient},
}};

std::u16string decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

} // namespace

std::u16string_view statusWords(ItemStatus status) {
    switch (status) {
    case ItemStatus::noData:
        return u"Нет данных";
    case ItemStatus::inTransit:
        return u"В пути";
    case ItemStatus::awaitingRecipient:
        return u"Ждёт получателя";
    case ItemStatus::returning:
        return u"Возвращается";
    case ItemStatus::notDelivered:
        return u"Не вручено";
    case ItemStatus::delivered:
        return u"Вручено";
    case ItemStatus::returnedToSender:
        return u"Возвращено отправителю";
    case ItemStatus::lost:
        return u"Утрачено";
    }
    return u"Нет данных";
}

bool isFinal(ItemStatus status) {
    return status == ItemStatus::delivered || status == ItemStatus::returnedToSender ||
           status == ItemStatus::lost;
}

ItemStatus statusOfOperation(std::u16string_view operation, std::u16string_view attribute) {
    std::u16string joined;
    joined.reserve(operation.size() + 1 + attribute.size());
    joined.append(operation).append(u" ").append(attribute);
    const std::u16string folded = foldForMatching(joined);
    for (const Rule& rule : kRules) {
        bool any = false;
        for (const auto word : rule.anyOf) {
            any = any || (!word.empty() && text::contains(folded, word));
        }
        if (any && (rule.alsoNeeds.empty() || text::contains(folded, rule.alsoNeeds))) {
            return rule.status;
        }
    }
    return ItemStatus::inTransit;
}

std::u16string StatusReading::words() const {
    std::u16string out(statusWords(status));
    if (daysWithoutMovement) {
        out.append(u", нет движения ").append(decimal(*daysWithoutMovement)).append(u" дн.");
    }
    return out;
}

StatusReading readStatus(const ItemHistory& history, const DateTime& now, int stuckDays) {
    return readStatusOfLatest(history.latest(), now, stuckDays);
}

StatusReading readStatusOfLatest(const Operation* latest, const DateTime& now, int stuckDays) {
    if (!latest) {
        return {};
    }
    return readStatusWithStuckRule(statusOf(*latest), latest, now, stuckDays);
}

StatusReading readStatusWithStuckRule(ItemStatus status, const Operation* latest, const DateTime& now,
                                      int stuckDays) {
    StatusReading reading{status, std::nullopt};
    if (!latest) {
        return reading;
    }
    const bool moving =
        reading.status == ItemStatus::inTransit || reading.status == ItemStatus::awaitingRecipient;
    if (moving && latest->when) {
        const std::int64_t age = now.wallSeconds() - latest->when->wallSeconds();
        if (age > static_cast<std::int64_t>(stuckDays) * kSecondsPerDay) {
            reading.daysWithoutMovement = age / kSecondsPerDay;
        }
    }
    return reading;
}

} // namespace history
