#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pages the simulated tracking site answers with, as windows-1251 bytes. Their phrases and markup
// are those the program looks for in the real site's answers; everything else is filler that a real
// page also has (head, menus, footer).
namespace site_pages {

// Text with the characters markup gives a meaning (& < > ") written as references, for a page or an XML
// answer.
std::string escapeHtml(std::string_view raw);

// windows-1251 bytes of a UTF-8 text; characters the code page lacks become '?'.
std::string toWindows1251(std::string_view utf8);

// The login form the site shows to a visitor without a session: holds "Авторизация".
std::string loginFormPage();

// The page after a successful login.
std::string welcomePage(std::string_view login);

// The answer to a search for an identifier (as sent, UTF-8): the results block with the history, the
// tariff link, the explanation line, the cash-on-delivery line where it applies and the closing line.
// An identifier of neither 13 nor 14 characters gets the site's notice instead.
std::string searchResultPage(std::string_view identifier);

// How an item's story ends when the simulator moves items along (site-simulator --progress), by the
// last digit of its identifier: 0 and 7 delivered, 1 and 9 returned to the sender, 2 and 8 waiting at the
// post office, 3 a failed delivery attempt, 4 stuck (its few operations weeks old), 5 not found (the
// site's notice, at every stage), 6 lost. An identifier without digits is delivered.
enum class Ending { delivered, returnedToSender, waitingAtPostOffice, failedAttempt, stuck, notFound, lost };
Ending endingOf(std::string_view identifier);

// How many operations an identifier's story has in all (0 for one that is not found).
std::size_t storyLength(std::string_view identifier);

// Where a moving item's story stands. Times are wall-clock seconds since 01.01.1970 00:00 of the site's
// local clock, as its pages write them.
struct Stage {
    std::size_t shown = 1;      // operations shown so far; the story's length at most
    std::int64_t firstSeen = 0; // when the site first saw the identifier: its first operation's time
    std::int64_t interval = 60; // seconds between one operation and the next
    std::int64_t now = 0;       // the time the page says its information is of
};

// The answer to a search for an identifier whose story stands at stage: the history shows the story's
// first operations, dated from firstSeen on, one interval apart (a stuck item's weeks before it). An
// item that is not found, or an identifier of neither 13 nor 14 characters, gets the site's notice.
std::string searchResultPage(std::string_view identifier, const Stage& stage);

// One operation of an identifier's story at a stage, as the API gives it: with its codes (OperType,
// OperAttr) and its place's index apart from its name.
struct StoryOperation {
    std::int64_t when = 0; // wall-clock seconds, as Stage's
    std::string name;
    std::string attribute;
    std::string index;
    std::string place;
    int type = 0;
    int attributeCode = 0;
};

// The first operations of the identifier's story at stage, as searchResultPage shows them.
std::vector<StoryOperation> storyOperations(std::string_view identifier, const Stage& stage);

// Whether an identifier is one the site searches: 13 or 14 characters.
bool isSearchableLength(std::string_view identifier);

// The cash on delivery of an identifier that has one, in kopecks (what its pages show in roubles).
unsigned codKopecks(std::string_view identifier);

// The cash-on-delivery details fragment for an identifier.
std::string codDetailsFragment(std::string_view identifier);

// Rule: a results page (13 or 14 characters) whose identifier's last digit is even (0, 2, 4, 6, 8)
// carries cash on delivery; an identifier without digits does not.
bool hasCashOnDelivery(std::string_view identifier);

// A 1x1 transparent GIF.
std::string_view pixelGif();

} // namespace site_pages
