#include "page/ResultPage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/CountingDetails.h"
#include "text/TextRules.h"

namespace {

using Items = std::vector<std::u16string>;

const std::u16string kHost = u"tracking.test";

std::u16string joined(const std::vector<std::u16string_view>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

// The head's fragments in their order; the single blanks between them are our choice of white space.
const std::u16string kHead = joined(
    {
        u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">",
        u"<HTML>",
        u"<HEAD>",
        u"<head>",
        u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
        u"<title>Отслеживание РПО</title>",
        u"<style type=\"text/css\">",
        u".row_HEADER_dark{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #FFFFFF; "
        u"background-color: #003399;}",
        u".row_1_light{font-family: Verdana, Arial; font-size: 8pt; background-color: #F2F2F2;}",
        u".row_0_light{font-family: Verdana, Arial; font-size: 8pt; background-color: #E6E4F2;}",
        u".page_ERROR{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #CC0000;}",
        u".page_TEXT{font-family: Verdana, Arial; font-size: 8pt;}",
        u".page_TEXT_bold{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold;}",
        u".page_TITLE{font-family: Verdana, Arial; font-size: 8pt; font-weight: bold; color: #336699; "
        u"margin-top: 0; margin-bottom: 0;}",
        u".body{font-family: Verdana, Arial; font-size: 8pt; text-align: center; background-color: #F9F9F9; "
        u"margin-top: 10px;}",
        u"</style>",
        u"</head>",
        u"<BODY CLASS=\"body\">",
    },
    u" ");

const std::u16string kFooter = joined(
    {
        u"</BODY>",
        u"</HTML>",
        u"<SCRIPT LANGUAGE=\"JavaScript\" TYPE=\"text/javascript\">",
        u"function ShowRatesInfo(rateWeight, rateAvia, rateInsurance, rateAdditional)",
        u" {",
        uR"(	window.alert('Информация о размерах тарифных сборов:\n\n' + )"
        uR"('            Тарифный сбор: ' + rateWeight + ' руб.\n' + )"
        uR"('     Включая авиа сбор: ' + rateAvia + ' руб.\n\n' + )"
        uR"('           Страховой сбор: ' + rateInsurance + ' руб.\n\n' + )"
        uR"('Дополнительный сбор: ' + rateAdditional + ' руб.');})",
        u"</SCRIPT>",
    },
    u"\n");

const std::u16string kTableHeader =
    u"<TABLE WIDTH=\"910\" CELLSPACING=\"1\" CELLPADDING=\"2\" BORDER=\"0\" ALIGN=\"center\">\n"
    u"<TR CLASS=\"row_HEADER_dark\" ALIGN=\"center\">\n"
    u"<TD WIDTH=\"102\"  >Тарифный сбор</TD>\n"
    u"<TD WIDTH=\"136\" >Включая авиа сбор</TD>\n"
    u"<TD WIDTH=\"112\" >Страховой сбор</TD>\n"
    u"<TD WIDTH=\"152\"  >Дополнительный сбор</TD>\n"
    u"</TR>\n";
const std::u16string kRowOpen = u"<TR VALIGN=\"top\" CLASS=\"row_1_light\">";
const std::u16string kRowClose = u"</TR>";
const std::u16string kTableClose = u"</TABLE>";

// A row text: one cell per field.
std::u16string cells(const std::vector<std::u16string_view>& fields) {
    std::u16string row;
    for (const auto field : fields) {
        row += u"<TD ALIGN=\"center\"> ";
        row += field;
        row += u"</TD>";
    }
    return row;
}

LineList answerOf(const Items& lines) {
    LineList answer;
    for (const auto& line : lines) {
        answer.append(line);
    }
    return answer;
}

TEST(ResultPage, HeadIsOneLineAndFooterIsSevenLines) {
    CountingDetails details({true, u""});
    const auto result = BuildResultPage(LineList(), kHost, details);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.page.items(), (Items{kHead, kFooter}));
    EXPECT_EQ(kHead.find_first_of(u"\r\n"), std::u16string::npos);
    // Written as text: the footer's lines end with bare LF, the last one with CR LF.
    EXPECT_EQ(result.page.text(), kHead + u"\r\n" + kFooter + u"\r\n");
    EXPECT_EQ(details.calls, 0);
}

TEST(ResultPage, ImageLinksOfAnHttpsSiteKeepItsScheme) {
    CountingDetails details({true, u""});
    const auto result = BuildResultPage(answerOf({u"ОШИБКА <img src=\"/images/a.gif\">"}),
                                        u"https://tracking.test:8443", details);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.page.items(),
              (Items{kHead, uR"(ОШИБКА <img src="https:\\tracking.test:8443/images/a.gif">)", kFooter}));
}

