#include "summary/SummaryPage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "history/CodAmount.h"
#include "history/CodPayment.h"
#include "summary/Attention.h"

namespace summary {
namespace {

using history::ItemStatus;

// The groups' order: what needs the user's attention first, then what is still on its way, then what
// has ended.
constexpr std::array<ItemStatus, 8> kGroupOrder{ItemStatus::notDelivered,     ItemStatus::awaitingRecipient,
                                                ItemStatus::returning,        ItemStatus::inTransit,
                                                ItemStatus::noData,           ItemStatus::delivered,
                                                ItemStatus::returnedToSender, ItemStatus::lost};

// A status read from a file may be one this program does not know; it shows as no data.
std::size_t groupOf(ItemStatus status) {
    for (std::size_t group = 0; group < kGroupOrder.size(); ++group) {
        if (kGroupOrder[group] == status) {
            return group;
        }
    }
    return groupOf(ItemStatus::noData);
}

// Landscape: nine columns of texts wrap less. table-layout fixed and the widths of the column group keep
// the columns the same on every page, and the header row repeats on each (thead).
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="color-scheme" content="light">
<style>
@page { size: A4 landscape; margin: 10mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 9pt; color: #000; background: #fff; margin: 12px; }
h1 { font-size: 14pt; margin: 0 0 4pt; }
p { margin: 0 0 8pt; }
table { border-collapse: collapse; }
th, td { border: 0.5pt solid #888; padding: 2pt 4pt; text-align: left; vertical-align: top; }
table.counts { margin-bottom: 10pt; }
table.counts td { text-align: right; }
table.items { width: 100%; table-layout: fixed; }
table.items { font-size: 8.5pt; }
table.items td, table.items th { overflow-wrap: anywhere; }
thead { display: table-header-group; }
thead th { background: #e4e4e4; }
tr { break-inside: avoid; page-break-inside: avoid; }
tr.group th { background: #f2f2f2; font-size: 10pt; border-top: 1.5pt solid #000; }
tr.group { break-after: avoid; page-break-after: avoid; }
td.id, td.number { font-variant-numeric: tabular-nums; white-space: nowrap; }
.new { font-weight: bold; }
.failed { color: #a00000; }
div.part { content-visibility: auto; contain-intrinsic-size: auto 2400px; }
div.part + div.part thead { display: none; }
@media print {
  body { margin: 0; }
  div.part { content-visibility: visible; }
  div.part + div.part thead { display: table-header-group; }
  th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
</style>
)";

// The rows go in tables of at most kRowsPerPart, each in a part that the view lays out only when it comes
// into sight: ten thousand rows in one table take the view seconds to lay out before it shows anything.
// The parts' tables share the column widths; on screen only the first shows the header, and in print
// each repeats it on every page.
constexpr std::size_t kRowsPerPart = 100;
constexpr std::string_view kPartHead = "<div class=\"part\">";
constexpr std::string_view kPartEnd = "</tbody>\n</table></div>\n";

constexpr std::string_view kItemsTable = "<table class=\"items\">\n<colgroup>";
// The number and the identifier take the room their longest text needs, whatever the page's width (an
// identifier cut or wrapped is no use to act on); the other seven columns share the rest and wrap.
constexpr std::string_view kItemsHead =
    R"(<col class="text"><col class="text"><col class="text"><col class="text"><col class="text"><col class="text"><col class="text"></colgroup>
<thead><tr><th>№</th><th>Идентификатор</th><th>Заметка</th><th>Статус</th><th>Последняя операция</th><th>Дата</th><th>Место</th><th>Наложенный платёж</th><th>Последний поиск</th></tr></thead>
<tbody>
)";

// An upper bound of a text's width in em of the page's fonts: digits are tabular, a blank is narrow, and
// no letter is wider than an em (DejaVu Sans's "W" is the widest).
double widthInEm(std::u16string_view text) {
    double em = 0;
    for (const char16_t c : text) {
        em += (c >= u'0' && c <= u'9') ? 0.64 : c == u' ' ? 0.32 : 1.0;
    }
    return em;
}

// A column's width that holds a text of the given width in em: the cell's padding (4pt a side) and
// border, and room for rounding.
void appendColumn(std::string& out, double em) {
    std::array<char, 24> digits{};
    const auto end =
        std::to_chars(digits.data(), digits.data() + digits.size(), em, std::chars_format::fixed, 2).ptr;
    out += "<col style=\"width:calc(";
    out.append(digits.data(), end);
    out += "em + 10pt)\">";
}

void appendNumber(std::string& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// Writes c, of U+0800 or above, in UTF-8 at to; returns the end.
char* putWide(char* to, char32_t c) {
    if (c < 0x10000) {
        *to++ = static_cast<char>(0xE0 | c >> 12);
    } else {
        *to++ = static_cast<char>(0xF0 | c >> 18);
        *to++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    }
    *to++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
    return to;
}

// What an ASCII character becomes in the page: markup characters references, control characters, which
// a page cannot hold, blanks; empty for those that stay as they are.
constexpr std::array<std::string_view, 128> kAsciiReplacements = [] {
    std::array<std::string_view, 128> replacements{};
    for (std::size_t c = 0; c < 0x20; ++c) {
        replacements[c] = " ";
    }
    replacements[0x7F] = " ";
    replacements['&'] = "&amp;";
    replacements['<'] = "&lt;";
    replacements['>'] = "&gt;";
    replacements['"'] = "&quot;";
    replacements['\''] = "&#39;";
    return replacements;
}();

// Appends text as HTML character data in UTF-8, a lone surrogate as U+FFFD as text::toUtf8 makes it.
// Encoded here, into room made beforehand, rather than through text::toUtf8 and a character at a time:
// the converter, its temporary string and the appends took most of the page's time.
void appendEscaped(std::string& out, std::u16string_view value) {
    const std::size_t start = out.size();
    // No unit takes more than "&quot;"; a surrogate pair takes 4 bytes for 2 units.
    out.resize(start + value.size() * 6);
    char* to = out.data() + start;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char32_t c = value[i];
        if (c < 0x80) {
            const std::string_view replacement = kAsciiReplacements[c];
            if (replacement.empty()) {
                *to++ = static_cast<char>(c);
            } else {
                to = std::copy(replacement.begin(), replacement.end(), to);
            }
        } else if (c < 0x800) { // Cyrillic among others
            *to++ = static_cast<char>(0xC0 | c >> 6);
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) {
                const bool pair =
                    c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF;
                c = pair ? 0x10000 + ((c - 0xD800) << 10) + (value[++i] - 0xDC00) : 0xFFFD;
            }
            to = putWide(to, c);
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

// Two texts with between them where both are there; the operation with its attribute (", "), the index
// with the place (" "), the amount with its state (", "), on the page as in the spreadsheet.
void appendJoined(std::string& out, std::u16string_view first, std::u16string_view second,
                  std::string_view between) {
    appendEscaped(out, first);
    if (!first.empty() && !second.empty()) {
        out += between;
    }
    appendEscaped(out, second);
}

// The same for the spreadsheet's cells.
std::u16string joined(std::u16string_view first, std::u16string_view second, std::u16string_view between) {
    std::u16string out(first);
    if (!first.empty() && !second.empty()) {
        out.append(between);
    }
    out.append(second);
    return out;
}

// "dd.MM.yyyy HH:mm", as operations' dates are shown.
void appendDateTime(std::string& out, const history::DateTime& when) {
    appendEscaped(out, operationDateText(when));
}

class PageWriter {
public:
    PageWriter(const history::DateTime& now, int stuckDays, const LocalTime& localTime)
        : now_(now), stuckDays_(stuckDays), localTime_(localTime) {}

    // reason: why the entry needs its user, in the attention group where its status does not say it.
    void row(std::string& out, const SummaryEntry& entry, std::size_t number,
             std::u16string_view reason = {}) const {
        out += "<tr><td class=\"number\">";
        appendNumber(out, static_cast<std::int64_t>(number));
        out += "</td><td class=\"id\">";
        appendEscaped(out, entry.identifier);
        out += "</td><td>";
        appendEscaped(out, entry.note);
        out += "</td><td>";
        appendEscaped(out, readEntryStatus(entry, now_, stuckDays_).words());
        if (entry.isNew) {
            out += "<br><span class=\"new\">новое</span>";
        }
        if (!reason.empty()) {
            out += "<br><b>";
            appendEscaped(out, reason);
            out += "</b>";
        }
        out += "</td><td>";
        if (const auto& latest = entry.latest) {
            appendJoined(out, latest->operation, latest->attribute, ", ");
            out += "</td><td>";
            if (latest->when) {
                appendDateTime(out, *latest->when);
            }
            out += "</td><td>";
            appendJoined(out, latest->index, latest->place, " ");
        } else {
            out += "</td><td></td><td>";
        }
        out += "</td><td>";
        appendJoined(out, entry.cod.amount, entry.cod.state, ", ");
        out += "</td>";
        lastSearch(out, entry);
        out += "</tr>\n";
    }

private:
    void lastSearch(std::string& out, const SummaryEntry& entry) const {
        out += "<td>";
        if (!entry.lastSearchAt) {
            out += "—";
        } else {
            appendDateTime(out, localTime_ ? localTime_(*entry.lastSearchAt)
                                           : history::DateTime::fromWallSeconds(*entry.lastSearchAt));
            if (entry.lastSearchFailed) {
                out += "<br><span class=\"failed\">не удался";
                if (!entry.failureReason.empty()) {
                    out += ": ";
                    appendEscaped(out, entry.failureReason);
                }
                out += "</span>";
            }
        }
        out += "</td>";
    }

    history::DateTime now_;
    int stuckDays_;
    const LocalTime& localTime_;
};

// Whether the status's words already say why the entry needs its user (Не вручено, Возвращается,
// Утрачено, "нет движения N дн."), so that its row need not say it twice.
bool statusSays(Attention reason) {
    return reason == Attention::notDelivered || reason == Attention::returning || reason == Attention::lost ||
           reason == Attention::noMovement;
}

// The cash on delivery of the whole list by its state: how many items, and the sum of the amounts read.
// Only where the list has any; amounts that could not be read are counted apart, as they are not in the
// sums.
void appendCodTotals(std::string& out, const std::vector<SummaryEntry>& entries) {
    constexpr std::array<history::CodPayment, 3> kStates{history::CodPayment::waiting,
                                                         history::CodPayment::paidByAddressee,
                                                         history::CodPayment::paidToSender};
    std::array<std::int64_t, kStates.size()> items{}, kopecks{};
    std::int64_t unread = 0;
    for (const SummaryEntry& entry : entries) {
        const auto state = std::find(kStates.begin(), kStates.end(), history::codPaymentOf(entry.cod));
        if (state == kStates.end()) {
            continue;
        }
        const auto at = static_cast<std::size_t>(state - kStates.begin());
        ++items[at];
        if (!entry.cod.kopecks) {
            ++unread;
        } else if (*entry.cod.kopecks > std::numeric_limits<std::int64_t>::max() - kopecks[at]) {
            kopecks[at] = std::numeric_limits<std::int64_t>::max(); // past any real list
        } else {
            kopecks[at] += *entry.cod.kopecks;
        }
    }
    if (items[0] + items[1] + items[2] == 0) {
        return;
    }
    out += "<table class=\"counts\">\n<tr><th>Наложенный платёж</th>";
    for (const history::CodPayment state : kStates) {
        out += "<th>";
        appendEscaped(out, history::codPaymentWords(state));
        out += "</th>";
    }
    out += "</tr>\n<tr><th>Отправлений</th>";
    for (const std::int64_t count : items) {
        out += "<td>";
        appendNumber(out, count);
        out += "</td>";
    }
    out += "</tr>\n<tr><th>Сумма, руб.</th>";
    for (const std::int64_t sum : kopecks) {
        out += "<td>";
        appendEscaped(out, history::moneyWords(sum));
        out += "</td>";
    }
    out += "</tr>\n</table>\n";
    if (unread > 0) {
        out += "<p>Сумма не прочитана и в суммы не вошла: ";
        appendNumber(out, unread);
        out += " отпр.</p>\n";
    }
}

} // namespace

history::StatusReading readEntryStatus(const SummaryEntry& entry, const history::DateTime& now,
                                       int stuckDays) {
    history::StatusReading reading{entry.status, std::nullopt};
    // Only a moving item with a dated operation can be stuck: the others skip matching the status rules.
    const bool moving =
        entry.status == ItemStatus::inTransit || entry.status == ItemStatus::awaitingRecipient;
    if (moving && entry.latest && entry.latest->when) {
        // The history library's rule for an item that does not move, over the latest operation.
        const history::StatusReading fromLatest = history::readStatusOfLatest(&*entry.latest, now, stuckDays);
        if (fromLatest.status == entry.status) {
            reading.daysWithoutMovement = fromLatest.daysWithoutMovement;
        }
    }
    return reading;
}

void fillItemColumns(ListCsvRow& row, const SummaryEntry& entry, const history::DateTime& now,
                     int stuckDays) {
    row.status = readEntryStatus(entry, now, stuckDays).words();
    if (entry.latest) {
        row.operation = joined(entry.latest->operation, entry.latest->attribute, u", ");
        row.operationAt = entry.latest->when;
        row.place = joined(entry.latest->index, entry.latest->place, u" ");
    }
    row.codAmount = entry.cod.amount;
    row.codState = entry.cod.state;
    row.codKopecks = entry.cod.kopecks;
}

std::string buildSummaryPage(const std::vector<SummaryEntry>& entriesInListOrder,
                             const history::DateTime& now, int stuckDays, const LocalTime& localTime) {
    const auto& entries = entriesInListOrder;

    // The rows' groups: first the entries that need their user, by reason in the order of Attention, then
    // the others by status; each entry in one group, list order within it.
    constexpr std::size_t kReasons = static_cast<std::size_t>(Attention::failing);
    constexpr std::size_t kRowGroups = kReasons + kGroupOrder.size();
    std::vector<std::uint8_t> rowGroups(entries.size());
    // Every status, those needing attention too, for the counts at the top.
    std::array<std::size_t, kGroupOrder.size()> counts{};
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const std::size_t status = groupOf(entries[at].status);
        ++counts[status];
        const Attention reason = attentionOf(entries[at], now, stuckDays);
        rowGroups[at] = static_cast<std::uint8_t>(
            reason == Attention::none ? kReasons + status : static_cast<std::size_t>(reason) - 1);
    }
    // The entries' positions sorted by row group, each in list order: a counting sort.
    std::array<std::size_t, kRowGroups + 1> starts{};
    for (const std::uint8_t group : rowGroups) {
        ++starts[group + 1u];
    }
    for (std::size_t group = 0; group < kRowGroups; ++group) {
        starts[group + 1] += starts[group];
    }
    std::vector<std::size_t> order(entries.size());
    {
        auto next = starts;
        for (std::size_t at = 0; at < entries.size(); ++at) {
            order[next[rowGroups[at]]++] = at;
        }
    }

    std::string out;
    // About what a row of short texts takes; longer texts grow the page a few times at most.
    out.reserve(kHead.size() + 4096 + entries.size() * 640);
    out += kHead;
    out += "<title>Сводка по списку — ";
    appendDateTime(out, now);
    out += "</title>\n</head>\n<body>\n<h1>Сводка по списку</h1>\n<p>Составлена ";
    appendDateTime(out, now);
    out += ". Записей в списке: ";
    appendNumber(out, static_cast<std::int64_t>(entries.size()));
    out += ".</p>\n";

    // Every status, those with none too: the counts stand in the same places on every day's page, and a
    // zero is news as well (nothing lost).
    out += "<table class=\"counts\">\n<tr>";
    for (const ItemStatus status : kGroupOrder) {
        out += "<th>";
        appendEscaped(out, history::statusWords(status));
        out += "</th>";
    }
    out += "</tr>\n<tr>";
    for (const std::size_t count : counts) {
        out += "<td>";
        appendNumber(out, static_cast<std::int64_t>(count));
        out += "</td>";
    }
    out += "</tr>\n</table>\n";

    appendCodTotals(out, entries);

    if (entries.empty()) {
        out += "<p>Список пуст.</p>\n</body>\n</html>\n";
        return out;
    }

    // At least the heading's width, bold, so that it does not break in a word; whole ems, so that pages of
    // like lists are alike.
    double identifierEm = 10.0;
    for (const SummaryEntry& entry : entries) {
        identifierEm = std::max(identifierEm, std::ceil(widthInEm(entry.identifier)));
    }
    std::string columns(kItemsTable);
    appendColumn(columns, widthInEm(std::u16string(std::to_string(entries.size()).size() + 1, u'0')));
    appendColumn(columns, identifierEm);
    columns += kItemsHead;

    const PageWriter writer(now, stuckDays, localTime);
    std::size_t rowsInPart = 0;
    bool partOpen = false;
    const auto nextRow = [&] {
        if (!partOpen || rowsInPart == kRowsPerPart) {
            if (partOpen) {
                out += kPartEnd;
            }
            partOpen = true;
            out += kPartHead;
            out += columns;
            rowsInPart = 0;
        }
        ++rowsInPart;
    };
    const auto heading = [&](std::u16string_view words, std::size_t count) {
        nextRow();
        out += "<tr class=\"group\"><th colspan=\"9\">";
        appendEscaped(out, words);
        out += " — ";
        appendNumber(out, static_cast<std::int64_t>(count));
        out += "</th></tr>\n";
    };
    if (starts[kReasons] > 0) {
        heading(u"Требуют внимания", starts[kReasons]);
    }
    for (std::size_t group = 0; group < kRowGroups; ++group) {
        if (group >= kReasons && starts[group + 1] > starts[group]) {
            heading(history::statusWords(kGroupOrder[group - kReasons]), starts[group + 1] - starts[group]);
        }
        std::u16string_view reasonWords;
        if (const auto reason = static_cast<Attention>(group + 1); group < kReasons && !statusSays(reason)) {
            reasonWords = attentionWords(reason);
        }
        for (std::size_t at = starts[group]; at < starts[group + 1]; ++at) {
            nextRow();
            writer.row(out, entries[order[at]], order[at] + 1, reasonWords);
        }
    }
    out += kPartEnd;
    out += "</body>\n</html>\n";
    return out;
}

} // namespace summary
