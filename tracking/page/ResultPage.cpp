#include "page/ResultPage.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "page/PageTemplates.h"
#include "text/TextRules.h"

namespace {

// Phrases and markup of the site's search answer that the builder recognises.
// Each is searched for in every line, so they are prepared for fast searching once.
constexpr std::array<text::Finder, 4> kStartMarkers = {
    text::Finder(u"ОШИБКА"),
    text::Finder(u"ВНИМАНИЕ!"),
    text::Finder(u"К сожалению, информация о почтовом отправлении с номером"),
    text::Finder(u"РЕЗУЛЬТАТЫ ПОИСКА"),
};
constexpr text::Finder kStopMarker(u"Информация предоставлена");
constexpr text::Finder kCashOnDelivery(u"наложенного платежа");
constexpr text::Finder kImageLink(u"/images");
constexpr text::Finder kTariffLink(u":ShowRatesInfo");
constexpr text::Finder kTableAnchor(u"Пояснения к таблице:");
constexpr std::u16string_view kAbsolutePrefix = uR"(http:\\)";
constexpr std::u16string_view kTlsScheme = u"https://";
constexpr std::u16string_view kTlsAbsolutePrefix = uR"(https:\\)";

bool holdsStartMarker(std::u16string_view line) {
    for (const auto& marker : kStartMarkers) {
        if (marker.isIn(line)) {
            return true;
        }
    }
    return false;
}

// Appends line to items with its first site-relative image link made absolute.
void appendWithAbsoluteImageLink(LineList& items, std::u16string_view line, std::u16string_view host) {
    const auto at = kImageLink.in(line);
    if (at == std::u16string_view::npos) {
        items.append(line);
        return;
    }
    // An https site (host "https://name") keeps its images on https too.
    std::u16string_view prefix = kAbsolutePrefix;
    if (host.starts_with(kTlsScheme)) {
        prefix = kTlsAbsolutePrefix;
        host.remove_prefix(kTlsScheme.size());
    }
    std::u16string rewritten;
    rewritten.reserve(line.size() + prefix.size() + host.size());
    rewritten.append(line.substr(0, at)).append(prefix).append(host).append(line.substr(at));
    items.append(rewritten);
}

// Appends to rows the row text for the item's first tariff link, if it has one: one cell per
// comma-separated argument of the call, with the quotes removed and the blanks kept.
void gatherTariffRow(std::u16string_view item, LineList& rows) {
    const auto at = kTariffLink.in(item);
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
    rows.append(row);
}

// The page as it is being built: the head, then the answer's result block with its links already made
// absolute, and what the page needs to know of the block. Collected straight into the page's items so
// that a long block is held once, and compactly.
struct PageDraft {
    LineList items;
    LineList tariffRows;
    std::optional<std::size_t> firstExplanation; // index into items
    bool cashOnDelivery = false;
};

// Collects the result block after the head: from the first line with a start marker up to and
// including the first later line with the stop marker. Every line scanned, collected or not, may raise
// the cash-on-delivery flag; the stop line does not. Each collected line is rewritten and searched for
// its tariff link and the explanation line while it is at hand, so the answer is walked once.
template <class ForEachAnswerLine>
PageDraft collectResultBlock(ForEachAnswerLine forEachAnswerLine, std::u16string_view host) {
    PageDraft draft;
    draft.items.append(page::headTemplate());
    bool collecting = false;
    forEachAnswerLine([&](std::u16string_view line) {
        if (!collecting && holdsStartMarker(line)) {
            collecting = true;
        }
        const bool stops = collecting && kStopMarker.isIn(line);
        if (!stops && !draft.cashOnDelivery && kCashOnDelivery.isIn(line)) {
            draft.cashOnDelivery = true;
        }
        if (collecting) {
            appendWithAbsoluteImageLink(draft.items, line, host);
            const std::u16string_view item = draft.items[draft.items.size() - 1];
            gatherTariffRow(item, draft.tariffRows);
            if (!draft.firstExplanation && kTableAnchor.isIn(item)) {
                draft.firstExplanation = draft.items.size() - 1;
            }
        }
        return !stops;
    });
    return draft;
}

// The tariff table (when there are rows) goes right after the first explanation line or, without one,
// right after the head; then the footer. The head and the footer hold neither an image nor a tariff
// link, so only the block's lines needed rewriting.
LineList assemblePage(PageDraft& draft) {
    if (!draft.tariffRows.empty()) {
        LineList table;
        table.append(page::tableHeader());
        for (const auto row : draft.tariffRows) {
            table.append(page::rowOpening());
            table.append(row);
            table.append(page::rowClosing());
        }
        table.append(page::tableClosing());
        draft.tariffRows.clear();
        const std::size_t at = draft.firstExplanation ? *draft.firstExplanation + 1 : 1;
        draft.items.insert(at, table);
    }
    draft.items.append(page::footerTemplate());
    return std::move(draft.items);
}

std::optional<std::size_t> firstItemHolding(const LineList& page, const text::Finder& fragment) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (fragment.isIn(page[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// Every line break of the details becomes CR LF and a non-empty text ends with one.
std::u16string normalisedDetails(std::u16string_view details) {
    return LineList(details).text();
}

template <class ForEachAnswerLine>
PageResult buildPage(ForEachAnswerLine forEachAnswerLine, const std::u16string& host,
                     CodDetailsSource& client) {
    auto draft = collectResultBlock(forEachAnswerLine, host);
    const bool cashOnDelivery = draft.cashOnDelivery;
    PageResult result;
    result.page = assemblePage(draft);

    if (cashOnDelivery) {
        // When the phrase was only in a line before the result block, no item holds it: the details
        // then go right after the head and nothing is replaced.
        const auto mention = firstItemHolding(result.page, kCashOnDelivery);
        auto details = client.GetCodDetails();
        if (!details.ok) {
            return PageResult{false, {}, std::move(details.text)};
        }
        auto normalised = normalisedDetails(details.text);
        if (mention) {
            result.page.replace(*mention, normalised);
        } else {
            result.page.insert(1, normalised);
        }
    }
    result.ok = true;
    return result;
}

} // namespace

PageResult BuildResultPage(const LineList& answer, const std::u16string& host, CodDetailsSource& client) {
    return buildPage(
        [&answer](auto onLine) {
            for (const auto line : answer) {
                if (!onLine(line)) {
                    return;
                }
            }
        },
        host, client);
}

PageResult BuildResultPage(std::u16string_view answer, const std::u16string& host, CodDetailsSource& client) {
    return buildPage([answer](auto onLine) { forEachLine(answer, onLine); }, host, client);
}

std::u16string_view ResultBlockOf(std::u16string_view answer) {
    // Lines are pieces of the answer, so where they stand in it is where they start.
    std::size_t start = answer.size();
    std::size_t end = answer.size();
    forEachLine(answer, [&](std::u16string_view line) {
        const auto at = static_cast<std::size_t>(line.data() - answer.data());
        if (start == answer.size() && holdsStartMarker(line)) {
            start = at;
        }
        if (start != answer.size() && kStopMarker.isIn(line)) {
            end = at + line.size();
            return false;
        }
        return true;
    });
    return answer.substr(start, end - start);
}
