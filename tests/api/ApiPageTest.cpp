// The page of an item the API searched, read back as the program reads a site's page.

#include <gtest/gtest.h>

#include "api/ApiPage.h"
#include "history/ItemHistory.h"
#include "page/ResultPage.h"

namespace {

// The rows differ only in these three texts. Time, index and both codes are the same for each row,
// so even the row named as a delivery carries type code 8, and the checks below rest on the texts
// alone.
history::Operation operation(std::u16string name, std::u16string attribute, std::u16string place) {
    history::Operation out;
    out.when = history::DateTime{2026, 12, 1, 10, 15, 0};
    out.operation = std::move(name);
    out.attribute = std::move(attribute);
    out.index = u"101000";
    out.place = std::move(place);
    out.typeCode = 8;
    out.attributeCode = 1;
    return out;
}

// The round trip runs from the item through buildApiPage to plain text, then through ResultBlockOf
// and readHistory back to operations. A text taken for markup or for a line of the page would
// change the row count or a field.
TEST(ApiPage, NoTextOfTheServiceCanCutTheBlockOrStandInForItsLines) {
    api::ItemAnswer item;
    item.barcode = u"RA000000010RU";
    // Phrases the page builder reacts to, inside the service's texts.
    item.history.operations = {
        operation(u"Информация предоставлена", u"сумма наложенного платежа", u"ВНИМАНИЕ! <b>&amp;"),
        operation(u"Обработка", u"/images:ShowRatesInfo('1')", u"Пояснения к таблице:"),
        operation(u"Вручение", u"Вручение адресату", u"Москва"),
    };
    item.codKopecks = 150000;
    item.mailType = u"Посылка ОШИБКА";
    const std::vector<api::PaymentEvent> events{
        {u"7", history::DateTime{2026, 12, 2, 9, 0, 0}, 3, u"Оплата", u"101000", u"101000", 150000}};

    const auto page = api::buildApiPage(item, events);
    ASSERT_TRUE(page.ok);
    const std::u16string text = page.page.text();
    const auto read = history::readHistory(ResultBlockOf(text));
    // Stops the test here, since the lines below index up to row 2.
    ASSERT_EQ(read.operations.size(), 3u);
    EXPECT_EQ(read.operations[0].operation, u"Информация предоставлена");
    EXPECT_EQ(read.operations[0].attribute, u"сумма наложенного платежа");
    // The entity must come back as the five characters the service sent; a page that left out one
    // escaping would give a bare ampersand.
    EXPECT_EQ(read.operations[0].place, u"ВНИМАНИЕ! <b>&amp;");
    EXPECT_EQ(read.operations[1].attribute, u"/images:ShowRatesInfo('1')");
    EXPECT_EQ(read.operations[2].when, item.history.operations[2].when);
    // The details replace the cash-on-delivery line, not a history row.
    const auto cod = history::readCodDetails(text);
    // 150000 kopecks divided by 100 are 1500 roubles, written with a space between the thousands
    // and a decimal comma.
    EXPECT_EQ(cod.amount, u"1 500,00 руб.");
    // Made of the event's name and its day; the hour, 9:00, is left out.
    EXPECT_EQ(cod.state, u"Оплата 02.12.2026");
    EXPECT_EQ(text.find(u":ShowRatesInfo"), std::u16string::npos); // no tariff table from a service's text
}

// Neither item has an operation, yet each gets a page: an empty history without a fault reads as
// not found, a fault as an error.
TEST(ApiPage, AFaultOrAnUnknownItemGivesTheSitesNotice) {
    api::ItemAnswer unknown;
    unknown.barcode = u"RA000000015RU";
    EXPECT_NE(api::buildApiPage(unknown, {}).page.text().find(u"не найдена"), std::u16string::npos);

    api::ItemAnswer refused;
    refused.barcode = u"RA000000010RU";
    refused.fault = {api::FaultKind::authorization, std::nullopt, u"Ошибка авторизации"};
    const std::u16string text = api::buildApiPage(refused, {}).page.text();
    EXPECT_NE(text.find(u"ОШИБКА"), std::u16string::npos);
    EXPECT_NE(ResultBlockOf(text).find(u"API"), std::u16string::npos);
}

} // namespace
