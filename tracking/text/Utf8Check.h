#pragma once

#include <string_view>

// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8(std::string_view bytes);
