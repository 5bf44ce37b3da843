#pragma once

#include <string>
#include <string_view>

// The gzip form of some bytes (RFC 1952: header, deflate data, CRC-32 and size), as a server sends a
// body with "Content-Encoding: gzip".
std::string gzipEncode(std::string_view bytes);
