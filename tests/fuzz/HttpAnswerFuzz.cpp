// Arbitrary bytes as a site's answer: the reader must never crash, must read the same answer whatever
// piece sizes the stream delivers, and must never use more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpAnswerReader.h"

namespace {

struct Read {
    HttpAnswerReader reader;
    std::size_t used = 0;
};

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Feeds input in pieces of step bytes (all at once when step is 0), then closes when asked.
void readInPieces(Read& read, std::string_view input, std::size_t step, bool closeAtEnd,
                  HttpAnswerReader::Limits limits) {
    read.reader = HttpAnswerReader(limits);
    std::size_t offset = 0;
    while (offset < input.size()) {
        const auto piece = input.substr(offset, step == 0 ? input.size() : step);
        const auto used = read.reader.feed(piece);
        check(used <= piece.size());
        read.used += used;
        offset += piece.size();
        if (used < piece.size())
            break;
    }
    if (closeAtEnd)
        read.reader.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t step = data[0] % 17 + 1;
    const bool closeAtEnd = (data[1] & 1) != 0;
    HttpAnswerReader::Limits limits;
    if ((data[1] & 2) != 0) {
        limits.maxHeaderBytes = 256;
        limits.maxBodyBytes = 512;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    Read whole, pieces;
    readInPieces(whole, input, 0, closeAtEnd, limits);
    readInPieces(pieces, input, step, closeAtEnd, limits);

    check(whole.reader.progress() == pieces.reader.progress());
    check(whole.used <= input.size());
    if (closeAtEnd)
        check(whole.reader.progress() != HttpAnswerReader::Progress::NeedMore);
    if (whole.reader.progress() == HttpAnswerReader::Progress::Complete) {
        const auto& a = whole.reader.answer();
        const auto& b = pieces.reader.answer();
        check(whole.used == pieces.used); // what follows the answer stays for the next one
        check(a.status >= 100 && a.status <= 999);
        check(a.statusLine.rfind("HTTP/", 0) == 0);
        check(a.statusLine == b.statusLine && a.body == b.body && a.fields.size() == b.fields.size());
        check(a.bodyCutShort == b.bodyCutShort && a.bodyEndedByClose == b.bodyEndedByClose);
        check(a.body.size() <= limits.maxBodyBytes);
        (void)a.field("Location");
        (void)a.fieldHasToken("Connection", "keep-alive");
    }
    if (whole.reader.progress() == HttpAnswerReader::Progress::Failed)
        check(!whole.reader.error().empty());
    return 0;
}
