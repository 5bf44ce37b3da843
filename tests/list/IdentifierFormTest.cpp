#include "list/IdentifierForm.h"
#include "list/TypedIdentifier.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "text/TextRules.h"

namespace {

struct CheckCase {
    const char* identifier;
    CheckDigit expected;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.identifier;
}

class CheckDigits : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckDigits, AgreeWithTheNumberOrNot) {
    EXPECT_EQ(checkDigit(text::fromUtf8(GetParam().identifier)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    International, CheckDigits,
    testing::Values(
        CheckCase{"RA123456785RU", CheckDigit::Matches}, CheckCase{"RA123456784RU", CheckDigit::Mismatch},
        CheckCase{"AA473124829GB", CheckDigit::Matches}, CheckCase{"AA473124828GB", CheckDigit::Mismatch},
        CheckCase{"ee876543216cn", CheckDigit::Matches}, // letters in either case
        CheckCase{"Rb582123458Ru", CheckDigit::Matches}, CheckCase{"LZ000000014RU", CheckDigit::Matches},
        // 11 - sum mod 11 = 10 gives 0, and 11 gives 5
        CheckCase{"CP100000140RU", CheckDigit::Matches}, CheckCase{"CP100000141RU", CheckDigit::Mismatch},
        CheckCase{"CP100000020RU", CheckDigit::Mismatch}, CheckCase{"CP100000025RU", CheckDigit::Matches},
        CheckCase{"RR000000005RU", CheckDigit::Matches}, CheckCase{"RR000000000RU", CheckDigit::Mismatch},
        // Cyrillic letters that look like Latin ones, from a Russian keyboard layout
        CheckCase{"РА123456785RU", CheckDigit::Matches}, CheckCase{"ра123456784ру", CheckDigit::Mismatch}));

INSTANTIATE_TEST_SUITE_P(
    Domestic, CheckDigits,
    testing::Values(
        CheckCase{"10100012345674", CheckDigit::Matches}, CheckCase{"10100012345675", CheckDigit::Mismatch},
        CheckCase{"60000012345672", CheckDigit::Matches}, CheckCase{"14400100456784", CheckDigit::Matches},
        CheckCase{"14400100456748", CheckDigit::Mismatch}, // two digits swapped
        CheckCase{"45300080123457", CheckDigit::Matches},
        CheckCase{"00000000000000", CheckDigit::Matches}, // (10 - 0) mod 10 = 0
        CheckCase{"11111111111113", CheckDigit::Matches}, CheckCase{"11111111111110", CheckDigit::Mismatch}));

INSTANTIATE_TEST_SUITE_P(NeitherForm, CheckDigits,
                         testing::Values(CheckCase{"RA12345678RU", CheckDigit::NotApplicable},
                                         CheckCase{"RA1234567890RU", CheckDigit::NotApplicable},
                                         CheckCase{"1234567890123", CheckDigit::NotApplicable},
                                         CheckCase{"123456789012345", CheckDigit::NotApplicable},
                                         CheckCase{"R1123456785RU", CheckDigit::NotApplicable},
                                         CheckCase{"RA12345678ZRU", CheckDigit::NotApplicable},
                                         CheckCase{" RA123456785RU", CheckDigit::NotApplicable},
                                         CheckCase{"ЖА123456785RU", CheckDigit::NotApplicable},
                                         CheckCase{"1010001234567A", CheckDigit::NotApplicable},
                                         CheckCase{"", CheckDigit::NotApplicable}));

TEST(IdentifierForms, AreToldApartByShape) {
    EXPECT_EQ(identifierForm(u"RA123456785RU"), IdentifierForm::International);
    EXPECT_EQ(identifierForm(u"ra123456785ru"), IdentifierForm::International);
    EXPECT_EQ(identifierForm(u"10100012345674"), IdentifierForm::Domestic);
    EXPECT_EQ(identifierForm(u"RA123456785RUS"), IdentifierForm::Other);
    EXPECT_EQ(identifierForm(u"１０１００012345674"), IdentifierForm::Other); // full-width digits
}

// Each of А В Е К М Н О Р С Т У Х and а в е к м н о р с т у х, and only in an international identifier's
// letters, all of which must then be Latin.
TEST(IdentifierForms, CyrillicLettersThatLookLatinAreSpeltInLatin) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"АВ123456785ЕК", u"AB123456785EK"},
        {u"МН123456785ОР", u"MH123456785OP"},
        {u"СТ123456785УХ", u"CT123456785YX"},
        {u"ав123456785ек", u"ab123456785ek"},
        {u"мн123456785ор", u"mh123456785op"},
        {u"ст123456785ух", u"ct123456785yx"},
        {u"Рa123456785rU", u"Pa123456785rU"},       // mixed with Latin ones, case kept
        {u" РА123456785RU\t", u" PA123456785RU\t"}, // what stands around it stays
        {u"RA123456785RU", u"RA123456785RU"},
        {u"ЖА123456785RU", u"ЖА123456785RU"}, // Ж looks like no Latin letter: no identifier, left as is
        {u"Ё1123456785RU", u"Ё1123456785RU"},
        {u"РАО23456785RU", u"РАО23456785RU"}, // a letter among the digits
        {u"РА12345678RU", u"РА12345678RU"},   // too short
        {u"РА1234567850RU", u"РА1234567850RU"},
    };
    for (const auto& [typed, latin] : cases) {
        EXPECT_EQ(latinSpelling(typed), latin) << text::toUtf8(typed);
    }
    EXPECT_EQ(identifierForm(u"РА123456785RU"), IdentifierForm::International);
}

TEST(TypedIdentifiers, KeepBlanksAndLoseLineBreaksAndTabs) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"RA123456785RU\n", u"RA123456785RU"}, // a spreadsheet cell
        {u"RA123456785RU\r\n", u"RA123456785RU"},
        {u"\tRA123456785RU\t", u"RA123456785RU"},
        {u" RA123456785RU \r\n", u" RA123456785RU "}, // blanks stay as typed
        {u"RA 123456785RU", u"RA 123456785RU"},       // inner blanks too
        {u"RA123\n456785RU", u"RA123 456785RU"},      // an inner break becomes a blank
        {u"\r\n", u""},
        {u"", u""},
    };
    for (const auto& [field, typed] : cases)
        EXPECT_EQ(typedIdentifier(field), typed);
}

} // namespace
