/*
 * Writes an API answer as HTML in the site's markup and has the site's page builder turn it into a
 * result page. buildApiPage gets the markup from siteStyleAnswer and passes it to BuildResultPage
 * together with a PaymentDetails object, through which the builder can ask for the
 * cash-on-delivery tables. Both take the sum from codStateOf, so the page and the details agree.
 * Text fields of the service go through escapeHtml, directly or by way of cell, while the fixed
 * phrases are written plainly so that the builder recognises them.
 */
#include "api/ApiPage.h"

#include <string_view>

#include "page/CodDetailsSource.h"
#include "text/TextRules.h"

namespace api {
namespace {

// The text as markup that shows it. Besides the markup's own characters, "о", "О", "!", ":" and "/" go as
// character references: every phrase the page builder reacts to ("Информация предоставлена", "наложенного
// платежа", "ВНИМАНИЕ!", "/images" ...) holds one, so no text of the service can end the results block,
// stand in for the cash-on-delivery line or pass for a link. Readers of the page decode them.
std::u16string escapeHtml(std::u16string_view text) {
    struct Reference {
        char16_t character;
        std::u16string_view markup;
    };
    static constexpr Reference kReferences[] = {
        {u'&', u"&amp;"},   {u'<', u"&lt;"},  {u'>', u"&gt;"},  {u'"', u"&quot;"}, {u'о', u"&#1086;"},
        {u'О', u"&#1054;"}, {u'!', u"&#33;"}, {u':', u"&#58;"}, {u'/', u"&#47;"},
    };
    std::u16string out;
    // The source length is just a first guess, as references are longer: "о!" becomes
    // "&#1086;&#33;", 12 characters from 2.
    out.reserve(text.size());
    for (const char16_t c : text) {
        const Reference* found = nullptr;
        for (const Reference& reference : kReferences) {
            // The loop runs on after a match, which changes nothing because the characters in the
            // table are distinct.
            found = reference.character == c ? &reference : found;
        }
        if (found) {
            out += found->markup;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string cell(std::u16string_view text) {
    // An empty value becomes a non-breaking space, so the cell still has content. The text is
    // escaped here, so callers must pass it raw: markup or text already escaped would show its own
    // characters.
    return u"<td>" + (text.empty() ? std::u16string(u"&nbsp;") : escapeHtml(text)) + u"</td>";
}

// A missing time gives empty text, which cell then shows as a blank.
std::u16string dateWords(const std::optional<history::DateTime>& when) {
    return when ? history::formatDateTime(*when) : std::u16string();
}

constexpr std::u16string_view kBlockOpening =
    u"<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">\n<tr><td>\n";
constexpr std::u16string_view kBlockClosing = u"</td></tr>\n</table>\n";
// The phrase "Информация предоставлена" stands here unescaped on purpose: the page builder reacts
// to it, and it belongs after everything else in the block.
constexpr std::u16string_view kClosingLine =
    u"<p class=\"page_TEXT\">Информация предоставлена ФГУП «Почта России» через API отслеживания.</p>\n";

std::u16string historyTable(const history::ItemHistory& history) {
    std::u16string out =
        u"<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">\n"
        u"<tr class=\"row_HEADER_dark\" align=\"center\">\n"
        u"<td>Дата и время</td><td>Операция</td><td>Атрибут</td><td>Индекс</td><td>Место</td>\n"
        u"</tr>\n";
    // Rows alternate between two classes, starting with row_1_light: the first and third
    // operations get it, the second gets row_0_light. An empty history leaves the heading row
    // alone.
    bool light = true;
    for (const history::Operation& operation : history.operations) {
        out += light ? u"<tr valign=\"top\" class=\"row_1_light\">\n"
                     : u"<tr valign=\"top\" class=\"row_0_light\">\n";
        out += cell(dateWords(operation.when)) + cell(operation.operation) + cell(operation.attribute) +
               cell(operation.index) + cell(operation.place) + u"\n</tr>\n";
        light = !light;
    }
    out += u"</table>\n";
    return out;
}

// What the page says of the item beside its history: kind, category, mass, declared value.
std::u16string itemLines(const ItemAnswer& item) {
    std::u16string out;
    // Writes a line when there is a value and nothing otherwise, so details missing from the
    // answer leave no bare label. The name is not escaped, so it must be a fixed text and never
    // one of the service's.
    const auto line = [&out](std::u16string_view name, std::u16string_view value) {
        if (!value.empty()) {
            out.append(u"<p class=\"page_TEXT\">")
                .append(name)
                .append(u": ")
                .append(escapeHtml(value))
                .append(u"</p>\n");
        }
    };
    line(u"Вид отправления", item.mailType);
    line(u"Категория", item.mailCategory);
    line(u"Вес", item.massGrams ? massWords(*item.massGrams) : std::u16string());
    line(u"Объявленная ценность", item.valueKopecks ? roublesWords(*item.valueKopecks) : std::u16string());
    line(u"Отправитель", item.sender);
    line(u"Получатель", item.recipient);
    return out;
}

// The cash-on-delivery details from the item and its payment events, in the site's two-cell rows.
class PaymentDetails : public CodDetailsSource {
public:
    // Keeps references, not copies: the item and the events must outlive this object.
    PaymentDetails(const ItemAnswer& item, const std::vector<PaymentEvent>& events)
        : item_(item), events_(events) {}

    RequestResult GetCodDetails() override {
        // Worked out at each call from the same item and events as the main page.
        const history::CodState state = codStateOf(item_, events_);
        std::u16string out =
            u"<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">\n"
            u"<tr class=\"row_HEADER_dark\"><td colspan=\"2\">Сведения о наложенном платеже</td></tr>\n";
        out += u"<tr class=\"row_1_light\"><td width=\"300\">Номер отправления</td>" + cell(item_.barcode) +
               u"</tr>\n";
        out +=
            u"<tr class=\"row_0_light\"><td>Сумма наложенного платежа</td>" + cell(state.amount) + u"</tr>\n";
        // An empty state gets words of its own here, as cell would otherwise show a blank where
        // the reader expects the transfer's state.
        out += u"<tr class=\"row_1_light\"><td>Состояние</td>" +
               cell(state.state.empty() ? std::u16string(u"Сведений о переводе нет") : state.state) +
               u"</tr>\n";
        out += u"</table>\n";
        // The second table appears only when there are events; without them the three rows above
        // are the whole of the details.
        if (!events_.empty()) {
            out +=
                u"<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">\n"
                u"<tr class=\"row_HEADER_dark\" align=\"center\">\n"
                u"<td>Дата события</td><td>Событие</td><td>Перевод</td><td>Индекс</td><td>Сумма</td>\n"
                u"</tr>\n";
            for (const PaymentEvent& event : events_) {
                out += u"<tr valign=\"top\" class=\"row_1_light\">\n" + cell(dateWords(event.when)) +
                       cell(event.name) + cell(event.number) + cell(event.indexEvent) +
                       cell(event.sumKopecks ? roublesWords(*event.sumKopecks) : std::u16string()) +
                       u"\n</tr>\n";
            }
            out += u"</table>\n";
        }
        return {true, std::move(out)};
    }

private:
    const ItemAnswer& item_;
    const std::vector<PaymentEvent>& events_;
};

} // namespace

std::u16string siteStyleAnswer(const ItemAnswer& item, const std::vector<PaymentEvent>& events) {
    std::u16string out(kBlockOpening);
    const std::u16string shown = escapeHtml(item.barcode);
    // An answer without a fault but also without operations counts as not found, so the reader
    // sees the notice and not an empty table. Other faults fall to the next branch and show their
    // words.
    const bool notFound = item.fault.kind == FaultKind::unknownIdentifier ||
                          (!item.fault.failed() && item.history.operations.empty());
    if (notFound) {
        out += u"<p class=\"page_ERROR\">К сожалению, информация о почтовом отправлении с номером " + shown +
               u" не найдена.</p>\n";
    } else if (item.fault.failed()) {
        out += u"<p class=\"page_ERROR\">ОШИБКА: " + escapeHtml(item.fault.words()) + u"</p>\n";
    } else {
        out += u"<p class=\"page_TITLE\"><b>РЕЗУЛЬТАТЫ ПОИСКА</b></p>\n";
        out += u"<p class=\"page_TEXT\">Почтовое отправление № <b>" + shown + u"</b></p>\n";
        out += itemLines(item);
        out += historyTable(item.history);
        out += u"<p class=\"page_TEXT_bold\">Пояснения к таблице:</p>\n"
               u"<p class=\"page_TEXT\">Дата и время указаны местные для места проведения операции.</p>\n";
        // The line appears when the item has a cash-on-delivery sum or when payment events came,
        // even if the item itself names no sum. Its wording is left plain because the page builder
        // looks for "наложенного платежа".
        if (item.codKopecks || !events.empty()) {
            out += u"<p class=\"page_TEXT_bold\">Отправление принято с суммой наложенного платежа " +
                   codStateOf(item, events).amount + u"</p>\n";
        }
    }
    // Written in all three branches, the notices included, so that the results block has its end
    // phrase and its table is closed.
    out += kClosingLine;
    out += kBlockClosing;
    return out;
}

PageResult buildApiPage(const ItemAnswer& item, const std::vector<PaymentEvent>& events) {
    // The details object refers to item and events, and the builder gets a view of answer, so all
    // of them have to stay alive until BuildResultPage returns.
    PaymentDetails details(item, events);
    const std::u16string answer = siteStyleAnswer(item, events);
    return BuildResultPage(std::u16string_view(answer), std::u16string(), details);
}

} // namespace api
