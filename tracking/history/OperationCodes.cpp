#include "history/OperationCodes.h"

#include <array>
#include <cstddef>

namespace history {
namespace {

using S = ItemStatus;

// One attribute of a type whose status differs from the type's own.
struct AttributeRow {
    int type;
    int attribute;
    ItemStatus status;
};

// The operator's dictionary of operation types (OperType / OperTypeID), each with the status it puts an
// item in. Types not listed fall to the words rule.
struct TypeRow {
    int type;
    ItemStatus status;
};

constexpr std::array kTypes{
    TypeRow{1, S::inTransit},          // Приём
    TypeRow{2, S::delivered},          // Вручение
    TypeRow{3, S::returning},          // Возврат
    TypeRow{4, S::inTransit},          // Досылка почты
    TypeRow{5, S::notDelivered},       // Невручение
    TypeRow{6, S::awaitingRecipient},  // Хранение
    TypeRow{7, S::awaitingRecipient},  // Временное хранение
    TypeRow{8, S::inTransit},          // Обработка
    TypeRow{9, S::inTransit},          // Импорт международной почты
    TypeRow{10, S::inTransit},         // Экспорт международной почты
    TypeRow{11, S::inTransit},         // Приём на таможню
    TypeRow{12, S::notDelivered},      // Неудачная попытка вручения
    TypeRow{13, S::inTransit},         // Регистрация отправки
    TypeRow{14, S::inTransit},         // Таможенное оформление
    TypeRow{15, S::awaitingRecipient}, // Передача на временное хранение
    TypeRow{16, S::lost},              // Уничтожение
    TypeRow{17, S::lost},              // Оформление в собственность
    TypeRow{18, S::lost},              // Регистрация утраты
    TypeRow{19, S::inTransit},         // Таможенные платежи поступили
    TypeRow{20, S::inTransit},         // Регистрация
    TypeRow{21, S::inTransit},         // Доставка
    TypeRow{22, S::notDelivered},      // Недоставка
    TypeRow{23, S::awaitingRecipient}, // Поступление на временное хранение
    TypeRow{24, S::awaitingRecipient}, // Продление срока хранения
    TypeRow{25, S::inTransit},         // Вскрытие
    TypeRow{26, S::inTransit},         // Отмена
    TypeRow{27, S::inTransit},         // Получена электронная регистрация
    TypeRow{28, S::inTransit},         // Присвоение идентификатора
    TypeRow{29, S::inTransit},         // Регистрация прохождения в ММПО
    TypeRow{31, S::inTransit},         // Обработка перевозчиком
    TypeRow{32, S::inTransit},         // Поступление АПО
    TypeRow{33, S::inTransit},         // Международная обработка
    TypeRow{37, S::inTransit},         // Предварительное оформление
    TypeRow{38, S::inTransit},         // Задержка
    TypeRow{39, S::inTransit},         // Таможенный контроль
    TypeRow{43, S::awaitingRecipient}, // Вручение разрешено
};

constexpr std::array kAttributes{
    AttributeRow{2, 2, S::returnedToSender}, // Вручение отправителю
    AttributeRow{2, 5, S::returnedToSender}, // Вручение отправителю почтальоном
    AttributeRow{2, 7, S::returnedToSender}, // Вручение отправителю курьером
    AttributeRow{2, 12, S::returnedToSender}, // Вручение отправителю из почтомата
    AttributeRow{5, 1, S::lost},              // Невручение: утрачено
    AttributeRow{5, 2, S::lost},              // Невручение: изъято
    AttributeRow{8, 2, S::awaitingRecipient}, // Обработка: прибыло в место вручения
    AttributeRow{8, 9, S::awaitingRecipient}, // Обработка: прибыло в почтомат
    AttributeRow{8, 10, S::awaitingRecipient}, // Обработка: истекает срок хранения в почтомате
};

} // namespace

std::optional<ItemStatus> statusOfCodes(int type, std::optional<int> attribute) {
    if (attribute) {
        for (const AttributeRow& row : kAttributes) {
            if (row.type == type && row.attribute == *attribute) {
                return row.status;
            }
        }
    }
    for (const TypeRow& row : kTypes) {
        if (row.type == type) {
            return row.status;
        }
    }
    return std::nullopt;
}

ItemStatus statusOf(const Operation& operation) {
    if (operation.typeCode) {
        if (const auto byCodes = statusOfCodes(*operation.typeCode, operation.attributeCode)) {
            return *byCodes;
        }
    }
    return statusOfOperation(operation.operation, operation.attribute);
}

} // namespace history
