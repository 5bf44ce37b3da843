#pragma once

#include <string>
#include <string_view>

// The text of a text or CSV file of unknown encoding: by its byte-order mark (UTF-8, UTF-16 LE or BE),
// else UTF-8 when the bytes are well-formed UTF-8, else windows-1251, the Cyrillic encoding of Windows.
// Non-characters become U+FFFD.
std::u16string decodeTextFile(std::string_view bytes);
