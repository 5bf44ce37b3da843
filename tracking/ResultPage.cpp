#include "ResultPage.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "PageTemplates.h"
#include "TextRules.h"

namespace {

// Phrases and markup of the site's search answer that the builder recognises.
constexpr std::array<std::u16string_view, 4> kStartMarkers = {
    u"ОШИБКА",
    u"ВНИМАНИЕ!",
    u"К сожалению, информация о почтовом отправлении с номером",
    u"РЕЗУЛЬТАТЫ ПОИСКА",
};
constexpr std::u16string_view kStopMarker = u"Информация предоставлена";
constexpr std::u16string_view kCashOnDelivery = u"наложенного платежа";
constexpr std::u16string_view kImageLink = u"/images";
constexpr std::u16string_view kTariffLink = u":ShowRatesInfo";
constexpr std::u16string_view kTableAnchor = u"Пояснения к таблице:";
constexpr std::u16string_view kAbsolutePrefix = uR"(http:\\)";

// The page is assembled in a plain vector so the table can be spliced in one pass; it becomes a
// LineList only when complete.
using Items = std::vector<std::u16string>;

bool holdsStartMarker(std::u16string_view line) {
    for (const auto marker : kStartMarkers) {
        if (text::contains(line, marker)) {
            return true;
        }
    }
    return false;
}

struct ScanOutcome {
    bool cashOnDelivery = false;
};

// Appends the answer's result block to page: from the first line with a start marker up to and
// including the first later line with the stop marker. Every line scanned, collected or not, may raise
// the cash-on-delivery flag; the stop line does not.
ScanOutcome collectResultBlock(const LineList& answer, Items& page) {
    ScanOutcome outcome;
    bool collecting = false;
    for (const auto& line : answer.items()) {
        if (!collecting && holdsStartMarker(line)) {
            collecting = true;
        }
        if (collecting) {
            page.push_back(line);
            if (text::contains(line, kStopMarker)) {
                break;
            }
        }
        if (!outcome.cashOnDelivery && text::contains(line, kCashOnDelivery)) {
            outcome.cashOnDelivery = true;
        }
    }
    return outcome;
}

// Makes the item's first site-relative image link absolute.
void rewriteImageLink(std::u16string& item, std::u16string_view host) {
    const auto at = item.find(kImageLink);
    if (at == std::u16string::npos) {
        return;
    }
    std::u16string rewritten;
    rewritten.reserve(item.size() + kAbsolutePrefix.size() + host.size());
    rewritten.append(item, 0, at).append(kAbsolutePrefix).append(host).append(item, at);
    item = std::move(rewritten);
}

// The row text for the item's first tariff link, if it has one: one cell per comma-separated argument
// of the call, with the quotes removed and the blanks kept.
bool tariffRow(std::u16string_view item, std::u16string& row) {
    const auto at = item.find(kTariffLink);
    if (at == std::u16string_view::npos) {
        return false;
    }
    // The arguments start behind the fragment and the call's opening parenthesis.
    const auto argumentsStart = at + kTariffLink.size() + 1;
    std::u16string_view arguments = argumentsStart < item.size() ? item.substr(argumentsStart) : u"";
    const auto close = arguments.find(u')');
    arguments = close == std::u16string_view::npos ? std::u16string_view{} : arguments.substr(0, close);

    std::u16string field;
    row.clear();
    for (const char16_t c : arguments) {
        if (c == u'"' || c == u'\'') {
            continue;
        }
        if (c == u',') {
            page::appendTariffCell(row, field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    page::appendTariffCell(row, field);
    return true;
}

// Rewrites the image links of every item and gathers one tariff row per item with a tariff link.
std::vector<std::u16string> rewriteAndGatherRows(Items& page, std::u16string_view host) {
    std::vector<std::u16string> rows;
    std::u16string row;
    for (auto& item : page) {
        rewriteImageLink(item, host);
        if (tariffRow(item, row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::size_t firstItemHolding(const Items& page, std::u16string_view fragment, std::size_t notFound) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (text::contains(page[i], fragment)) {
            return i;
        }
    }
    return notFound;
}

// Puts the tariff table right after the first explanation line, or right after the head without one.
void insertTariffTable(Items& page, std::vector<std::u16string>& rows) {
    const auto anchor = firstItemHolding(page, kTableAnchor, page.size());
    const std::size_t at = anchor == page.size() ? 1 : anchor + 1;

    Items result;
    result.reserve(page.size() + 3 * rows.size() + 2);
    const auto split = page.begin() + static_cast<std::ptrdiff_t>(at);
    result.insert(result.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(split));
    result.emplace_back(page::tableHeader());
    for (auto& row : rows) {
        result.emplace_back(page::rowOpening());
        result.push_back(std::move(row));
        result.emplace_back(page::rowClosing());
    }
    result.emplace_back(page::tableClosing());
    result.insert(result.end(), std::make_move_iterator(split), std::make_move_iterator(page.end()));
    page = std::move(result);
}

// Every line break of the details becomes CR LF and a non-empty text ends with one.
std::u16string normalisedDetails(std::u16string_view details) {
    return LineList(details).text();
}

} // namespace

PageResult BuildResultPage(const LineList& answer, const std::u16string& host, CodDetailsSource& client) {
    Items page;
    page.reserve(answer.size() + 2);
    page.emplace_back(page::headTemplate());
    const auto scan = collectResultBlock(answer, page);
    page.emplace_back(page::footerTemplate());

    auto rows = rewriteAndGatherRows(page, host);
    if (!rows.empty()) {
        insertTariffTable(page, rows);
    }

    if (scan.cashOnDelivery) {
        // When the phrase was only in a line before the result block, no item holds it: the details
        // then go right after the head and nothing is replaced.
        const auto mention = firstItemHolding(page, kCashOnDelivery, page.size());
        auto details = client.GetCodDetails();
        if (!details.ok) {
            return PageResult{false, {}, std::move(details.text)};
        }
        auto normalised = normalisedDetails(details.text);
        if (mention == page.size()) {
            page.insert(page.begin() + 1, std::move(normalised));
        } else {
            page[mention] = std::move(normalised);
        }
    }

    PageResult result;
    result.ok = true;
    for (auto& item : page) {
        result.page.append(std::move(item));
    }
    return result;
}
