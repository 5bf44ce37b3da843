#include "text/TextRules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

// The fast search must find exactly what the standard one finds: the first occurrence, none missed.
TEST(TextRules, FindAgreesWithTheStandardSearch) {
    struct Case {
        std::u16string_view text, fragment;
    };
    const std::u16string longFragment(300, u'я');
    const std::u16string longText = std::u16string(400, u'я') + u"Ж";
    const Case cases[] = {
        {u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>", u"РЕЗУЛЬТАТЫ ПОИСКА"},
        {u"abcabcabd", u"abcabd"},
        {u"aaaaaaaaab", u"aaab"},
        {u"xxИнформация", u"Информация"},
        {u"Информация", u"Информация"},
        {u"Информаци", u"Информация"},
        // Units that share their low six bits with the fragment's ('A' U+0041 and 'с' U+0441 and 0x0101).
        {u"ссссAсAссA", u"сAссA"},
        {u"āāAā", u"AāAā"},
        {u"ab😀cd😀cd", u"😀cd"},
        {longText, longFragment},
        {longFragment, longFragment},
        {u"", u"abcd"},
        {u"abc", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::find(c.text, c.fragment), c.text.find(c.fragment)) << text::toUtf8(c.fragment);
    }
    // Random texts over a small alphabet, where near-misses are frequent.
    std::mt19937 random(7);
    const std::u16string alphabet = u"abAсяЯ";
    const auto randomText = [&](std::size_t size) {
        std::u16string s;
        for (std::size_t i = 0; i < size; ++i) {
            s.push_back(alphabet[random() % alphabet.size()]);
        }
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        const auto text = randomText(random() % 60);
        const auto fragment = randomText(4 + random() % 5);
        ASSERT_EQ(text::find(text, fragment), std::u16string_view(text).find(fragment))
            << text::toUtf8(text) << " / " << text::toUtf8(fragment);
    }
}

TEST(TextRules, Utf8RoundTrip) {
    EXPECT_EQ(text::toUtf8(u"Ошибка"), "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0");
    EXPECT_EQ(text::fromUtf8(text::toUtf8(u"a\u00e9\U0001F600")), u"a\u00e9\U0001F600");
}

} // namespace
