/*
 * Checks how the words of postal operations become an item's status. A pair of operation and
 * attribute texts goes through an ordered list of rules in which the first match decides.
 * readStatus applies them to the latest operation of a history and, for a status that can get
 * stuck, adds the days since that operation; words() then turns the reading into the text for
 * display. The operations here carry no codes, so the words alone decide.
 */
#include "history/ItemStatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "text/TextRules.h"

namespace history {
// Lets failures show the status in words instead of a bare number. It has to be in the namespace
// of ItemStatus for googletest to find it.
void PrintTo(ItemStatus status, std::ostream* os) {
    *os << text::toUtf8(statusWords(status));
}
} // namespace history

namespace {

using namespace history;

TEST(ItemStatus, EachStatusHasItsNumberItsWordsAndWhetherItIsFinal) {
    struct StatusCase {
        ItemStatus status;
        // Written out as literals so that inserting or reordering enumerators fails here instead
        // of quietly shifting the numbers.
        int number;
        std::u16string words;
        // A status that is not final can still change; a failed delivery and a return under way
        // belong there, since further operations may follow.
        bool final;
    };
    for (const auto& c : {
             StatusCase{ItemStatus::noData, 0, u"Нет данных", false},
             StatusCase{ItemStatus::inTransit, 1, u"В пути", false},
             StatusCase{ItemStatus::awaitingRecipient, 2, u"Ждёт получателя", false},
             StatusCase{ItemStatus::returning, 3, u"Возвращается", false},
             StatusCase{ItemStatus::notDelivered, 4, u"Не вручено", false},
             StatusCase{ItemStatus::delivered, 5, u"Вручено", true},
             StatusCase{ItemStatus::returnedToSender, 6, u"Возвращено отправителю", true},
             StatusCase{ItemStatus::lost, 7, u"Утрачено", true},
         }) {
        // The cast is needed because a scoped enumeration does not convert to int by itself. The
        // words go into the message to tell which row of the table failed.
        EXPECT_EQ(static_cast<int>(c.status), c.number) << text::toUtf8(c.words);
        EXPECT_EQ(statusWords(c.status), c.words);
        EXPECT_EQ(isFinal(c.status), c.final) << text::toUtf8(c.words);
    }
}

// One operation as a site words it and the status it must give. The pointers refer to string
// literals, which live as long as the program, and an empty attribute stands for none.
struct OperationCase {
    const char16_t* operation;
    const char16_t* attribute;
    ItemStatus expected;
};

// clang-format off
const std::vector<OperationCase> kOperationCases{
    // 1: a failed delivery, whatever else the text says.
    {u"Неудачная попытка вручения", u"Временное отсутствие адресата", ItemStatus::notDelivered},
    {u"Неудачная попытка вручения", u"Возврат отправителю", ItemStatus::notDelivered},
    {u"Невручение", u"", ItemStatus::notDelivered},
    {u"Обработка", u"Недоставка: адресат выбыл", ItemStatus::notDelivered},
    {u"НЕУДАЧНАЯ ПОПЫТКА", u"", ItemStatus::notDelivered},
    // 2: a delivery to the sender.
    {u"Вручение", u"Вручение отправителю", ItemStatus::returnedToSender},
    {u"Вручение отправителю", u"", ItemStatus::returnedToSender},
    {u"Вручение", u"Отправителю почтальоном", ItemStatus::returnedToSender},
    // 3: any other delivery; rules 4 to 6 after it do not count.
    {u"Вручение", u"Вручение адресату", ItemStatus::delivered},
    {u"ВРУЧЕНИЕ", u"", ItemStatus::delivered},
    {u"Вручение", u"Адресату после возврата", ItemStatus::delivered},
    {u"Вручение", u"Адресату из почтомата", ItemStatus::delivered},
    // 4: on the way back; "Истёк срок хранения" would be rule 6.
    {u"Возврат", u"Истёк срок хранения", ItemStatus::returning},
    {u"Обработка", u"Прибыло в место возврата", ItemStatus::returning},
    {u"Возврат", u"Уничтожение не произведено", ItemStatus::returning},
    // 5: lost.
    {u"Уничтожение", u"", ItemStatus::lost},
    {u"Утрата", u"Признано утраченным", ItemStatus::lost},
    {u"Обработка", u"Обращено в собственность оператора", ItemStatus::lost},
    {u"Уничтожение", u"Истёк срок хранения", ItemStatus::lost},
    // 6: waiting for the recipient; "вручения" is not "вручение".
    {u"Хранение", u"", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Прибыло в место вручения", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Прибыло в почтомат", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Прибыло в ПВЗ", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Передано в пункт выдачи", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Прибыло в центр выдачи посылок", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Срок хранения продлён", ItemStatus::awaitingRecipient},
    {u"Продление срока хранения", u"", ItemStatus::awaitingRecipient},
    // A storage period over: still at the post office until a return starts (rule 4).
    {u"Хранение", u"Истёк срок хранения", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Истёк срок хранения", ItemStatus::awaitingRecipient},
    {u"Истечение срока хранения", u"", ItemStatus::awaitingRecipient},
    {u"ИСТЕК СРОК", u"хранения", ItemStatus::awaitingRecipient},
    {u"Извещение", u"", ItemStatus::awaitingRecipient},
    {u"Обработка", u"Извещения опущены в ящик", ItemStatus::awaitingRecipient},
    {u"ХРАНЁНИЕ", u"", ItemStatus::awaitingRecipient}, // ё read as е
    // One site puts the attribute in the operation's cell; another splits a phrase over both.
    {u"Обработка (Прибыло в место вручения)", u"", ItemStatus::awaitingRecipient},
    {u"Прибыло в место", u"вручения", ItemStatus::awaitingRecipient},
    // 7: anything else.
    {u"Приём", u"Единичный", ItemStatus::inTransit},
    {u"Обработка", u"Сортировка", ItemStatus::inTransit},
    {u"Экспорт международной почты", u"", ItemStatus::inTransit},
    {u"Продление срока", u"", ItemStatus::inTransit}, // nothing says of what
    {u"Невруч", u"ение", ItemStatus::inTransit},               // the blank between them stays
    {u"", u"", ItemStatus::inTransit},
};
// clang-format on

TEST(ItemStatus, TheFirstRuleThatMatchesTheOperationDecides) {
    // Many rows match more than one rule on purpose, so this tests the order as well as the words.
    // "Неудачная попытка вручения" with "Возврат отправителю" speaks of a return too, yet gives
    // notDelivered because rule 1 comes first. Moving a rule changes the results of such rows.
    for (const auto& c : kOperationCases) {
        EXPECT_EQ(statusOfOperation(c.operation, c.attribute), c.expected)
            << text::toUtf8(c.operation) << " / " << text::toUtf8(c.attribute);
    }
}

// Builds an operation from text, leaving place, index and codes unset. An empty or unreadable date
// gives an operation without one, and no failure is reported, so a slip in a test's date shows up
// only in its result.
Operation operationAt(const char16_t* when, const char16_t* operation, const char16_t* attribute) {
    return {parseDateTime(when), operation, attribute, {}, {}};
}

TEST(ItemStatus, ComesFromTheLatestOperationNotTheLastRow) {
    ItemHistory history;
    // The newest operation stands first, so a reader that simply took the last row would answer
    // awaitingRecipient here.
    history.operations = {operationAt(u"05.12.2026 11:08", u"Вручение", u"Вручение адресату"),
                          operationAt(u"04.12.2026 13:22", u"Обработка", u"Прибыло в место вручения")};
    // Dereferenced without a check, which is sound only because the literal is a valid date in one
    // of the accepted forms.
    const auto now = *parseDateTime(u"06.12.2026");
    EXPECT_EQ(readStatus(history, now), (StatusReading{ItemStatus::delivered, std::nullopt}));
    // No operations is a status of its own and not an item in transit; inTransit needs at least
    // one operation that no other rule claims.
    EXPECT_EQ(readStatus(ItemHistory{}, now), (StatusReading{ItemStatus::noData, std::nullopt}));
    EXPECT_EQ(readStatus(ItemHistory{}, now).words(), u"Нет данных");
}

TEST(ItemStatus, AMovingItemWhoseLatestOperationIsOlderThanStuckDaysHasNotMoved) {
    struct StuckCase {
        const char16_t* operation;
        const char16_t* latest; // the latest operation's date; u"" for none
        const char16_t* now;
        // The limit in days that readStatus is given; the age of the latest operation has to
        // exceed it, not just reach it.
        int stuckDays;
        // Whole days since the latest operation, rounded down, or empty when the item does not
        // count as stuck.
        std::optional<std::int64_t> days;
        std::u16string words;
    };
    // clang-format off
    for (const auto& c : {
        // The four rows from here walk over the edge. Seven days to the second is not yet stuck;
        // one second more is, and shows 7. A second before the eighth day is complete it still
        // shows 7, and at 10:00 on the 9th it shows 8. The comparison is thus made in seconds and
        // only the display in days.
        StuckCase{u"Обработка", u"01.12.2026 10:00", u"08.12.2026 10:00",    7, std::nullopt, u"В пути"},
        StuckCase{u"Обработка", u"01.12.2026 10:00", u"08.12.2026 10:00:01", 7, 7, u"В пути, нет движения 7 дн."},
        StuckCase{u"Обработка", u"01.12.2026 10:00", u"09.12.2026 09:59:59", 7, 7, u"В пути, нет движения 7 дн."},
        StuckCase{u"Обработка", u"01.12.2026 10:00", u"09.12.2026 10:00",    7, 8, u"В пути, нет движения 8 дн."},
        StuckCase{u"Обработка", u"01.12.2026",       u"04.12.2026 00:00:01", 3, 3, u"В пути, нет движения 3 дн."},
        StuckCase{u"Хранение",  u"20.11.2026 12:00", u"10.12.2026 12:00",    7, 20,
                  u"Ждёт получателя, нет движения 20 дн."},
        StuckCase{u"Хранение",  u"28.12.2026 12:00", u"05.01.2027 12:00",    7, 8,
                  u"Ждёт получателя, нет движения 8 дн."},
        // Final or failed items are not stuck, however old.
        StuckCase{u"Вручение",  u"01.01.2026", u"10.12.2026", 7, std::nullopt, u"Вручено"},
        StuckCase{u"Уничтожение", u"01.01.2026", u"10.12.2026", 7, std::nullopt, u"Утрачено"},
        StuckCase{u"Неудачная попытка вручения", u"01.01.2026", u"10.12.2026", 7, std::nullopt, u"Не вручено"},
        StuckCase{u"Возврат",   u"01.01.2026", u"10.12.2026", 7, std::nullopt, u"Возвращается"},
        // No date to count from, or a clock behind the site's.
        StuckCase{u"Обработка", u"",                 u"10.12.2026",          7, std::nullopt, u"В пути"},
        StuckCase{u"Обработка", u"10.12.2026",       u"01.12.2026",          7, std::nullopt, u"В пути"},
    }) {
        // clang-format on
        ItemHistory history;
        // A single operation is the latest whether it has a date or not, so each row tests the
        // stuck rule alone and not the choice of the operation.
        history.operations = {operationAt(c.latest, c.operation, u"")};
        const StatusReading reading = readStatus(history, *parseDateTime(c.now), c.stuckDays);
        // The number and the text are checked apart: the first shows whether the rule fired, the
        // second that the suffix appears only when there is a number to show.
        EXPECT_EQ(reading.daysWithoutMovement, c.days)
            << text::toUtf8(c.latest) << " " << text::toUtf8(c.now);
        EXPECT_EQ(reading.words(), c.words) << text::toUtf8(c.latest) << " " << text::toUtf8(c.now);
    }
}

} // namespace
