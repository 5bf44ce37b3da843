#pragma once

#include "LineList.h"

#include <string_view>

// Writes a job's output to its result file: created or truncated, every item followed by CR LF, in
// windows-1251 ("?" for a character it lacks) without byte-order mark, and closed. Returns whether all
// of it was written and the file closed without error; never throws.
bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept;
