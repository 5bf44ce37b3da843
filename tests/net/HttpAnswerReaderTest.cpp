#include "net/HttpAnswerReader.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using Progress = HttpAnswerReader::Progress;

struct Outcome {
    Progress progress = Progress::NeedMore;
    std::string statusLine;
    int status = 0;
    std::string body;
    bool cutShort = false;
    std::string rest; // bytes left after the answer
};

// Feeds the input in two pieces split at split, then closes when closeAtEnd.
Outcome readSplit(const std::string& input, std::size_t split, bool closeAtEnd) {
    HttpAnswerReader reader;
    Outcome outcome;
    std::size_t used = reader.feed(std::string_view(input).substr(0, split));
    if (used == split)
        used += reader.feed(std::string_view(input).substr(split));
    if (closeAtEnd)
        reader.close();
    outcome.progress = reader.progress();
    outcome.statusLine = reader.answer().statusLine;
    outcome.status = reader.answer().status;
    outcome.body = reader.answer().body;
    outcome.cutShort = reader.answer().bodyCutShort;
    outcome.rest = input.substr(used);
    return outcome;
}

struct Case {
    const char* name;
    std::string input;
    bool closeAtEnd;
    Progress progress;
    int status;
    std::string body;
    bool cutShort;
    std::string rest;
};

// Every answer is read the same whichever byte the stream splits it at.
TEST(HttpAnswerReader, ReadsAnswersSplitAtEveryByte) {
    const Case cases[] = {
        {"by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloNEXT", false, Progress::Complete, 200,
         "hello", false, "NEXT"},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", false, Progress::Complete, 200, "hi",
         false, ""},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\nT: 1\r\n\r\nNEXT",
         false, Progress::Complete, 200, "abc", false, "NEXT"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, Progress::Complete, 200, "all of it", false,
         ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", true, Progress::Complete, 200,
         "short", true, ""},
        {"no body on 204", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", false,
         Progress::Complete, 204, "", false, "abc"},
        {"interim answer ends at its header", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", false,
         Progress::Complete, 100, "", false, "HTTP/1.1 200 OK\r\n"},
        {"equal repeated lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1, 1\r\nContent-Length: 1\r\n\r\nx",
         false, Progress::Complete, 200, "x", false, ""},
        {"empty lines before the status line", "\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
         false, Progress::Complete, 404, "", false, ""},
        {"closed in the header", "HTTP/1.1 200 OK\r\nContent-Le", true, Progress::Failed, 200, "", false, ""},
        {"garbage status line", "HTTP/1.1 2000 OK\r\n\r\n", false, Progress::Failed, 0, "", false, ""},
        {"not HTTP", "<html>hello</html>\r\n", false, Progress::Failed, 0, "", false, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
         Progress::Failed, 200, "", false, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Progress::Failed, 200, "",
         false, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         Progress::Failed, 200, "", false, ""},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
         false, Progress::Failed, 200, "a", false, ""},
    };
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.input.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            const auto outcome = readSplit(c.input, split, c.closeAtEnd);
            ASSERT_EQ(outcome.progress, c.progress);
            EXPECT_EQ(outcome.status, c.status);
            if (c.progress == Progress::Complete) {
                EXPECT_EQ(outcome.body, c.body);
                EXPECT_EQ(outcome.cutShort, c.cutShort);
                EXPECT_EQ(outcome.rest, c.rest);
            }
        }
    }
}

struct Fed {
    Progress progress = Progress::NeedMore;
    std::size_t used = 0;
    std::string body;
    bool bodyDropped = false;
};

// Feeds input in pieces of step bytes (all at once when step is 0), stopping at the first piece the
// reader does not use up, as a connection does.
Fed feedInPieces(std::string_view input, std::size_t step, HttpAnswerReader::Limits limits) {
    HttpAnswerReader reader(limits);
    Fed fed;
    for (std::size_t offset = 0; offset < input.size();) {
        const auto piece = input.substr(offset, step == 0 ? input.size() : step);
        const auto used = reader.feed(piece);
        fed.used += used;
        offset += piece.size();
        if (used < piece.size())
            break;
    }
    fed.progress = reader.progress();
    fed.body = reader.answer().body;
    fed.bodyDropped = reader.answer().bodyDropped;
    return fed;
}

