// Why an entry needs its user, row by row, and which delivered entries "Убрать вручённые" keeps.

#include "summary/Attention.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/ItemHistory.h"
#include "summary/DeliveredRemoval.h"
#include "text/TextRules.h"

namespace {

using history::DateTime;
using history::ItemStatus;
using summary::Attention;
using summary::DeliveredRemoval;
using summary::SummaryEntry;

// A fixed now keeps the results the same on any day. Yesterday's operation is 1 day 3 h 55 min old
// and counts as movement; the older one is 14 days 3 h 55 min old, which the rows expect to be
// past the default limit for a stuck item.
const DateTime kNow{2026, 12, 16, 12, 0, 0};
const DateTime kYesterday{2026, 12, 15, 8, 5, 0};
const DateTime kTwoWeeksAgo{2026, 12, 2, 8, 5, 0};

// One row of the table: what the site said last, when it said it, the cash on delivery and the
// failures, with the one reason expected from them. The status is not given in the row but worked
// out from the two texts.
struct AttentionCase {
    const char* name;
    std::u16string operation, attribute;
    DateTime when;
    history::CodState cod;
    int failedInRow; // the last search failed when above 0
    Attention expected;
};

// The amount is the same in all the rows, so only the state's words decide. An empty state still
// leaves an amount, which makes it a payment not yet made.
history::CodState cod(std::u16string state) {
    return history::codStateOf(u"1 500,00 руб.", std::move(state));
}

// clang-format off
const std::vector<AttentionCase> kCases{
    {"a failed delivery", u"Неудачная попытка вручения", u"Временное отсутствие адресата", kYesterday, {}, 0, Attention::notDelivered},
    {"a failed delivery, also stuck and failing", u"Неудачная попытка вручения", u"", kTwoWeeksAgo, {}, 5, Attention::notDelivered},
    {"storage over, in the attribute", u"Хранение", u"Истёк срок хранения", kYesterday, {}, 0, Attention::storageExpired},
    {"storage over, in the operation", u"Истечение срока хранения", u"", kYesterday, {}, 0, Attention::storageExpired},
    {"storage over, weeks ago: storage says more than the days", u"Обработка", u"Срок хранения истёк", kTwoWeeksAgo, {}, 0, Attention::storageExpired},
    {"storage over, and the return started", u"Возврат", u"Истёк срок хранения", kYesterday, {}, 0, Attention::returning},
    {"returning", u"Обработка", u"Прибыло в место возврата", kYesterday, {}, 0, Attention::returning},
    {"no movement for two weeks", u"Обработка", u"Сортировка", kTwoWeeksAgo, {}, 0, Attention::noMovement},
    {"waiting two weeks", u"Обработка", u"Прибыло в место вручения", kTwoWeeksAgo, {}, 0, Attention::noMovement},
    {"moving", u"Обработка", u"Сортировка", kYesterday, {}, 0, Attention::none},
    {"lost", u"Утрата", u"Признано утраченным", kYesterday, {}, 0, Attention::lost},
    {"delivered, cash on delivery waiting", u"Вручение", u"Вручение адресату", kYesterday, cod(u"Ожидает выплаты"), 0, Attention::codNotPaid},
    {"delivered, paid by the addressee only", u"Вручение", u"Вручение адресату", kYesterday, cod(u"Оплачен адресатом"), 0, Attention::codNotPaid},
    {"delivered, an amount without a state", u"Вручение", u"", kTwoWeeksAgo, cod(u""), 0, Attention::codNotPaid},
    {"delivered, paid to the sender", u"Вручение", u"Вручение адресату", kYesterday, cod(u"Выплачен получателю 08.12.2026"), 0, Attention::none},
    {"delivered, paid to the sender, searches failing", u"Вручение", u"", kYesterday, cod(u"Перечислен отправителю"), 3, Attention::failing},
    {"delivered without cash on delivery", u"Вручение", u"Вручение адресату", kTwoWeeksAgo, {}, 0, Attention::none},
    {"returned to the sender, cash on delivery never paid", u"Вручение", u"Вручение отправителю", kYesterday, cod(u"Ожидает выплаты"), 0, Attention::none},
    {"in transit, cash on delivery waiting", u"Обработка", u"Сортировка", kYesterday, cod(u"Ожидает выплаты"), 0, Attention::none},
    {"three failed searches in a row", u"Обработка", u"Сортировка", kYesterday, {}, 3, Attention::failing},
    {"two are not yet", u"Обработка", u"Сортировка", kYesterday, {}, 2, Attention::none},
};
// clang-format on

TEST(Attention, TheFirstReasonThatHoldsNamesTheEntry) {
    // Several rows hold more than one reason and fix which one wins. A failed delivery two weeks
    // old with five failed searches is still notDelivered; storage that ran out two weeks ago is
    // storageExpired and not noMovement; once the return has started, returning wins over the
    // expired storage. A change in the order of the checks shows up in these rows.
    for (const AttentionCase& c : kCases) {
        // The status comes from the history library, as for a real search, so a change in how it
        // reads the site's words can fail these rows too. Three failures in a row are enough for
        // failing and two are not; a count of 0 stands for a last search that succeeded.
        SummaryEntry entry{.identifier = u"RA123456785RU",
                           .status = history::statusOfOperation(c.operation, c.attribute),
                           .latest = history::Operation{c.when, c.operation, c.attribute, u"", u""},
                           .cod = c.cod,
                           .lastSearchFailed = c.failedInRow > 0,
                           .failedSearchesInRow = c.failedInRow};
        // The row's name goes into the message, as the line number is the same for the whole
        // table.
        EXPECT_EQ(summary::attentionOf(entry, kNow, history::kDefaultStuckDays), c.expected) << c.name;
    }
    // Searches that never succeeded, failing again and again.
    const SummaryEntry never{.lastSearchFailed = true, .failedSearchesInRow = 4};
    // With no operation there is no date to count days from and no delivery to pay for, so the
    // failures alone must give the reason.
    EXPECT_EQ(summary::attentionOf(never, kNow, history::kDefaultStuckDays), Attention::failing);
    // A count left from before a success does not count.
    const SummaryEntry recovered{.lastSearchFailed = false, .failedSearchesInRow = 4};
    // Both fields have to agree: the count of 4 would be enough, but the last search did not fail.
    EXPECT_EQ(summary::attentionOf(recovered, kNow, history::kDefaultStuckDays), Attention::none);
}

TEST(Attention, EveryReasonHasItsWords) {
    // The empty text is how a caller gets nothing to print for an entry that needs no attention.
    EXPECT_EQ(summary::attentionWords(Attention::none), u"");
    // The reasons are listed by hand, so one added to the enum has to be added here as well or its
    // words go unchecked.
    for (const Attention reason :
         {Attention::notDelivered, Attention::storageExpired, Attention::returning, Attention::noMovement,
          Attention::lost, Attention::codNotPaid, Attention::failing}) {
        // The cast lets the message show the reason by its number.
        EXPECT_FALSE(summary::attentionWords(reason).empty()) << static_cast<int>(reason);
    }
}

// Only a delivered or a returned item may leave the list. A delivered one is held back while its
// cash on delivery has not reached the sender, since removing it would hide money still owed;
// after a return nothing is owed, so even a waiting state does not keep it.
TEST(DeliveredRemoval, KeepsDeliveredItemsWhoseCashOnDeliveryTheSenderIsStillOwed) {
    struct Case {
        ItemStatus status;
        history::CodState cod;
        DeliveredRemoval expected;
    };
    // "Оплачен адресатом" means that the addressee has paid, not that the sender has been, so it
    // keeps the item. The row with an empty amount shows that a state alone is enough for that. An
    // item not delivered stays whatever its payment says, and so does a lost one.
    for (const Case& c : std::vector<Case>{
             {ItemStatus::delivered, {}, DeliveredRemoval::removed},
             {ItemStatus::delivered, cod(u"Выплачен получателю 08.12.2026"), DeliveredRemoval::removed},
             {ItemStatus::delivered, cod(u"Ожидает выплаты"), DeliveredRemoval::keptForCod},
             {ItemStatus::delivered, cod(u"Оплачен адресатом"), DeliveredRemoval::keptForCod},
             {ItemStatus::delivered, history::codStateOf(u"", u"Не выплачен"), DeliveredRemoval::keptForCod},
             {ItemStatus::returnedToSender, cod(u"Ожидает выплаты"), DeliveredRemoval::removed},
             {ItemStatus::awaitingRecipient, {}, DeliveredRemoval::stays},
             {ItemStatus::notDelivered, cod(u"Ожидает выплаты"), DeliveredRemoval::stays},
             {ItemStatus::lost, {}, DeliveredRemoval::stays},
         }) {
        // The status and the state's words name the failing row, as these cases have no name of
        // their own.
        EXPECT_EQ(summary::deliveredRemovalOf(c.status, c.cod), c.expected)
            << text::toUtf8(history::statusWords(c.status)) << " / " << text::toUtf8(c.cod.state);
    }
}

} // namespace
