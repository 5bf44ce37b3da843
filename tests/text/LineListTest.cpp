#include "LineList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::u16string> itemsOf(std::u16string_view text) { return LineList(text).items(); }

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
}

} // namespace