TEST(ResultPage, BuildsTheExamplePageItemByItem) {
    const Items answer = {
        u"<form name=\"search\" method=\"post\">",
        u"<p class=\"page_TITLE\"><b>РЕЗУЛЬТАТЫ ПОИСКА</b></p>",
        u"<img src=\"/images/logo.gif\" border=\"0\">",
        u"<a href=\"javascript:ShowRatesInfo('120.00', '0.00', '15.30', '')\">120.00</a>",
        u"<p class=\"page_TEXT\">Пояснения к таблице:</p>",
        u"<p>Сумма наложенного платежа: 1500.00 руб.</p>",
        u"<p class=\"page_TEXT\">Информация предоставлена ФГУП «Почта России»</p>",
        u"</form>",
    };
    CountingDetails details({true, u"<b>Наложенный платёж</b>\n<p>1500.00 руб.</p>"});
    const auto result = BuildResultPage(answerOf(answer), kHost, details);
    ASSERT_TRUE(result.ok);
    const Items expected = {
        kHead,
        answer[1],
        uR"(<img src="http:\\tracking.test/images/logo.gif" border="0">)",
        answer[3],
        answer[4],
        kTableHeader,
        kRowOpen,
        cells({u"120.00", u" 0.00", u" 15.30", u" "}),
        kRowClose,
        kTableClose,
        u"<b>Наложенный платёж</b>\r\n<p>1500.00 руб.</p>\r\n",
        answer[6],
        kFooter,
    };
    ASSERT_EQ(result.page.size(), 13u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.page[i], expected[i]) << "item " << i;
    }
    EXPECT_EQ(details.calls, 1);
}

TEST(ResultPage, EachStartMarkerStartsCollection) {
    for (const std::u16string marker :
         {u"ОШИБКА", u"ВНИМАНИЕ!", u"К сожалению, информация о почтовом отправлении с номером",
          u"РЕЗУЛЬТАТЫ ПОИСКА"}) {
        CountingDetails details({true, u""});
        const auto line = u"<b>" + marker + u"</b>";
        const auto result = BuildResultPage(answerOf({u"before", line, u"after"}), kHost, details);
        EXPECT_EQ(result.page.items(), (Items{kHead, line, u"after", kFooter})) << text::toUtf8(marker);
    }
}

struct PageCase {
    const char* name;
    Items answer;
    std::u16string details; // the details request's answer text
    Items expected;         // the page, head and footer included
    int detailsCalls;

    // CTest lists the case by its name rather than its bytes.
    friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }
};

const std::u16string kStop = u"Информация предоставлена";
const std::u16string kCod = u"сумма наложенного платежа";
const std::u16string kAnchor = u"Пояснения к таблице:";
const std::u16string kDetails = u"DETAILS\r\n";

class ResultPageCases : public ::testing::TestWithParam<PageCase> {};

