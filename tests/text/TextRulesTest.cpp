#include "TextRules.h"

#include <gtest/gtest.h>

namespace {

TEST(TextRules, PosIsOneBasedAndCaseSensitive) {
    EXPECT_EQ(text::pos(u"b", u"abcb"), 2u);
    EXPECT_EQ(text::pos(u"B", u"abcb"), 0u);
    EXPECT_EQ(text::pos(u"РЕЗУЛЬТАТЫ", u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>"), 4u);
    EXPECT_EQ(text::pos(u"результаты", u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>"), 0u);
}

TEST(TextRules, CopyIsClippedToTheText) {
    struct Case {
        std::ptrdiff_t start, count;
        std::u16string expected;
    };
    for (const auto& c : {Case{1, 3, u"abc"}, Case{2, 100, u"bcde"}, Case{5, 1, u"e"}, Case{6, 1, u""},
                          Case{3, 0, u""}, Case{3, -2, u""}, Case{0, 2, u"ab"}}) {
        EXPECT_EQ(text::copy(u"abcde", c.start, c.count), c.expected) << c.start << "," << c.count;
    }
}

TEST(TextRules, TrimRemovesControlsAndBlanksOnly) {
    EXPECT_EQ(text::trim(u" \t\r\n\x01 ab c \x1f"), u"ab c");
    EXPECT_EQ(text::trim(u"   "), u"");
    EXPECT_EQ(text::trim(u"\u00a0x\u00a0"), u"\u00a0x\u00a0"); // no-break space is above 32
}

TEST(TextRules, UpperCaseMapsEachCharacter) {
    EXPECT_EQ(text::upperCase(u"ra123456785ru"), u"RA123456785RU");
    EXPECT_EQ(text::upperCase(u"ёжик-12"), u"ЁЖИК-12");
    // ß has no single upper-case character: it stays, so lengths never change.
    EXPECT_EQ(text::upperCase(u"straße"), u"STRAßE");
    EXPECT_EQ(text::upperCase(u"\U00010428"), u"\U00010400"); // Deseret, a surrogate pair
    EXPECT_EQ(text::upperCase(std::u16string(1, u'\xd800') + u"a"), std::u16string(1, u'\xd800') + u"A");
}

TEST(TextRules, Utf8RoundTrip) {
    EXPECT_EQ(text::toUtf8(u"Ошибка"), "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0");
    EXPECT_EQ(text::fromUtf8(text::toUtf8(u"a\u00e9\U0001F600")), u"a\u00e9\U0001F600");
}

} // namespace
