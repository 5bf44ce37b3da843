// Feeds the page builder arbitrary answers and details and checks the page's shape.
// Input: one flag byte (bit 0: the details request succeeds), then the answer's UTF-8 text, a NUL byte
// and the details' UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/CountingDetails.h"
#include "page/PageTemplates.h"
#include "page/ResultPage.h"
#include "text/LineList.h"
#include "text/TextRules.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool holds(std::u16string_view line, std::u16string_view fragment) {
    return line.find(fragment) != std::u16string_view::npos;
}

// What the page must look like, worked out straight from the answer lines.
struct Expectation {
    std::size_t collected = 0;
    std::size_t rows = 0;
    std::size_t tableAt = 1;
    bool cashOnDelivery = false;
};

Expectation expect(const LineList& answer) {
    Expectation e;
    std::size_t first = answer.size();
    for (std::size_t i = 0; i < answer.size() && first == answer.size(); ++i) {
        const auto& line = answer[i];
        if (holds(line, u"ОШИБКА") || holds(line, u"ВНИМАНИЕ!") ||
            holds(line, u"К сожалению, информация о почтовом отправлении с номером") ||
            holds(line, u"РЕЗУЛЬТАТЫ ПОИСКА")) {
            first = i;
        }
    }
    std::size_t end = answer.size(); // one past the last scanned line
    bool stopped = false;
    for (std::size_t i = first; i < answer.size() && !stopped; ++i) {
        if (holds(answer[i], u"Информация предоставлена")) {
            end = i + 1;
            stopped = true;
        }
    }
    bool anchorSeen = false;
    for (std::size_t i = first; i < end; ++i) {
        e.rows += holds(answer[i], u":ShowRatesInfo") ? 1 : 0;
        if (!anchorSeen && holds(answer[i], u"Пояснения к таблице:")) {
            anchorSeen = true;
            e.tableAt = (i - first) + 2; // the head, then the collected lines up to this one
        }
    }
    e.collected = end - first;
    // Every scanned line may raise the flag, except the stop line.
    const std::size_t flagEnd = stopped ? end - 1 : answer.size();
    for (std::size_t i = 0; i < flagEnd; ++i) {
        e.cashOnDelivery = e.cashOnDelivery || holds(answer[i], u"наложенного платежа");
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool detailsOk = (data[0] & 1) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto split = rest.find('\0');
    const auto answerText = text::fromUtf8(rest.substr(0, split));
    const auto detailsText =
        split == std::string_view::npos ? std::u16string() : text::fromUtf8(rest.substr(split + 1));

    const LineList answer(answerText);
    CountingDetails details({detailsOk, detailsText});
    // A host of plain letters can neither make nor break any of the fragments the builder looks for.
    const auto result = BuildResultPage(answer, u"tracking.test", details);
    const auto e = expect(answer);

    check(details.calls == (e.cashOnDelivery ? 1 : 0));
    if (e.cashOnDelivery && !detailsOk) {
        check(!result.ok && result.page.empty() && result.errorText == detailsText);
        return 0;
    }
    check(result.ok);
    const auto& page = result.page;
    check(page.size() >= 2);
    check(page[0] == page::headTemplate());
    check(page[page.size() - 1] == page::footerTemplate());

    const std::size_t table = e.rows > 0 ? 3 * e.rows + 2 : 0;
    const std::size_t base = 2 + e.collected + table;
    // The details either replace an item or, without one that mentions cash on delivery, go after the head.
    const bool detailsAdded = page.size() == base + 1;
    check(page.size() == base || (detailsAdded && e.cashOnDelivery));

    if (e.rows > 0) {
        const std::size_t t = e.tableAt + (detailsAdded ? 1 : 0);
        check(page[t] == page::tableHeader());
        for (std::size_t r = 0; r < e.rows; ++r) {
            check(page[t + 1 + 3 * r] == page::rowOpening());
            check(page[t + 3 + 3 * r] == page::rowClosing());
        }
        check(page[t + 3 * e.rows + 1] == page::tableClosing());
    }
    (void)page.text();
    return 0;
}
