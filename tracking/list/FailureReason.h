#pragma once

#include <string>
#include <string_view>

// A failed job's reason in one line, from the failure note it wrote (windows-1251 bytes): the note's
// heading and its error text, e.g. "Ошибка автаризации: connection refused". At most a few hundred
// characters; empty for an empty note.
std::u16string failureReason(std::string_view noteBytes);
