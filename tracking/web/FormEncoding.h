#pragma once

#include <string>
#include <string_view>
#include <vector>

// Encodes one text of a form: A-Z a-z 0-9 and "*-._" stay, a blank becomes "+", every other character
// becomes its UTF-8 bytes as %XX (upper-case hex); a lone surrogate becomes "&#<code point>;".
std::string encodeFormText(std::u16string_view text);

// The form body: each field split at its first "=" into name and value, both encoded and joined by "="
// again (a field without "=" is encoded whole), the fields joined by "&" in order.
std::string encodeForm(const std::vector<std::u16string>& fields);
