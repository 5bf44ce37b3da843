/*
 * Checks the line that sums up a list's changes: equal statuses are counted together, put in a
 * fixed order whatever the input's, and worded to fit the number.
 */
#include "summary/ChangeNotice.h"

#include <gtest/gtest.h>

#include "text/TextRules.h"

namespace {

using history::ItemStatus;

struct Case {
    std::vector<ItemStatus> changedTo;
    std::u16string line;
};

TEST(ChangeNotice, CountsEachNewStatusInTheOrderAUserActsOnThem) {
    // No changes give an empty line. The verb follows Russian agreement, not plain size: 21 ends
    // in one and takes the singular, while 11 takes the plural.
    const std::vector<Case> cases{
        {{}, u""},
        {{ItemStatus::notDelivered, ItemStatus::delivered, ItemStatus::awaitingRecipient,
          ItemStatus::delivered},
         u"Изменения: 2 вручено, 1 ждёт получателя, 1 не вручено"},
        // The verbs agree with the count.
        {std::vector<ItemStatus>(2, ItemStatus::awaitingRecipient), u"Изменения: 2 ждут получателя"},
        {std::vector<ItemStatus>(21, ItemStatus::returning), u"Изменения: 21 возвращается"},
        {std::vector<ItemStatus>(11, ItemStatus::returning), u"Изменения: 11 возвращаются"},
        {{ItemStatus::noData, ItemStatus::inTransit, ItemStatus::lost, ItemStatus::returnedToSender},
         u"Изменения: 1 возвращено отправителю, 1 утрачено, 1 в пути, 1 нет данных"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary::changeNotice(c.changedTo), c.line) << text::toUtf8(c.line);
}

} // namespace
