#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/DateTime.h"
#include "history/ItemHistory.h"

namespace history {

// Where an item stands. The values are kept in files: never renumber them, only add.
enum class ItemStatus : int {
    noData = 0,            // "Нет данных": no operations
    inTransit = 1,         // "В пути"
    awaitingRecipient = 2, // "Ждёт получателя"
    returning = 3,         // "Возвращается"
    notDelivered = 4,      // "Не вручено"
    delivered = 5,         // "Вручено"
    returnedToSender = 6,  // "Возвращено отправителю"
    lost = 7,              // "Утрачено"
};

// The status in words, as the user reads it.
std::u16string_view statusWords(ItemStatus status);

// Whether nothing more is to happen to the item: delivered, returned to sender or lost.
bool isFinal(ItemStatus status);

// The status an operation puts an item in: the first rule whose words its operation and attribute,
// joined by a blank, hold (any case, ё read as е):
//   "неудачная попытка", "невручение", "недоставка": not delivered;
//   "вручение" and "отправител": returned to sender;
//   "вручение": delivered;
//   "возврат": returning;
//   "уничтожение", "утрат", "в собственность": lost;
//   "хранение", "прибыло в место вручения", "почтомат", "пвз", "пункт выдачи", "центр выдачи",
//   "срок хранения", "извещени": awaiting the recipient;
//   anything else: in transit.
ItemStatus statusOfOperation(std::u16string_view operation, std::u16string_view attribute);

constexpr int kDefaultStuckDays = 7;

struct StatusReading {
    ItemStatus status = ItemStatus::noData;
    // Whole days since the latest operation, for an item in transit or awaiting the recipient whose
    // latest operation is more than the allowed days old.
    std::optional<std::int64_t> daysWithoutMovement;

    // "В пути", or "В пути, нет движения 12 дн.".
    std::u16string words() const;
    friend bool operator==(const StatusReading&, const StatusReading&) = default;
};

// The status of an item from its latest operation, at the wall-clock time now (the same clock as the
// site's dates). stuckDays: how old the latest operation of a moving item may be before it counts as
// stuck.
StatusReading readStatus(const ItemHistory& history, const DateTime& now, int stuckDays = kDefaultStuckDays);
// The same from the latest operation alone (none: no data), as a store keeps it.
StatusReading readStatusOfLatest(const Operation* latest, const DateTime& now,
                                 int stuckDays = kDefaultStuckDays);
// A status already known (as a store keeps it beside the latest operation, which may have lost its
// codes), with the stuck rule applied by the latest operation's date.
StatusReading readStatusWithStuckRule(ItemStatus status, const Operation* latest, const DateTime& now,
                                      int stuckDays = kDefaultStuckDays);

} // namespace history
