// Feeds the history reader arbitrary answers and checks what it promises of any answer.
// Input: one flag byte (bit 0: the rest is UTF-16LE, else UTF-8; bit 1: the text follows the header row
// of a history table, so that rows are found without guessing the header's words), then the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "history/CodAmount.h"
#include "history/CodPayment.h"
#include "history/ItemHistory.h"
#include "history/ItemStatus.h"
#include "text/TextRules.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::u16string text;
    if ((data[0] & 2) != 0) {
        text = u"<table><tr class=row_HEADER_dark><th>Дата</th><th>Операция</th><th>Индекс и название "
               u"места</th>";
    }
    if ((data[0] & 1) != 0) {
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
        }
    } else {
        text += text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }

    const history::ItemHistory history = history::readHistory(text);
    check(history.operations.size() <= history::kMaxOperations);
    check(!history.truncated || history.operations.size() == history::kMaxOperations);
    const auto latest = history.latestIndex();
    check(latest.has_value() == !history.operations.empty());
    if (latest) {
        check(*latest < history.operations.size());
        // No operation has a later date than the latest.
        const auto& when = history.operations[*latest].when;
        for (const auto& operation : history.operations) {
            check(!operation.when || (when && *operation.when <= *when));
        }
    }
    const auto now = history::DateTime{2030, 1, 1, 0, 0, 0};
    const auto reading = history::readStatus(history, now);
    check((reading.status == history::ItemStatus::noData) == history.operations.empty());
    const history::CodState cod = history::readCodDetails(text);
    check(cod.kopecks == history::readKopecks(cod.amount));
    // Any text as an amount: a number in bounds, which its own words read back to.
    if (const auto kopecks = history::readKopecks(text)) {
        check(*kopecks >= 0 && *kopecks <= history::kMaxKopecks);
        check(history::readKopecks(history::moneyWords(*kopecks)) == kopecks);
    }
    (void)history::codPaymentOf(cod);
    return 0;
}
