// The status an operation's codes give, row by row of the table from the operator's dictionary.

#include <gtest/gtest.h>

#include "history/OperationCodes.h"

namespace {

using history::ItemStatus;
using S = ItemStatus;

struct Row {
    int type;
    // Left empty for an operation that came with a type and no attribute, which must still find a
    // status by its type.
    std::optional<int> attribute;
    ItemStatus status;
    const char* words; // the dictionary's names, for the failure message
};

// The attribute changes the result for types 2, 5 and 8, so these have several rows: 8 with
// attribute 1 is in transit, while 8 with 2, 9 or 10 waits for the recipient. For 2 and 5 an
// attribute without a meaning of its own falls back to the type's general status, as 2 with 8
// gives delivered. The other types are tried with one attribute each.
TEST(OperationCodes, EveryRowOfTheTable) {
    const Row rows[] = {
        {1, 1, S::inTransit, "Приём, единичный"},
        {2, 1, S::delivered, "Вручение адресату"},
        {2, 2, S::returnedToSender, "Вручение отправителю"},
        {2, 5, S::returnedToSender, "Вручение отправителю почтальоном"},
        {2, 7, S::returnedToSender, "Вручение отправителю курьером"},
        {2, 12, S::returnedToSender, "Вручение отправителю из почтомата"},
        {2, 8, S::delivered, "Вручение, another attribute"},
        {2, std::nullopt, S::delivered, "Вручение without an attribute"},
        {3, 1, S::returning, "Возврат, истёк срок хранения"},
        {4, 3, S::inTransit, "Досылка почты"},
        {5, 1, S::lost, "Невручение: утрачено"},
        {5, 2, S::lost, "Невручение: изъято"},
        {5, 3, S::notDelivered, "Невручение, another attribute"},
        {6, 1, S::awaitingRecipient, "Хранение"},
        {7, 1, S::awaitingRecipient, "Временное хранение"},
        {8, 1, S::inTransit, "Обработка: сортировка"},
        {8, 2, S::awaitingRecipient, "Обработка: прибыло в место вручения"},
        {8, 9, S::awaitingRecipient, "Обработка: прибыло в почтомат"},
        {8, 10, S::awaitingRecipient, "Обработка: истекает срок хранения в почтомате"},
        {9, 1, S::inTransit, "Импорт международной почты"},
        {10, 1, S::inTransit, "Экспорт международной почты"},
        {11, 1, S::inTransit, "Приём на таможню"},
        {12, 1, S::notDelivered, "Неудачная попытка вручения"},
        {13, 1, S::inTransit, "Регистрация отправки"},
        {14, 1, S::inTransit, "Таможенное оформление"},
        {15, 1, S::awaitingRecipient, "Передача на временное хранение"},
        {16, 1, S::lost, "Уничтожение"},
        {17, 1, S::lost, "Оформление в собственность"},
        {18, 1, S::lost, "Регистрация утраты"},
        {19, 1, S::inTransit, "Таможенные платежи поступили"},
        {20, 1, S::inTransit, "Регистрация"},
        {21, 1, S::inTransit, "Доставка"},
        {22, 1, S::notDelivered, "Недоставка"},
        {23, 1, S::awaitingRecipient, "Поступление на временное хранение"},
        {24, 1, S::awaitingRecipient, "Продление срока хранения"},
        {25, 1, S::inTransit, "Вскрытие"},
        {26, 1, S::inTransit, "Отмена"},
        {27, 1, S::inTransit, "Получена электронная регистрация"},
        {28, 1, S::inTransit, "Присвоение идентификатора"},
        {29, 1, S::inTransit, "Регистрация прохождения в ММПО"},
        {31, 1, S::inTransit, "Обработка перевозчиком"},
        {32, 1, S::inTransit, "Поступление АПО"},
        {33, 1, S::inTransit, "Международная обработка"},
        {37, 1, S::inTransit, "Предварительное оформление"},
        {38, 1, S::inTransit, "Задержка"},
        {39, 1, S::inTransit, "Таможенный контроль"},
        {43, 1, S::awaitingRecipient, "Вручение разрешено"},
    };
    for (const Row& row : rows) {
        // In the message -1 marks a missing attribute, so a failure reads as "2:-1" for type 2
        // without one.
        EXPECT_EQ(history::statusOfCodes(row.type, row.attribute), row.status)
            << row.type << ":" << row.attribute.value_or(-1) << " " << row.words;
    }
    // An unknown type gives no value instead of inTransit. The difference matters to statusOf,
    // which turns to the words only when the codes have no answer.
    EXPECT_EQ(history::statusOfCodes(999, 1), std::nullopt);
    EXPECT_EQ(history::statusOfCodes(0, std::nullopt), std::nullopt);
}

// Makes an operation with words and codes chosen independently, so that a test can let them
// contradict each other. Date, index and place keep their defaults; a test that needs a date sets
// it afterwards.
history::Operation operation(std::u16string words, std::u16string attribute, std::optional<int> type,
                             std::optional<int> attributeCode) {
    history::Operation out;
    out.operation = std::move(words);
    out.attribute = std::move(attribute);
    out.typeCode = type;
    out.attributeCode = attributeCode;
    return out;
}

TEST(OperationCodes, CodesWinOverWordsAndWordsServeWithoutThem) {
    // The words say "вручение", the code says the item may be handed over: it waits for its recipient.
    EXPECT_EQ(history::statusOf(operation(u"Вручение разрешено", u"", 43, std::nullopt)),
              S::awaitingRecipient);
    // Renamed operations keep their status by their codes.
    EXPECT_EQ(history::statusOf(operation(u"Выдача", u"Выдача отправителю", 2, 2)), S::returnedToSender);
    // A site's page gives no codes; a type the table does not know falls to the words.
    EXPECT_EQ(history::statusOf(operation(u"Вручение", u"Вручение адресату", std::nullopt, std::nullopt)),
              S::delivered);
    // Type 999 has no row in the table, so its codes settle nothing and "Возврат" gives returning.
    // Had the unknown type been read as in transit, the words would have been ignored.
    EXPECT_EQ(history::statusOf(operation(u"Возврат", u"", 999, 1)), S::returning);
}

TEST(OperationCodes, TheStuckRuleHoldsForCodes) {
    history::ItemHistory item;
    item.operations.push_back(operation(u"Хранение", u"", 6, 1));
    // The helper sets no date, and without one there would be nothing to count days from, so it
    // has to be filled in before the status is read.
    item.operations.back().when = history::DateTime{2026, 12, 1, 10, 0, 0};
    const auto reading = history::readStatus(item, history::DateTime{2026, 12, 20, 10, 0, 0}, 7);
    EXPECT_EQ(reading.status, S::awaitingRecipient);
    // From 1 to 20 December at the same hour is exactly 19 days, which is over the limit of 7.
    EXPECT_EQ(reading.daysWithoutMovement, 19);
    item.operations.push_back(operation(u"Вручение", u"", 2, 1));
    // This date is later than the first operation's, which makes the delivery the latest one; it
    // is 18 days old by then, so it is the status and not the age that keeps the count empty.
    item.operations.back().when = history::DateTime{2026, 12, 2, 10, 0, 0};
    EXPECT_EQ(history::readStatus(item, history::DateTime{2026, 12, 20, 10, 0, 0}, 7).daysWithoutMovement,
              std::nullopt); // delivered is final: never stuck

    // A latest operation kept without its codes reads by its words again; the status found by the codes,
    // kept beside it, still gets the stuck rule.
    history::Operation kept = operation(u"Вручение разрешено", u"", std::nullopt, std::nullopt);
    kept.when = history::DateTime{2026, 12, 1, 10, 0, 0};
    const history::DateTime later{2026, 12, 20, 10, 0, 0};
    // By its words this operation is a delivery, since "вручение" stands in them, although code 43
    // means that the item is still waiting. This is the loss that the next call avoids.
    EXPECT_EQ(history::readStatusOfLatest(&kept, later).status, S::delivered);
    // The status is passed in and taken as it is; the operation supplies only its date. The words
    // are not read again, so the item stays awaitingRecipient and its 19 days are counted.
    const auto known = history::readStatusWithStuckRule(S::awaitingRecipient, &kept, later, 7);
    EXPECT_EQ(known.status, S::awaitingRecipient);
    EXPECT_EQ(known.daysWithoutMovement, 19);
    // A null operation is allowed for an item without a history: the given status comes back
    // unchanged.
    EXPECT_EQ(history::readStatusWithStuckRule(S::noData, nullptr, later).status, S::noData);
}

} // namespace
