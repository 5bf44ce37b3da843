#pragma once

#include <string>
#include <string_view>

// The fixed markup of the local result page: the frame around the site's answer and the pieces of the
// tariff table.
namespace page {

// The page's first item: doctype, head with the page's own style classes, and the body's opening tag.
// One line, no line break in it.
std::u16string_view headTemplate();

// The page's last item: closes body and page, then defines the script function that the site's tariff
// links call. Seven lines joined by LF, no LF after the last.
std::u16string_view footerTemplate();

// The tariff table's first item: the table's opening and its header row, seven lines each ended by LF.
std::u16string_view tableHeader();

std::u16string_view rowOpening();
std::u16string_view rowClosing();
std::u16string_view tableClosing();

// Appends to row one tariff cell that holds field as it stands.
void appendTariffCell(std::u16string& row, std::u16string_view field);

} // namespace page
