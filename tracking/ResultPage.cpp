#include "ResultPage.h"

#include <array>
#include <cstddef>
#include <optional>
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
constexpr std::u16string_view kTlsScheme = u"https://";
constexpr std::u16string_view kTlsAbsolutePrefix = uR"(https:\\)";

bool holdsStartMarker(std::u16string_view line) {
    for (const auto marker : kStartMarkers) {
        if (text::contains(line, marker)) {
            return true;
        }
    }
    return false;
}

// Makes the item's first site-relative image link absolute.
void rewriteImageLink(std::u16string& item, std::u16string_view host) {
    const auto at = item.find(kImageLink);
    if (at == std::u16string::npos) {
        return;
    }
    // An https site (host "https://name") keeps its images on https too.
    std::u16string_view prefix = kAbsolutePrefix;
    if (host.starts_with(kTlsScheme)) {
        prefix = kTlsAbsolutePrefix;
        host.remove_prefix(kTlsScheme.size());
    }
    std::u16string rewritten;
    rewritten.reserve(item.size() + prefix.size() + host.size());
    rewritten.append(item, 0, at).append(prefix).append(host).append(item, at);
    item = std::move(rewritten);
}

// Appends to rows the row text for the item's first tariff link, if it has one: one cell per
// comma-separated argument of the call, with the quotes removed and the blanks kept.
void gatherTariffRow(std::u16string_view item, std::vector<std::u16string>& rows) {
    const auto at = item.find(kTariffLink);
    if (at == std::u16string_view::npos) {
        return;
    }
    // The arguments start behind the fragment and the call's opening parenthesis.
    const auto argumentsStart = at + kTariffLink.size() + 1;
    std::u16string_view arguments = argumentsStart < item.size() ? item.substr(argumentsStart) : u"";
    const auto close = arguments.find(u')');
    arguments = close == std::u16string_view::npos ? std::u16string_view{} : arguments.substr(0, close);

    std::u16string row;
    std::u16string field;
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
    rows.push_back(std::move(row));
}

// The answer's result block, its links already made absolute, and what the page needs to know of it.
struct ResultBlock {
    std::vector<std::u16string> lines;
    std::vector<std::u16string> tariffRows;
    std::optional<std::size_t> firstExplanation; // index into lines
    bool cashOnDelivery = false;
};

// Collects the result block: from the first line with a start marker up to and including the first
// later line with the stop marker. Every line scanned, collected or not, may raise the cash-on-delivery
// flag; the stop line does not. Each collected line is rewritten and searched for its tariff link and
// the explanation line while it is at hand, so the answer is walked once.
ResultBlock collectResultBlock(const LineList& answer, std::u16string_view host) {
    ResultBlock block;
    block.lines.reserve(answer.size());
    bool collecting = false;
    for (const auto& line : answer.items()) {
        if (!collecting && holdsStartMarker(line)) {
            collecting = true;
        }
        const bool stops = collecting && text::contains(line, kStopMarker);
        if (!stops && !block.cashOnDelivery && text::contains(line, kCashOnDelivery)) {
            block.cashOnDelivery = true;
        }
        if (collecting) {
            auto& item = block.lines.emplace_back(line);
            rewriteImageLink(item, host);
            gatherTariffRow(item, block.tariffRows);
            if (!block.firstExplanation && text::contains(item, kTableAnchor)) {
                block.firstExplanation = block.lines.size() - 1;
            }
        }
        if (stops) {
            break;
        }
    }
    return block;
}

void appendTariffTable(LineList& page, std::vector<std::u16string>& rows) {
    page.append(std::u16string(page::tableHeader()));
    for (auto& row : rows) {
        page.append(std::u16string(page::rowOpening()));
        page.append(std::move(row));
        page.append(std::u16string(page::rowClosing()));
    }
    page.append(std::u16string(page::tableClosing()));
}

// The head, the result block, and the tariff table (when there are rows) right after the first
// explanation line or, without one, right after the head; then the footer. The head and the footer
// hold neither an image nor a tariff link, so only the block's lines needed rewriting.
LineList assemblePage(ResultBlock& block) {
    LineList page;
    page.append(std::u16string(page::headTemplate()));
    const std::size_t beforeTable = block.firstExplanation ? *block.firstExplanation + 1 : 0;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        if (i == beforeTable && !block.tariffRows.empty()) {
            appendTariffTable(page, block.tariffRows);
        }
        page.append(std::move(block.lines[i]));
    }
    if (beforeTable == block.lines.size() && !block.tariffRows.empty()) {
        appendTariffTable(page, block.tariffRows);
    }
    page.append(std::u16string(page::footerTemplate()));
    return page;
}

std::optional<std::size_t> firstItemHolding(const LineList& page, std::u16string_view fragment) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (text::contains(page[i], fragment)) {
            return i;
        }
    }
    return std::nullopt;
}

// Every line break of the details becomes CR LF and a non-empty text ends with one.
std::u16string normalisedDetails(std::u16string_view details) {
    return LineList(details).text();
}

} // namespace

PageResult BuildResultPage(const LineList& answer, const std::u16string& host, CodDetailsSource& client) {
    auto block = collectResultBlock(answer, host);
    PageResult result;
    result.page = assemblePage(block);

    if (block.cashOnDelivery) {
        // When the phrase was only in a line before the result block, no item holds it: the details
        // then go right after the head and nothing is replaced.
        const auto mention = firstItemHolding(result.page, kCashOnDelivery);
        auto details = client.GetCodDetails();
        if (!details.ok) {
            return PageResult{false, {}, std::move(details.text)};
        }
        auto normalised = normalisedDetails(details.text);
        if (mention) {
            result.page.replace(*mention, std::move(normalised));
        } else {
            result.page.insert(1, std::move(normalised));
        }
    }
    result.ok = true;
    return result;
}