TEST_P(ResultPageCases, BuildsThePage) {
    const auto& c = GetParam();
    CountingDetails details({true, c.details});
    const auto result = BuildResultPage(answerOf(c.answer), kHost, details);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.page.items(), c.expected);
    EXPECT_EQ(details.calls, c.detailsCalls);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EdgeCases, ResultPageCases, ::testing::Values(
    // The scan: markers, the stop line and the cash-on-delivery flag in every order.
    PageCase{"NoMarkerNoCashOnDelivery", {u"a", kStop, u"b"}, u"D", {kHead, kFooter}, 0},
    PageCase{"StopBeforeMarkerIsNotCollected",
             {kStop, u"ОШИБКА", u"x"}, u"D", {kHead, u"ОШИБКА", u"x", kFooter}, 0},
    PageCase{"StopAfterMarkerEndsTheScan",
             {u"ОШИБКА", kStop, u"after"}, u"D", {kHead, u"ОШИБКА", kStop, kFooter}, 0},
    PageCase{"MarkerAndStopOnOneLine",
             {u"ВНИМАНИЕ! " + kStop, u"after"}, u"D", {kHead, u"ВНИМАНИЕ! " + kStop, kFooter}, 0},
    PageCase{"CashOnDeliveryInStopLineIsIgnored",
             {u"ОШИБКА", kCod + kStop}, u"D", {kHead, u"ОШИБКА", kCod + kStop, kFooter}, 0},
    PageCase{"CashOnDeliveryAfterStopLineIsIgnored",
             {u"ОШИБКА", kStop, kCod}, u"D", {kHead, u"ОШИБКА", kStop, kFooter}, 0},
    PageCase{"CashOnDeliveryInCollectedLineIsReplaced",
             {u"ОШИБКА", kCod, kStop}, u"D", {kHead, u"ОШИБКА", u"D\r\n", kStop, kFooter}, 1},
    PageCase{"CashOnDeliveryBeforeCollectionGoesAfterHead",
             {kCod, u"ОШИБКА", u"x"}, u"D", {kHead, u"D\r\n", u"ОШИБКА", u"x", kFooter}, 1},
    PageCase{"CashOnDeliveryWithoutAnyMarker", {u"a", kCod}, u"D", {kHead, u"D\r\n", kFooter}, 1},
    PageCase{"OnlyTheFirstMentionIsReplaced",
             {u"ОШИБКА", kCod + u"1", kCod + u"2"}, u"D", {kHead, u"ОШИБКА", u"D\r\n", kCod + u"2", kFooter}, 1},
    PageCase{"EmptyDetailsLeaveAnEmptyItem",
             {u"ОШИБКА", kCod, u"x"}, u"", {kHead, u"ОШИБКА", u"", u"x", kFooter}, 1},
    PageCase{"DetailsLineBreaksBecomeCrLf",
             {u"ОШИБКА", kCod}, u"a\rb\nc\r\nd\n\n", {kHead, u"ОШИБКА", u"a\r\nb\r\nc\r\nd\r\n\r\n", kFooter}, 1},

    // Image links.
    PageCase{"OnlyTheFirstImageLinkIsRewritten",
             {u"ОШИБКА <img src=\"/images/a.gif\"><img src=\"/images/b.gif\">"}, u"",
             {kHead, uR"(ОШИБКА <img src="http:\\tracking.test/images/a.gif"><img src="/images/b.gif">)",
              kFooter}, 0},

    // Tariff arguments.
    PageCase{"ImageLinkBeforeTariffLink",
             {u"ОШИБКА", u"<img src=\"/images/i.gif\"><a href=\"javascript:ShowRatesInfo('1.00','2.00','3.00','4.00')\">"},
             u"",
             {kHead, kTableHeader, kRowOpen, cells({u"1.00", u"2.00", u"3.00", u"4.00"}), kRowClose, kTableClose,
              u"ОШИБКА",
              uR"x(<img src="http:\\tracking.test/images/i.gif"><a href="javascript:ShowRatesInfo('1.00','2.00','3.00','4.00')">)x",
              kFooter}, 0},
    PageCase{"AdjacentQuotesAreAllRemoved",
             {u"ОШИБКА :ShowRatesInfo('5.00','','')"}, u"",
             {kHead, kTableHeader, kRowOpen, cells({u"5.00", u"", u""}), kRowClose, kTableClose,
              u"ОШИБКА :ShowRatesInfo('5.00','','')", kFooter}, 0},
    PageCase{"BlanksAndDoubleQuotes",
             {u"ОШИБКА :ShowRatesInfo(\"1\", \"2\")"}, u"",
             {kHead, kTableHeader, kRowOpen, u"<TD ALIGN=\"center\"> 1</TD><TD ALIGN=\"center\">  2</TD>", kRowClose,
              kTableClose, u"ОШИБКА :ShowRatesInfo(\"1\", \"2\")", kFooter}, 0},
    PageCase{"DecimalCommaSplitsAField",
             {u"ОШИБКА :ShowRatesInfo('1,50','2')"}, u"",
             {kHead, kTableHeader, kRowOpen, cells({u"1", u"50", u"2"}), kRowClose, kTableClose,
              u"ОШИБКА :ShowRatesInfo('1,50','2')", kFooter}, 0},
    PageCase{"ParenthesisInsideArgumentEndsThem",
             {u"ОШИБКА :ShowRatesInfo('a)b','c')"}, u"",
             {kHead, kTableHeader, kRowOpen, cells({u"a"}), kRowClose, kTableClose,
              u"ОШИБКА :ShowRatesInfo('a)b','c')", kFooter}, 0},
    PageCase{"NoClosingParenthesisGivesOneEmptyCell",
             {u"ОШИБКА :ShowRatesInfo('1','2'", u":ShowRatesInfo"}, u"",
             {kHead, kTableHeader, kRowOpen, cells({u""}), kRowClose, kRowOpen, cells({u""}), kRowClose,
              kTableClose, u"ОШИБКА :ShowRatesInfo('1','2'", u":ShowRatesInfo", kFooter}, 0},
    PageCase{"OnlyTheFirstLinkOfAnItemCounts",
             {u"ОШИБКА :ShowRatesInfo('1') :ShowRatesInfo('2')"}, u"",
             {kHead, kTableHeader, kRowOpen, cells({u"1"}), kRowClose, kTableClose,
              u"ОШИБКА :ShowRatesInfo('1') :ShowRatesInfo('2')", kFooter}, 0},

    // The table's place.
    PageCase{"RowsInPageOrderAfterTheFirstExplanation",
             {u"ОШИБКА :ShowRatesInfo('1')", kAnchor + u"1", u":ShowRatesInfo('2')", kAnchor + u"2",
              u":ShowRatesInfo('3')"}, u"",
             {kHead, u"ОШИБКА :ShowRatesInfo('1')", kAnchor + u"1",
              kTableHeader, kRowOpen, cells({u"1"}), kRowClose, kRowOpen, cells({u"2"}), kRowClose,
              kRowOpen, cells({u"3"}), kRowClose, kTableClose,
              u":ShowRatesInfo('2')", kAnchor + u"2", u":ShowRatesInfo('3')", kFooter}, 0},
    PageCase{"ExplanationWithoutTariffLinkGetsNoTable",
             {u"ОШИБКА", kAnchor}, u"", {kHead, u"ОШИБКА", kAnchor, kFooter}, 0},
    PageCase{"TableAndDetailsRightBeforeTheFooter",
             {u"ОШИБКА :ShowRatesInfo('1')", kAnchor, kCod}, u"D",
             {kHead, u"ОШИБКА :ShowRatesInfo('1')", kAnchor, kTableHeader, kRowOpen, cells({u"1"}), kRowClose,
              kTableClose, u"D\r\n", kFooter}, 1}
), [](const auto& testInfo) { return std::string(testInfo.param.name); });
// clang-format on

