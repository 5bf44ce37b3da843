#pragma once

#include "text/LineList.h"

#include <string_view>

// Writes a job's output to its result file: every item followed by CR LF, in windows-1251 ("?" for a
// character it lacks) without byte-order mark, mode 0600. The file is replaced in one step: a reader sees
// the previous file (or none) or the complete new one, and no temporary file stays behind. Returns whether
// the file is in place; never throws.
bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept;
