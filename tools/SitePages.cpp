/*
 * Builds the simulated site's HTML pages, and the stories of postal items that they show, from
 * nothing but the identifier and a Stage. The identifier's last digit picks the ending and whether
 * there is cash on delivery; a seed folded from its digits picks amounts and the destination, so
 * the same identifier gives the same item again. storyOperations() gives the operations as data,
 * and storyAt() turns them into table rows. Blocks are put together as UTF-8, and the public page
 * functions convert the finished text to windows-1251 once, at the end.
 */
#include "SitePages.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "text/TextRules.h"

namespace site_pages {
namespace {

const std::string lineEnd = "\r\n";

// The few characters outside ASCII and Cyrillic that the pages use.
char windows1251Of(char16_t c) {
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    // Both alphabets' 64 letters from А to я stand in the same order in Unicode and windows-1251,
    // so an offset is enough: П is 15 after А and becomes 0xCF. Ё and ё lie outside that run and
    // need their own cases below.
    if (c >= u'А' && c <= u'я') {
        return static_cast<char>(0xC0 + (c - u'А'));
    }
    switch (c) {
    case u'Ё':
        return '\xA8';
    case u'ё':
        return '\xB8';
    case u'№':
        return '\xB9';
    case u'«':
        return '\xAB';
    case u'»':
        return '\xBB';
    case u'©':
        return '\xA9';
    case u'—':
        return '\x97';
    case u'–':
        return '\x96';
    case u'\u00A0':
        return '\xA0';
    default:
        return '?';
    }
}

// Letters are dropped wherever they stand, so the last digit of RA123456785RU is 5, although the
// identifier ends in letters.
std::string digitsOf(std::string_view identifier) {
    std::string digits;
    for (const char c : identifier) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

// A small number derived from the identifier, so that every item has its own but stable figures.
unsigned seedOf(std::string_view identifier) {
    const std::string digits = digitsOf(identifier);
    // Folds the digits as if in base 7: 1, 2, 3 give (1 * 7 + 2) * 7 + 3 = 66. Long identifiers
    // may wrap around, which is well defined for unsigned and still gives the same value each
    // time. No digits give 0.
    return std::accumulate(digits.begin(), digits.end(), 0u,
                           [](unsigned sum, char c) { return sum * 7u + static_cast<unsigned>(c - '0'); });
}

// Whole numbers keep the amounts exact; 150005 becomes "1500.05", the padding keeping the zero.
std::string money(unsigned kopecks) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%u.%02u", kopecks / 100u, kopecks % 100u);
    return buffer.data();
}

// The last line gets its line end too, so blocks can be put one after another without a separator.
std::string join(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += lineEnd;
    }
    return out;
}

// The title goes in unescaped, so it must be fixed text. The charset named in the head holds only
// if the whole page passes through toWindows1251().
std::string pageHead(std::string_view title) {
    return join({
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
        "<html>",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
        "<title>" + std::string{title} + "</title>",
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/css/main.css\">",
        "</head>",
        "<body class=\"body\">",
        "<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">",
        "<tr><td><img src=\"/images/logo.gif\" width=\"180\" height=\"60\" alt=\"Почта России\"></td>",
        "<td class=\"page_TEXT\"><a href=\"/jsp/index.jsp\">Главная</a> | <a "
        "href=\"/servlet/track_post_item\">Отслеживание отправлений</a> | <a "
        "href=\"/servlet/user?action=logout\">Выход</a></td></tr>",
        "</table>",
    });
}

std::string pageFoot() {
    return join({
        "<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">",
        "<tr><td class=\"page_TEXT\">© ФГУП «Почта России», 2026. Служба поддержки: "
        "8-800-100-00-00</td></tr>",
        "</table>",
        "</body>",
        "</html>",
    });
}

// The identifier is what a user typed, and it returns inside a double-quoted attribute; without
// the escaping a quote in it would end the attribute.
std::string searchForm(std::string_view identifier) {
    return join({
        "<form name=\"search\" action=\"/servlet/track_post_item\" method=\"post\">",
        "<input type=\"hidden\" name=\"action\" value=\"search\">",
        "<input type=\"hidden\" name=\"searchType\" value=\"barCode\">",
        "<input type=\"hidden\" name=\"show_form\" value=\"yes\">",
        "<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">",
        "<tr><td class=\"page_TEXT\">Номер отправления:</td>",
        "<td><input type=\"text\" name=\"barCode\" size=\"20\" maxlength=\"14\" value=\"" +
            escapeHtml(identifier) + "\"></td>",
        "<td><input type=\"submit\" name=\"barCodeSearchBtn\" value=\"Поиск\"></td></tr>",
        "</table>",
        "</form>",
    });
}

// A row ready for display: the time is already text, and the place includes its postal index.
// historyTable() inserts these strings as they are, so they must hold no raw user input.
struct Operation {
    std::string when;
    std::string name;
    std::string place;
    std::string attribute;
};

std::string destinationOf(std::string_view identifier) {
    // Gives six digits from 101000 to 189999; seed 66 gives 101066.
    return std::to_string(101000u + (seedOf(identifier) % 89000u));
}

// The history of every item when items do not move: delivered in December 2026.
std::vector<Operation> deliveredInDecember(std::string_view identifier) {
    const std::string destination = destinationOf(identifier);
    return {
        {"01.12.2026 10:15", "Приём", "101000 Москва", "Единичный"},
        {"01.12.2026 21:40", "Обработка", "102976 Москва ПЧТ", "Сортировка"},
        {"02.12.2026 04:05", "Обработка", "102976 Москва ПЧТ", "Покинуло место приёма"},
        {"04.12.2026 13:22", "Обработка", destination + " Отделение связи", "Прибыло в место вручения"},
        {"05.12.2026 11:08", "Вручение", destination + " Отделение связи", "Вручение адресату"},
    };
}

std::string historyTable(std::string_view identifier, const std::vector<Operation>& operations) {
    const unsigned seed = seedOf(identifier);
    // The two amounts run from 120.00 to 169.90 and from 15.30 to 19.75; seed 66 gives 126.60 and
    // 18.60. The arguments stand in single quotes because the link itself is in a double-quoted
    // attribute.
    const std::string rates = "javascript:ShowRatesInfo('" + money(12000u + (seed % 500u) * 10u) +
                              "','0.00','" + money(1530u + (seed % 90u) * 5u) + "','')";

    std::string out = join({
        "<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">",
        "<tr class=\"row_HEADER_dark\" align=\"center\">",
        "<td width=\"130\">Дата и время</td><td width=\"150\">Операция</td>"
        "<td width=\"260\">Индекс и название места</td><td width=\"200\">Атрибут</td><td>Тариф</td>",
        "</tr>",
    });
    bool light = true;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& operation = operations[i];
        const std::string tariff =
            i == 0
                ? "<a href=\"" + rates + "\"><img src=\"/images/rates.gif\" border=\"0\" alt=\"Тариф\"></a>"
                : "&nbsp;";
        out += join({
            std::string{"<tr valign=\"top\" class=\""} + (light ? "row_1_light" : "row_0_light") + "\">",
            "<td>" + operation.when + "</td><td>" + operation.name + "</td><td>" + operation.place +
                "</td><td>" + operation.attribute + "</td><td align=\"center\">" + tariff + "</td>",
            "</tr>",
        });
        light = !light;
    }
    out += "</table>" + lineEnd;
    return out;
}

