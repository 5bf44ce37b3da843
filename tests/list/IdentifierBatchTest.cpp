#include "list/IdentifierBatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/TextRules.h"

namespace {

struct BatchCase {
    const char* name;
    const char* text; // UTF-8
    std::vector<std::u16string> identifiers;
    std::size_t repeats;
    std::size_t skipped;
    std::vector<std::u16string> firstSkipped;
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

class Batches : public testing::TestWithParam<BatchCase> {};

TEST_P(Batches, SplitIntoIdentifiersInOrder) {
    const BatchCase& c = GetParam();
    const IdentifierBatch batch = splitIdentifierBatch(text::fromUtf8(c.text));
    EXPECT_EQ(batch.identifiers, c.identifiers);
    EXPECT_EQ(batch.repeats, c.repeats);
    EXPECT_EQ(batch.skipped, c.skipped);
    EXPECT_EQ(batch.firstSkipped, c.firstSkipped);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Batches,
    testing::Values(
        BatchCase{"empty", "", {}, 0, 0, {}}, BatchCase{"only separators", " \t\r\n,;\"'|", {}, 0, 0, {}},
        BatchCase{"lines",
                  "RA123456785RU\r\n10100012345674\nAA473124829GB\r",
                  {u"RA123456785RU", u"10100012345674", u"AA473124829GB"},
                  0,
                  0,
                  {}},
        BatchCase{"every separator",
                  "RA000000001RU\tRA000000002RU,RA000000003RU;RA000000004RU\"RA000000005RU\"|"
                  "'RA000000006RU' RA000000007RU",
                  {u"RA000000001RU", u"RA000000002RU", u"RA000000003RU", u"RA000000004RU", u"RA000000005RU",
                   u"RA000000006RU", u"RA000000007RU"},
                  0,
                  0,
                  {}},
        BatchCase{"letters kept as given",
                  "ra123456785ru Ra123456785rU",
                  {u"ra123456785ru", u"Ra123456785rU"},
                  0,
                  0,
                  {}},
        BatchCase{"repeats once",
                  "RA123456785RU\nRA123456785RU\nra123456785ru\nRA123456785RU",
                  {u"RA123456785RU", u"ra123456785ru"},
                  2,
                  0,
                  {}},
        BatchCase{"a spreadsheet's CSV",
                  "\"Трек-номер\";\"Сумма\"\r\n\"RA123456785RU\";\"12.50\"\r\n\"10100012345674\";\"0\"\r\n",
                  {u"RA123456785RU", u"10100012345674"},
                  0,
                  6,
                  {u"Трек", u"номер", u"Сумма"}},
        BatchCase{"wrong shapes skipped",
                  "RA12345678RU 1010001234567 101000123456745 RA123456785RUS RA1234567850RU",
                  {},
                  0,
                  5,
                  {u"RA12345678RU", u"1010001234567", u"101000123456745"}},
        BatchCase{"glued to punctuation",
                  "(RA123456785RU). Трек:10100012345674!",
                  {u"RA123456785RU", u"10100012345674"},
                  0,
                  1,
                  {u"Трек"}},
        BatchCase{"no-break space and BOM",
                  "\xEF\xBB\xBFRA123456785RU\xC2\xA0"
                  "10100012345674",
                  {u"RA123456785RU", u"10100012345674"},
                  0,
                  0,
                  {}},
        BatchCase{"glued to a Cyrillic word", "RA123456785RUдом", {}, 0, 1, {u"RA123456785RUдом"}}));

TEST(Batches, KeepOnlyTheFirstFewSkippedTokens) {
    const IdentifierBatch batch = splitIdentifierBatch(u"a b c d e RA123456785RU f", 2);
    EXPECT_EQ(batch.skipped, 6u);
    EXPECT_EQ(batch.firstSkipped, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(batch.identifiers, std::vector<std::u16string>{u"RA123456785RU"});
}

TEST(Batches, ALargePasteKeepsItsOrder) {
    std::u16string text;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 2000; ++i) {
        std::u16string serial = text::fromUtf8(std::to_string(10000000 + i));
        expected.push_back(u"RA" + serial + u"0RU");
        text += expected.back() + u"\r\n";
    }
    EXPECT_EQ(splitIdentifierBatch(text).identifiers, expected);
}

} // namespace
