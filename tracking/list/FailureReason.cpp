#include "list/FailureReason.h"

#include <cstddef>

#include "text/CharsetDecoding.h"
#include "text/TextRules.h"

namespace {

constexpr std::size_t MaxReasonLength = 300;

// The closing line of every note, which says nothing about the failure.
constexpr std::u16string_view TryAgain = u"попробуйте еще раз.";

} // namespace

std::u16string failureReason(std::string_view noteBytes) {
    const std::u16string note = decodeAnswerBody(noteBytes, "text/plain; charset=windows-1251");
    std::u16string heading;
    std::u16string error;
    std::size_t at = 0;
    while (at < note.size()) {
        std::size_t end = note.find_first_of(u"\r\n", at);
        if (end == std::u16string::npos) {
            end = note.size();
        }
        const std::u16string line = text::trim(std::u16string_view(note).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line == TryAgain) {
            continue;
        }
        if (heading.empty()) {
            heading = line;
        } else {
            error += error.empty() ? u"" : u" ";
            error += line;
        }
        if (heading.size() + error.size() > MaxReasonLength) {
            break;
        }
    }
    std::u16string reason = error.empty() ? heading : heading + u": " + error;
    if (reason.size() > MaxReasonLength) {
        reason.resize(MaxReasonLength);
        if (reason.back() >= 0xD800 && reason.back() <= 0xDBFF) {
            reason.pop_back(); // half a character
        }
        reason += u"…";
    }
    return reason;
}
