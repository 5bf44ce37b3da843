#pragma once

#include <string>
#include <string_view>

// The pages the simulated tracking site answers with, as windows-1251 bytes. Their phrases and markup
// are those the program looks for in the real site's answers; everything else is filler that a real
// page also has (head, menus, footer).
namespace site_pages {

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

// The cash-on-delivery details fragment for an identifier.
std::string codDetailsFragment(std::string_view identifier);

// Rule: a results page (13 or 14 characters) whose identifier's last digit is even (0, 2, 4, 6, 8)
// carries cash on delivery; an identifier without digits does not.
bool hasCashOnDelivery(std::string_view identifier);

// A 1x1 transparent GIF.
std::string_view pixelGif();

} // namespace site_pages
