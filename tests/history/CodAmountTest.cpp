// The cash on delivery's amount read from the site's words, and its state.

#include "history/CodAmount.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/CodPayment.h"
#include "text/TextRules.h"

namespace {

using history::CodPayment;
using history::kMaxKopecks;
using history::readKopecks;

struct AmountCase {
    std::u16string text;
    std::optional<std::int64_t> kopecks;
};

// clang-format off
const std::vector<AmountCase> kAmountCases{
    // The forms the site and its simulator write.
    {u"625.00 руб.", 62'500},
    {u"1 234,50", 123'450},
    {u"1234.5 руб.", 123'450},
    {u"1\u00A0200,50\u00A0руб.", 120'050},
    {u"1\u202F000\u2009000 ₽", 100'000'000},
    {u"1'500", 150'000},
    {u"100,00", 10'000},
    {u"2", 200},
    {u"0,05", 5},
    {u"Сумма: 320 р.", 32'000},
    {u"100 руб. 50 коп.", 10'050},
    {u"100 рублей 5 коп", 10'005},
    {u"1 500 руб.", 150'000},
    // A blank that is not a group's: the number ends before it.
    {u"100 50", 10'000},
    {u"12 3456", 1'200},
    // Read two ways, or not an amount: none rather than a wrong number.
    {u"", std::nullopt},
    {u"не указана", std::nullopt},
    {u"-100,00", std::nullopt},
    {u"− 100", std::nullopt},
    {u"1,234", std::nullopt},
    {u"1,234.50", std::nullopt},
    {u"1.234,50", std::nullopt},
    {u"08.12.2026", std::nullopt},
    {u"10 000 000 000 000,00", kMaxKopecks},
    {u"10 000 000 000 000,01", std::nullopt},
    {u"99999999999999999999999", std::nullopt},
    {u"руб.", std::nullopt},
};
// clang-format on

TEST(CodAmount, ReadsTheSitesFormsAndNothingThatCouldBeReadTwoWays) {
    for (const auto& c : kAmountCases) {
        EXPECT_EQ(readKopecks(c.text), c.kopecks) << text::toUtf8(c.text);
    }
}

TEST(CodAmount, ReadsAnyTextSafelyAndInBounds) {
    // Every prefix of texts that mix the reader's marks: no read past the end, nothing out of bounds.
    const std::u16string mixed =
        u"1 2,3.4'5 руб. 6 коп. −7 8\u00A09 000,00 р ₽ ,. 1234567890123456789";
    for (std::size_t length = 0; length <= mixed.size(); ++length) {
        const auto kopecks = readKopecks(mixed.substr(0, length));
        if (kopecks) {
            EXPECT_GE(*kopecks, 0);
            EXPECT_LE(*kopecks, kMaxKopecks);
        }
    }
    const std::u16string digits(100'000, u'9');
    EXPECT_EQ(readKopecks(digits), std::nullopt);
    EXPECT_EQ(readKopecks(std::u16string(100'000, u' ') + u"5"), 500);
}

TEST(CodAmount, WritesTheAmountInGroupsOfThree) {
    EXPECT_EQ(history::moneyWords(0), u"0,00");
    EXPECT_EQ(history::moneyWords(5), u"0,05");
    EXPECT_EQ(history::moneyWords(123'450), u"1\u00A0234,50");
    EXPECT_EQ(history::moneyWords(100'000'000), u"1\u00A0000\u00A0000,00");
    EXPECT_EQ(history::moneyWords(kMaxKopecks), u"10\u00A0000\u00A0000\u00A0000\u00A0000,00");
    for (const auto& c : kAmountCases) {
        if (c.kopecks) {
            EXPECT_EQ(readKopecks(history::moneyWords(*c.kopecks)), c.kopecks);
        }
    }
}

struct PaymentCase {
    std::u16string amount, state;
    CodPayment payment;
    bool owed;
};

// clang-format off
const std::vector<PaymentCase> kPaymentCases{
    {u"", u"", CodPayment::none, false},
    // The simulator's two states: its "Получатель платежа" is the sender who asked for the payment.
    {u"625.00 руб.", u"Ожидает выплаты", CodPayment::waiting, true},
    {u"625.00 руб.", u"Выплачен получателю 08.12.2026", CodPayment::paidToSender, false},
    {u"", u"ВЫПЛАЧЕН", CodPayment::paidToSender, false},
    {u"1 500,00", u"Перечислено отправителю", CodPayment::paidToSender, false},
    {u"1 500,00", u"Выплата произведена", CodPayment::paidToSender, false},
    {u"1 500,00", u"Оплачено", CodPayment::paidByAddressee, true},
    {u"1 500,00", u"Оплачен адресатом", CodPayment::paidByAddressee, true},
    {u"1 500,00", u"Принят от адресата", CodPayment::paidByAddressee, true},
    // A negation or a wait is read first.
    {u"1 500,00", u"Не оплачен", CodPayment::waiting, true},
    {u"1 500,00", u"Не выплачен", CodPayment::waiting, true},
    {u"1 500,00", u"Ожидает выплаты отправителю", CodPayment::waiting, true},
    {u"1 500,00", u"Ожидает оплаты", CodPayment::waiting, true},
    // An amount without words, or words the rules do not know: nothing says it was paid.
    {u"1 500,00", u"", CodPayment::waiting, true},
    {u"1 500,00", u"Готово к получению", CodPayment::waiting, true},
};
// clang-format on

TEST(CodPayment, TheFirstRuleThatTheStateHoldsDecides) {
    for (const auto& c : kPaymentCases) {
        const history::CodState cod = history::codStateOf(c.amount, c.state);
        EXPECT_EQ(history::codPaymentOf(cod), c.payment) << text::toUtf8(c.state);
        EXPECT_EQ(history::owedToSender(cod), c.owed) << text::toUtf8(c.state);
    }
}

} // namespace