// asOf: the time the closing line says the information is of.
std::string resultsBlock(std::string_view identifier, const std::vector<Operation>& operations,
                         std::string_view asOf) {
    // The escaped form is for output only. The helpers below take the raw identifier, since
    // escaping could add to its length, which hasCashOnDelivery() checks.
    const std::string shown = escapeHtml(identifier);
    std::string out = join({
        "<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">",
        "<tr><td>",
        "<p class=\"page_TITLE\"><b>РЕЗУЛЬТАТЫ ПОИСКА</b></p>",
        "<p class=\"page_TEXT\">Почтовое отправление № <b>" + shown + "</b></p>",
        "<p><img src=\"/images/barcode.gif\" width=\"190\" height=\"40\" alt=\"Штрихкод\"></p>",
        "<img src=\"/images/spacer.gif\" width=\"1\" height=\"8\" alt=\"\">",
    });
    out += historyTable(identifier, operations);
    out += join({
        "<p class=\"page_TEXT_bold\">Пояснения к таблице:</p>",
        "<p class=\"page_TEXT\">Дата и время указаны местные для места проведения операции.</p>",
        "<p class=\"page_TEXT\">Тарифные сборы показывает ссылка в графе «Тариф».</p>",
    });
    if (hasCashOnDelivery(identifier)) {
        // The amount comes from codKopecks(), as in codDetailsFragment(), so the page and the
        // details agree.
        out += "<p class=\"page_TEXT_bold\">Отправление принято с суммой наложенного платежа " +
               money(codKopecks(identifier)) + " руб.</p>" + lineEnd;
    }
    out += join({
        "<p class=\"page_TEXT\">Информация предоставлена " +
            std::string{"ФГУП «Почта России» по состоянию на "} + std::string{asOf} + ".</p>",
        "</td></tr>",
        "</table>",
    });
    return out;
}

