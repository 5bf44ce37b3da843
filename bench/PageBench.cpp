// Time to build the result page from search answers of growing size.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "page/CodDetailsSource.h"
#include "page/ResultPage.h"
#include "text/LineList.h"

namespace {

class FixedDetails : public CodDetailsSource {
public:
    RequestResult GetCodDetails() override {
        return {
            true,
            u"<TABLE CLASS=\"page_TEXT\">\n<TR><TD>Сумма наложенного платежа</TD><TD>1500.00 руб.</TD></TR>\n"
            u"<TR><TD>Статус</TD><TD>Оплачен</TD></TR>\n</TABLE>"};
    }
};

// A search answer of about the given number of characters, shaped like the site's: a preamble, the
// result block with the item's history (a tariff link every 20 lines, now and then an image), one
// cash-on-delivery line, the explanation line, the stop line and a tail.
LineList answerOfSize(std::size_t characters) {
    LineList answer;
    std::size_t total = 0;
    const auto add = [&](std::u16string line) {
        total += line.size() + 2;
        answer.append(std::move(line));
    };
    add(u"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\"></HEAD>");
    add(u"<BODY><FORM NAME=\"search\" METHOD=\"post\" ACTION=\"/servlet/track\">");
    add(u"<P CLASS=\"page_TITLE\">РЕЗУЛЬТАТЫ ПОИСКА</P>");
    add(u"<P CLASS=\"page_TEXT\">Сумма наложенного платежа: 1500.00 руб.</P>");
    const std::u16string history =
        u"<TR VALIGN=\"top\" CLASS=\"row_0_light\"><TD>12.03.2026 14:22</TD><TD>Прибыло в место вручения</TD>"
        u"<TD>101000 Москва Почтамт</TD><TD>0.250</TD></TR>";
    const std::u16string image = u"<TR><TD><IMG SRC=\"/images/arrow.gif\" WIDTH=\"9\" HEIGHT=\"9\" "
                                 u"BORDER=\"0\"></TD><TD>Вручение</TD></TR>";
    const std::u16string tariff = u"<TR><TD><A HREF=\"javascript:ShowRatesInfo('120.00', '0.00', '15.30', "
                                  u"'0.00')\">120.00</A></TD><TD>Приём</TD></TR>";
    // add() grows total; a while loop, as clang cannot see that through the lambda (-Wfor-loop-analysis).
    std::size_t line = 0;
    while (total + 400 < characters) {
        if (line % 20 == 0) {
            add(tariff);
        } else if (line % 7 == 0) {
            add(image);
        } else {
            add(history);
        }
        ++line;
    }
    add(u"<P CLASS=\"page_TEXT\">Пояснения к таблице:</P>");
    add(u"<P CLASS=\"page_TEXT\">Информация предоставлена ФГУП «Почта России»</P>");
    add(u"</FORM></BODY></HTML>");
    return answer;
}

void BM_BuildResultPage(benchmark::State& state) {
    const auto characters = static_cast<std::size_t>(state.range(0));
    const auto answer = answerOfSize(characters);
    const std::u16string host = u"tracking.example.ru";
    FixedDetails details;
    for (auto _ : state) {
        auto result = BuildResultPage(answer, host, details);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["lines"] = static_cast<double>(answer.size());
}

BENCHMARK(BM_BuildResultPage)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
