#include "text/LineList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::u16string> itemsOf(std::u16string_view text) {
    return LineList(text).items();
}

TEST(LineList, SplitsAtEveryKindOfLineBreak) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(itemsOf(u""), V{});
    EXPECT_EQ(itemsOf(u"a"), V{u"a"});
    EXPECT_EQ(itemsOf(u"a\r\nb\rc\nd"), (V{u"a", u"b", u"c", u"d"}));
    EXPECT_EQ(itemsOf(u"a\r\n"), V{u"a"});
    EXPECT_EQ(itemsOf(u"a\r\n\r\n"), (V{u"a", u""}));
    EXPECT_EQ(itemsOf(u"\n\n"), (V{u"", u""}));
    EXPECT_EQ(itemsOf(u"a\n\rb"), (V{u"a", u"", u"b"})); // LF CR is two breaks
    EXPECT_EQ(itemsOf(u"\r"), V{u""});
}

TEST(LineList, TextEndsEveryItemWithCrLfAndKeepsInnerLf) {
    LineList list;
    EXPECT_EQ(list.text(), u"");
    list.append(u"a\nb");
    list.append(u"");
    EXPECT_EQ(list.text(), u"a\nb\r\n\r\n");
    EXPECT_EQ(LineList(u"x\ry\n").text(), u"x\r\ny\r\n"); // normalises
}

TEST(LineList, InsertReplaceRemove) {
    LineList list(u"b\nd");
    list.insert(0, u"a");
    list.insert(2, u"c");
    list.insert(list.size(), u"e"); // at the count: appends
    EXPECT_EQ(list.text(), u"a\r\nb\r\nc\r\nd\r\ne\r\n");
    list.replace(1, u"B");
    list.remove(4);
    list.remove(0);
    EXPECT_EQ(list.items(), (std::vector<std::u16string>{u"B", u"c", u"d"}));
    EXPECT_THROW(list.insert(4, u"x"), std::out_of_range);
    EXPECT_THROW(list.remove(3), std::out_of_range);
    EXPECT_THROW(list.replace(3, u"x"), std::out_of_range);
    EXPECT_THROW(list.replace(9, u"x"), std::out_of_range);
    EXPECT_THROW(list[3], std::out_of_range);
}

TEST(LineList, InsertsAnotherListBetweenItems) {
    using V = std::vector<std::u16string>;
    struct Case {
        const char16_t* into;
        std::size_t at;
        const char16_t* inserted;
        V expected;
    };
    const Case cases[] = {
        {u"a\nd", 1, u"b\n\nc", V{u"a", u"b", u"", u"c", u"d"}},
        {u"a\nb", 0, u"x", V{u"x", u"a", u"b"}},
        {u"a\nb", 2, u"x\ny", V{u"a", u"b", u"x", u"y"}},
        {u"", 0, u"x", V{u"x"}},
        {u"a", 1, u"", V{u"a"}},
    };
    for (const auto& c : cases) {
        LineList list(c.into);
        list.insert(c.at, LineList(c.inserted));
        EXPECT_EQ(list.items(), c.expected);
        EXPECT_EQ(list, LineList(list.text())); // the same items whichever way they came in
    }
    LineList twice(u"a\nb");
    twice.insert(1, twice);
    EXPECT_EQ(twice.items(), (V{u"a", u"a", u"b", u"b"}));
}

TEST(LineList, ReplacingAnItemWithALongerOrShorterOneKeepsTheOthers) {
    LineList list(u"one\ntwo\nthree");
    list.replace(1, u"second line\r\nof two");
    list.replace(0, u"");
    EXPECT_EQ(list.items(), (std::vector<std::u16string>{u"", u"second line\r\nof two", u"three"}));
    EXPECT_EQ(list.textSize(), list.text().size());
}

} // namespace