// "dd.MM.yyyy HH:mm" of wall-clock seconds since 01.01.1970 00:00.
std::string wallClock(std::int64_t seconds) {
    using namespace std::chrono;
    // The seconds are already local wall time; treating them as system time merely splits them
    // into date and time, with no time zone applied. 122700 gives "02.01.1970 10:05".
    const sys_seconds at{std::chrono::seconds{seconds}};
    // floor rather than a truncating cast, so that a time before 1970 would still fall on the
    // right day with a positive time of day.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return buffer.data();
}

// Kept abstract in the steps, since the destination's index depends on the identifier;
// storyOperations() fills in the real index and place.
enum class Where { origin, sorting, destination };

// An operation of a story, with the codes the API gives it (OperType, OperAttr).
struct Step {
    const char* name;
    const char* attribute;
    Where where;
    int type;
    int attributeCode;
};

// Every story starts so; then the item arrives at its post office, unless it stops or is lost on the way.
constexpr std::array<Step, 3> kDeparture{{
    {"Приём", "Единичный", Where::origin, 1, 1},
    {"Обработка", "Сортировка", Where::sorting, 8, 1},
    {"Обработка", "Покинуло место приёма", Where::sorting, 8, 20},
}};
constexpr Step kArrival{"Обработка", "Прибыло в место вручения", Where::destination, 8, 2};

// Gives the full story, however much of it has happened yet. The lengths follow from the ending: 5
// steps for delivered, waiting and failed attempt, 8 for returned, 4 for lost, 3 for stuck and
// none for not found. The order matters, as a step's position decides its time.
std::vector<Step> storyOf(Ending ending) {
    std::vector<Step> steps(kDeparture.begin(), kDeparture.end());
    switch (ending) {
    case Ending::delivered:
        steps.insert(steps.end(), {kArrival, {"Вручение", "Вручение адресату", Where::destination, 2, 1}});
        break;
    case Ending::returnedToSender:
        steps.insert(steps.end(), {kArrival,
                                   {"Хранение", "Истёк срок хранения", Where::destination, 6, 1},
                                   {"Возврат", "Истёк срок хранения", Where::destination, 3, 1},
                                   {"Обработка", "Прибыло в место возврата", Where::origin, 8, 21},
                                   {"Вручение", "Вручение отправителю", Where::origin, 2, 2}});
        break;
    case Ending::waitingAtPostOffice:
        steps.insert(steps.end(),
                     {kArrival,
                      {"Обработка", "Извещение опущено в почтовый ящик адресата", Where::destination, 8, 2}});
        break;
    case Ending::failedAttempt:
        steps.insert(steps.end(), {kArrival,
                                   {"Неудачная попытка вручения", "Временное отсутствие адресата",
                                    Where::destination, 12, 1}});
        break;
    case Ending::lost:
        steps.push_back({"Утрата", "Признано утраченным", Where::sorting, 18, 1});
        break;
    // Nothing is added: the item left the sorting centre and never arrived.
    case Ending::stuck:
        break;
    case Ending::notFound:
        steps.clear();
        break;
    }
    return steps;
}

} // namespace

