#pragma once

#include <string>
#include <string_view>

// The text of a text or CSV file of unknown encoding: by its byte-order mark (UTF-8, UTF-16 LE or BE);
// else UTF-16 by the pattern of its high bytes (those of Latin and Cyrillic, 0x00 and 0x04, at every
// other byte); else UTF-8 when the bytes are well-formed UTF-8; else the Cyrillic encoding that
// uchardet finds (KOI8-R, IBM866, ISO-8859-5, Mac), windows-1251, the Cyrillic encoding of Windows,
// when it finds none of them.
// Non-characters become U+FFFD.
std::u16string decodeTextFile(std::string_view bytes);
