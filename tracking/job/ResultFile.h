#pragma once

#include "text/LineList.h"

#include <string_view>

// Writes a job's output to its result file: every item followed by CR LF, in windows-1251 ("?" for a
// character it lacks) without byte-order mark, mode 0600. A path that holds no file yet is written in
// place, for readers that open it once the job has ended; one that holds a file is replaced in one step,
// so a reader sees the previous file or the complete new one. No temporary file stays behind, nor a part
// of a page at a path that was free. Returns whether the file is in place; never throws.
bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept;