// On a kept-alive connection the bytes after an answer are the next answer's: the reader leaves the
// same ones whether the answer came in one read or a byte at a time.
TEST(HttpAnswerReader, LeavesTheSameBytesAfterAnAnswerWhetherReadWholeOrByteByByte) {
    HttpAnswerReader::Limits limits;
    limits.maxBodyBytes = 8;
    const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";
    struct Stream {
        const char* name;
        std::string answer;
        std::string body;
        std::string rest; // of the answer's own bytes, left unread before the next answer
    };
    for (const auto& c : {
             Stream{"by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", ""},
             Stream{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
                    "abc", ""},
             Stream{"no body on 304", "HTTP/1.1 304 Not Modified\r\n\r\n", "", ""},
             Stream{"interim answer", "HTTP/1.1 100 Continue\r\n\r\n", "", ""},
             Stream{"error answer whose length is over the limit",
                    "HTTP/1.1 404 Gone\r\nContent-Length: 9\r\n\r\n", "", "123456789"},
             Stream{"error answer over the limit up to the close", "HTTP/1.1 460 Odd\r\nX: 1\r\n\r\n12345678",
                    "", "9abcdef"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string input = c.answer + c.rest + next;
        const auto whole = feedInPieces(input, 0, limits);
        const auto byteByByte = feedInPieces(input, 1, limits);

        ASSERT_EQ(whole.progress, Progress::Complete);
        ASSERT_EQ(byteByByte.progress, Progress::Complete);
        EXPECT_EQ(whole.body, c.body);
        EXPECT_EQ(byteByByte.body, c.body);
        EXPECT_EQ(whole.bodyDropped, !c.rest.empty());
        EXPECT_EQ(input.substr(whole.used), c.rest + next);
        EXPECT_EQ(input.substr(byteByByte.used), c.rest + next);
    }
}

TEST(HttpAnswerReader, KeepsTheStatusLineAsReceivedAndFieldsInOrder) {
    HttpAnswerReader reader;
    const std::string input = "HTTP/1.1 302  Moved  Temporarily \r\nSet-Cookie: a=1\r\nset-cookie:b=2 \r\n"
                              "X-Folded: one\r\n  two\r\nno colon here\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(reader.feed(input), input.size());
    ASSERT_EQ(reader.progress(), Progress::Complete);
    const auto& answer = reader.answer();
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 302  Moved  Temporarily ");
    ASSERT_EQ(answer.fields.size(), 4u);
    EXPECT_EQ(answer.fields[1].name, "set-cookie");
    EXPECT_EQ(answer.fields[1].value, "b=2");
    EXPECT_EQ(answer.field("SET-COOKIE"), "a=1");
    EXPECT_EQ(answer.field("x-folded"), "one two");
    EXPECT_FALSE(answer.field("Location"));
}

TEST(HttpAnswerReader, ConnectionTokensAreMatchedCaseInsensitively) {
    HttpAnswerReader reader;
    reader.feed("HTTP/1.0 200 OK\r\nConnection: Upgrade, Keep-Alive\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(reader.answer().fieldHasToken("connection", "keep-alive"));
    EXPECT_FALSE(reader.answer().fieldHasToken("connection", "close"));
}

TEST(HttpAnswerReader, RefusesAnswersBeyondItsLimits) {
    HttpAnswerReader::Limits limits;
    limits.maxHeaderBytes = 64;
    limits.maxBodyBytes = 8;
    const std::string cases[] = {
        "HTTP/1.1 200 OK\r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n",
        "HTTP/1.1 200 OK\r\n\r\n" + std::string(9, 'x'),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n5\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(input);
        HttpAnswerReader reader(limits);
        reader.feed(input);
        EXPECT_EQ(reader.progress(), Progress::Failed);
        EXPECT_FALSE(reader.error().empty());
    }
}

TEST(HttpAnswerReader, BodyLimitOfTheSiteIsAFewMebibytes) {
    const std::size_t limit = HttpAnswerReader::Limits{}.maxBodyBytes;
    EXPECT_EQ(limit, std::size_t{4} << 20);
    for (const std::size_t length : {limit, limit + 1}) {
        HttpAnswerReader reader;
        reader.feed("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        reader.feed(std::string(length, '\n'));
        EXPECT_EQ(reader.progress(), length <= limit ? Progress::Complete : Progress::Failed) << length;
    }
}

TEST(HttpAnswerReader, ErrorAnswerOverTheBodyLimitEndsWithoutItsBody) {
    HttpAnswerReader::Limits limits;
    limits.maxBodyBytes = 8;
    for (const std::string& input : {
             std::string("HTTP/1.1 500 Oops\r\nContent-Length: 9\r\n\r\n123456789"),
             std::string("HTTP/1.1 404 Gone\r\n\r\n123456789"),
             std::string("HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n"),
         }) {
        SCOPED_TRACE(input);
        HttpAnswerReader reader(limits);
        reader.feed(input);
        ASSERT_EQ(reader.progress(), Progress::Complete);
        EXPECT_TRUE(reader.answer().bodyDropped);
        EXPECT_TRUE(reader.answer().body.empty());
    }
}

} // namespace