// Works through the raw text once, so the & of an entity it has just written is not escaped again;
// calling it on escaped text would do that. Single quotes pass unchanged, so in an attribute the
// result belongs between double quotes.
std::string escapeHtml(std::string_view raw) {
    std::string out;
    for (const char c : raw) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Counts after decoding, not in bytes: 13 Cyrillic letters take 26 bytes in UTF-8 and still count
// as 13.
bool isSearchableLength(std::string_view identifier) {
    const std::size_t length = text::fromUtf8(identifier).size();
    return length == 13 || length == 14;
}

// From 500.00 to 1499.75 roubles in steps of 25 kopecks; seed 66 gives 51650, shown as 516.50. It
// gives a figure for any identifier, so callers ask hasCashOnDelivery() first.
unsigned codKopecks(std::string_view identifier) {
    return 50000u + (seedOf(identifier) % 4000u) * 25u;
}

// Gives the first stage.shown operations, oldest first, or the whole story when shown is larger.
// The caller decides how many have happened: stage.now is not looked at here.
std::vector<StoryOperation> storyOperations(std::string_view identifier, const Stage& stage) {
    constexpr std::int64_t day = 86'400;
    const Ending ending = endingOf(identifier);
    const std::vector<Step> steps = storyOf(ending);
    const std::string destination = destinationOf(identifier);
    std::vector<StoryOperation> operations;
    for (std::size_t i = 0; i < steps.size() && i < stage.shown; ++i) {
        const auto step = static_cast<std::int64_t>(i);
        // A stuck item moved weeks ago, its operations hours apart, and never since.
        const std::int64_t when = ending == Ending::stuck ? stage.firstSeen - 40 * day + step * 7 * 3600
                                                          : stage.firstSeen + step * stage.interval;
        // The two empty strings are the index and place, which the switch below fills in.
        StoryOperation operation{when, steps[i].name, steps[i].attribute,    "",
                                 "",   steps[i].type, steps[i].attributeCode};
        switch (steps[i].where) {
        case Where::origin:
            operation.index = "101000";
            operation.place = "Москва";
            break;
        case Where::sorting:
            operation.index = "102976";
            operation.place = "Москва ПЧТ";
            break;
        case Where::destination:
            operation.index = destination;
            operation.place = "Отделение связи";
            break;
        }
        operations.push_back(std::move(operation));
    }
    return operations;
}

namespace {

// The first operations of the identifier's story as the site shows them at stage.
std::vector<Operation> storyAt(std::string_view identifier, const Stage& stage) {
    std::vector<Operation> operations;
    for (const StoryOperation& step : storyOperations(identifier, stage)) {
        operations.push_back(
            {wallClock(step.when), step.name, step.index + " " + step.place, step.attribute});
    }
    return operations;
}

// Shown in place of results when isSearchableLength() refuses the identifier, which may thus be of
// any length and content and has to be escaped.
std::string noticeBlock(std::string_view identifier) {
    return join({
        "<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">",
        "<tr><td>",
        "<p class=\"page_ERROR\">ВНИМАНИЕ! Номер почтового отправления «" + escapeHtml(identifier) +
            "» должен состоять из 13 или 14 символов.</p>",
        "<p class=\"page_TEXT\">Информация предоставлена ФГУП «Почта России».</p>",
        "</td></tr>",
        "</table>",
    });
}

// For identifiers of a proper length whose story is endingOf()'s notFound.
std::string notFoundBlock(std::string_view identifier) {
    return join({
        "<table width=\"910\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">",
        "<tr><td>",
        "<p class=\"page_ERROR\">К сожалению, информация о почтовом отправлении с номером " +
            escapeHtml(identifier) + " не найдена.</p>",
        "<p class=\"page_TEXT\">Информация предоставлена ФГУП «Почта России».</p>",
        "</td></tr>",
        "</table>",
    });
}

} // namespace

// Takes the complete UTF-8 page and gives one byte per UTF-16 unit. It must run once only: its
// output is no longer UTF-8, so decoding it again would spoil the Cyrillic text. Characters that
// windows1251Of() does not know become question marks.
std::string toWindows1251(std::string_view utf8) {
    const std::u16string wide = text::fromUtf8(utf8);
    std::string out;
    out.reserve(wide.size());
    for (const char16_t c : wide) {
        out += windows1251Of(c);
    }
    return out;
}

std::string loginFormPage() {
    return toWindows1251(
        pageHead("Отслеживание почтовых отправлений") +
        join({
            "<form name=\"login\" action=\"/servlet/user\" method=\"post\">",
            "<input type=\"hidden\" name=\"action\" value=\"login\">",
            "<table width=\"400\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">",
            "<tr class=\"row_HEADER_dark\"><td colspan=\"2\">Авторизация</td></tr>",
            "<tr class=\"row_1_light\"><td>Имя пользователя</td><td><input type=\"text\" "
            "name=\"login\" size=\"20\"></td></tr>",
            "<tr class=\"row_1_light\"><td>Пароль</td><td><input type=\"password\" "
            "name=\"password\" size=\"20\"></td></tr>",
            "<tr class=\"row_0_light\"><td colspan=\"2\" align=\"center\"><input type=\"submit\" "
            "name=\"submit\" value=\"OK\"></td></tr>",
            "</table>",
            "</form>",
        }) +
        pageFoot());
}

// The login is escaped, as it comes back into the page as text.
std::string welcomePage(std::string_view login) {
    return toWindows1251(pageHead("Отслеживание почтовых отправлений") +
                         join({"<p class=\"page_TEXT\">Добро пожаловать, " + escapeHtml(login) + ".</p>"}) +
                         searchForm("") + pageFoot());
}

// The page for items that do not move. It does not ask endingOf(), so even an identifier ending in
// 5 appears as delivered here; the overload with a Stage tells the different stories.
std::string searchResultPage(std::string_view identifier) {
    return toWindows1251(pageHead("Отслеживание почтовых отправлений") + searchForm(identifier) +
                         (isSearchableLength(identifier)
                              ? resultsBlock(identifier, deliveredInDecember(identifier), "05.12.2026 12:00")
                              : noticeBlock(identifier)) +
                         pageFoot());
}

Ending endingOf(std::string_view identifier) {
    // The position in the table is the digit, so reordering the entries changes the story of
    // existing identifiers. All ten digits need an entry, as the lookup below has no other bounds
    // check.
    static constexpr std::array<Ending, 10> byLastDigit{
        Ending::delivered,
        Ending::returnedToSender,
        Ending::waitingAtPostOffice,
        Ending::failedAttempt,
        Ending::stuck,
        Ending::notFound,
        Ending::lost,
        Ending::delivered,
        Ending::waitingAtPostOffice,
        Ending::returnedToSender,
    };
    const std::string digits = digitsOf(identifier);
    // back() needs at least one digit, so an identifier without digits takes the delivered story.
    return digits.empty() ? Ending::delivered : byLastDigit[static_cast<std::size_t>(digits.back() - '0')];
}

// The value of Stage's shown from which the story is complete; 0 for an item that is not found.
std::size_t storyLength(std::string_view identifier) {
    return storyOf(endingOf(identifier)).size();
}

std::string searchResultPage(std::string_view identifier, const Stage& stage) {
    std::string block;
    // The length is checked first: a short identifier ending in 5 gets the notice about its
    // length, not the page for an unknown item.
    if (!isSearchableLength(identifier)) {
        block = noticeBlock(identifier);
    } else if (endingOf(identifier) == Ending::notFound) {
        block = notFoundBlock(identifier);
    } else {
        block = resultsBlock(identifier, storyAt(identifier, stage), wallClock(stage.now));
    }
    return toWindows1251(pageHead("Отслеживание почтовых отправлений") + searchForm(identifier) + block +
                         pageFoot());
}

// A piece of HTML without page head or foot, which therefore does its own conversion to
// windows-1251.
std::string codDetailsFragment(std::string_view identifier) {
    const std::string shown = escapeHtml(identifier);
    if (!hasCashOnDelivery(identifier)) {
        return toWindows1251(join({"<p class=\"page_TEXT\">Сведения о наложенном платеже по отправлению " +
                                   shown + " отсутствуют.</p>"}));
    }
    static const std::array<const char*, 4> recipients{"ООО «Ромашка»", "ИП Иванов И. И.",
                                                       "АО «Северный ветер»", "ООО «Книжный мир»"};
    // The seed picks the recipient and the payment's state. Its parity is that of the sum of the
    // digits, not of the last digit, so both states occur among items with cash on delivery: 1, 2
    // give seed 9 and an awaited payment, 2, 2 give 16 and one paid out.
    const unsigned seed = seedOf(identifier);
    return toWindows1251(join({
        "<table width=\"910\" cellspacing=\"1\" cellpadding=\"2\" border=\"0\" align=\"center\">",
        "<tr class=\"row_HEADER_dark\"><td colspan=\"2\">Сведения о наложенном платеже</td></tr>",
        "<tr class=\"row_1_light\"><td width=\"300\">Номер отправления</td><td>" + shown + "</td></tr>",
        "<tr class=\"row_0_light\"><td>Сумма наложенного платежа</td><td>" + money(codKopecks(identifier)) +
            " руб.</td></tr>",
        std::string{"<tr class=\"row_1_light\"><td>Получатель платежа</td><td>"} +
            recipients[seed % recipients.size()] + "</td></tr>",
        std::string{"<tr class=\"row_0_light\"><td>Состояние</td><td>"} +
            (seed % 2 == 0 ? "Выплачен получателю 08.12.2026" : "Ожидает выплаты") + "</td></tr>",
        "</table>",
    }));
}

// True for a proper length and an even last digit. The not-found ending belongs to 5, an odd
// digit, so an unknown item never has cash on delivery.
bool hasCashOnDelivery(std::string_view identifier) {
    const std::string digits = digitsOf(identifier);
    return isSearchableLength(identifier) && !digits.empty() && (digits.back() - '0') % 2 == 0;
}

std::string_view pixelGif() {
    static const char bytes[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00"
        "\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
    // The size comes from the array, less the terminating zero, because the picture has zero bytes
    // inside. The array is static, so the view stays valid after the return.
    return {bytes, sizeof(bytes) - 1};
}

} // namespace site_pages