TEST(ResultPage, ResultBlockIsThePieceOfTheAnswerThatTheBuilderCollects) {
    struct BlockCase {
        std::u16string answer;
        std::u16string block;
    };
    for (const auto& c : {
             BlockCase{u"<p>a</p>\r\n<p>b</p>", u""},
             BlockCase{u"before\r\n<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\nrow\nrow\r" + kStop + u" x\r\nafter",
                       u"<b>РЕЗУЛЬТАТЫ ПОИСКА</b>\r\nrow\nrow\r" + kStop + u" x"},
             // A stop line before the first marker stops nothing.
             BlockCase{kStop + u"\nОШИБКА\nrest", u"ОШИБКА\nrest"},
             BlockCase{u"x\nВНИМАНИЕ! " + kStop + u"\ny", u"ВНИМАНИЕ! " + kStop},
             // Without a stop line the block runs to the answer's end, its line breaks and all.
             BlockCase{u"ОШИБКА\r\n\r\n", u"ОШИБКА\r\n\r\n"},
         }) {
        const std::u16string_view block = ResultBlockOf(c.answer);
        EXPECT_EQ(block, c.block) << text::toUtf8(c.answer);
        CountingDetails details({true, u""});
        auto collected = BuildResultPage(std::u16string_view(c.answer), kHost, details).page.items();
        collected.erase(collected.begin());
        collected.pop_back();
        EXPECT_EQ(LineList(block).items(), collected) << text::toUtf8(c.answer);
    }
}

TEST(ResultPage, FailedDetailsRequestFailsTheBuild) {
    CountingDetails details({false, u"connection refused"});
    const auto result = BuildResultPage(answerOf({u"ОШИБКА", kCod}), kHost, details);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, u"connection refused");
    EXPECT_TRUE(result.page.empty());
    EXPECT_EQ(details.calls, 1);
}

} // namespace
