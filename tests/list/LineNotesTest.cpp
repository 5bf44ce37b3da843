#include "list/LineNotes.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list/IdentifierBatch.h"
#include "text/TextRules.h"

namespace {

TEST(LineNotes, TheRestOfALineWithOneIdentifierIsItsNote) {
    struct Case {
        const char* line; // UTF-8
        std::optional<std::u16string> note;
    };
    for (const Case& c : {
             Case{"RA000000101RU;Иванов, заказ 1543", u"Иванов, заказ 1543"},
             Case{"1543;RA000000101RU;Иванов", u"1543 Иванов"},
             Case{"\"Иванов\";\"RA000000101RU\";\"12.50\"", u"Иванов 12.50"},
             Case{"RA000000101RU\tзаказ 7\t", u"заказ 7"},
             Case{"  RA000000101RU | Петров |  ", u"Петров"},
             Case{"RA000000101RU — «Ромашка»", u"Ромашка"},
             Case{"Иванов (RA000000101RU)", u"Иванов"},
             Case{"(1543) RA000000101RU [срочно]", u"(1543) [срочно]"},
             Case{"Трек:RA000000101RU", u"Трек"},
             Case{"10100012345674 ; Сидорова А. А.", u"Сидорова А. А."},
             Case{"\xEF\xBB\xBFRA000000101RU\xC2\xA0склад 3", u"склад 3"},
             Case{"RA000000101RU", std::nullopt},
             Case{" ;\"RA000000101RU\"; ,|\t", std::nullopt},
             Case{"RA000000101RU RA000000102RU Иванов", std::nullopt},
             Case{"RA000000101RU;RA000000101RU;Иванов", std::nullopt},
             Case{"RA000000101RUдом Иванов", std::nullopt},
             Case{"Трек-номер;Получатель", std::nullopt},
             Case{"", std::nullopt},
         }) {
        const std::vector<LineNote> notes = notesFromLines(text::fromUtf8(c.line));
        if (!c.note) {
            EXPECT_TRUE(notes.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << c.line;
        EXPECT_EQ(notes[0].note, *c.note) << c.line;
    }
}

TEST(LineNotes, EachLineOnItsOwnInTheOrderOfTheTextTheFirstNoteOfAnIdentifierStanding) {
    const std::u16string text = u"Трек;Получатель\r\n"
                                u"RA000000101RU;Иванов\r\n"
                                u"ra000000102ru;Петров\r"
                                u"RA000000103RU\n"
                                u"RA000000101RU;Сидоров\n"
                                u"10100012345674;\n"
                                u"10100012345674;Козлов";
    EXPECT_EQ(notesFromLines(text), (std::vector<LineNote>{{u"RA000000101RU", u"Иванов"},
                                                           {u"ra000000102ru", u"Петров"},
                                                           {u"10100012345674", u"Козлов"}}));
}

TEST(LineNotes, WithoutNotesLeavesOnlyTheWordsThatGaveNoNote) {
    const std::u16string text = u"Трек;Получатель\r\n"
                                u"RA000000101RU;Иванов, заказ 1543\r\n"
                                u"RA000000102RU RA000000103RU Петров";
    const IdentifierBatch batch = splitIdentifierBatch(withoutNotes(text));
    EXPECT_EQ(batch.identifiers,
              (std::vector<std::u16string>{u"RA000000101RU", u"RA000000102RU", u"RA000000103RU"}));
    // The header's words and those of the line with two identifiers stay skipped.
    EXPECT_EQ(batch.firstSkipped, (std::vector<std::u16string>{u"Трек", u"Получатель", u"Петров"}));
}

} // namespace
