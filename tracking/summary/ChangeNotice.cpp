/*
 * Builds the notice by counting the changed statuses once per row of a fixed table, whose order is
 * the order of the line and whose words agree with the count.
 */
#include "summary/ChangeNotice.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace summary {

namespace {

using history::ItemStatus;

struct Words {
    ItemStatus status;
    std::u16string_view one;  // after 1, 21, 31, ...
    std::u16string_view many; // after any other count
};

// A status without a row here would go uncounted and be missing from the notice.
constexpr std::array<Words, 8> kInNoticeOrder{{
    {ItemStatus::delivered, u"вручено", u"вручено"},
    {ItemStatus::awaitingRecipient, u"ждёт получателя", u"ждут получателя"},
    {ItemStatus::notDelivered, u"не вручено", u"не вручено"},
    {ItemStatus::returning, u"возвращается", u"возвращаются"},
    {ItemStatus::returnedToSender, u"возвращено отправителю", u"возвращено отправителю"},
    {ItemStatus::lost, u"утрачено", u"утрачено"},
    {ItemStatus::inTransit, u"в пути", u"в пути"},
    {ItemStatus::noData, u"нет данных", u"нет данных"},
}};

} // namespace

std::u16string changeNotice(const std::vector<ItemStatus>& changedTo) {
    std::u16string line;
    for (const Words& words : kInNoticeOrder) {
        std::size_t count = 0;
        for (const ItemStatus status : changedTo) {
            count += status == words.status ? 1 : 0;
        }
        if (count == 0) {
            continue;
        }
        // The heading is written only with the first non-zero count, so a line without counts
        // stays empty.
        line += line.empty() ? u"Изменения: " : u", ";
        for (const char c : std::to_string(count)) {
            line += static_cast<char16_t>(c);
        }
        line += u' ';
        // 1, 21 and 101 take the first form; 11 and 111 end in 1 too but take the second, as do 2
        // and 5.
        line += count % 10 == 1 && count % 100 != 11 ? words.one : words.many;
    }
    return line;
}

} // namespace summary
