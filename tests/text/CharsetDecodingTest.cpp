#include "text/CharsetDecoding.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "TestPaths.h"

namespace {

std::string lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The browser's name for a label, for the labels these cases use.
std::string canonicalEncoding(const std::string& label) {
    static const std::map<std::string, std::string> names = {
        {"iso-8859-1", "windows-1252"},
        {"iso8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"l1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"ascii", "windows-1252"},
        {"cp1252", "windows-1252"},
        {"windows-1252", "windows-1252"},
        {"iso-8859-2", "iso-8859-2"},
        {"iso8859-2", "iso-8859-2"},
        {"latin2", "iso-8859-2"},
        {"utf-8", "utf-8"},
        {"utf8", "utf-8"},
        {"unicode-1-1-utf-8", "utf-8"},
        {"utf-16", "utf-8"},
        {"utf-16le", "utf-8"},
        {"utf-16be", "utf-8"},
        {"euc-jp", "euc-jp"},
        {"x-euc-jp", "euc-jp"},
    };
    const auto key = lower(label);
    const auto found = names.find(key);
    return found == names.end() ? key : found->second;
}

struct EncodingCase {
    std::string file;
    int number;
    std::string data;
    std::string expected;
};

std::vector<EncodingCase> readCases(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<EncodingCase> cases;
    std::size_t at = 0;
    while ((at = bytes.find("#data\n", at)) != std::string::npos) {
        const auto dataStart = at + 6;
        const auto marker = bytes.find("\n#encoding\n", dataStart - 1);
        if (marker == std::string::npos) {
            break;
        }
        const auto labelStart = marker + 11;
        const auto labelEnd = bytes.find('\n', labelStart);
        cases.push_back({file.filename().string(), static_cast<int>(cases.size()) + 1,
                         bytes.substr(dataStart, marker > dataStart ? marker - dataStart : 0),
                         bytes.substr(labelStart, labelEnd - labelStart)});
        at = labelStart;
    }
    return cases;
}

TEST(CharsetDecoding, Html5libPrescanCases) {
    const std::filesystem::path folder = std::filesystem::path(TestPaths::DataFolder) / "html5lib-encoding";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "test data missing: " << folder;
    std::size_t total = 0;
    for (const auto* name : {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat"}) {
        const auto cases = readCases(folder / name);
        ASSERT_FALSE(cases.empty()) << name;
        total += cases.size();
        for (const auto& c : cases) {
            std::string found = "windows-1252"; // the default when nothing is declared
            if (c.data.starts_with("\xEF\xBB\xBF")) {
                found = "utf-8"; // a byte-order mark comes before any declaration
            } else if (const auto declared = sniffMetaCharset(c.data)) {
                found = *declared;
            }
            EXPECT_EQ(canonicalEncoding(found), canonicalEncoding(c.expected))
                << c.file << " case " << c.number;
        }
    }
    EXPECT_EQ(total, 82u);
}

TEST(CharsetDecoding, SniffReturnsTheLabelTrimmed) {
    EXPECT_EQ(sniffMetaCharset("<meta charset=\" windows-1251 \">"), "windows-1251");
    EXPECT_EQ(sniffMetaCharset("<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=Windows-1251'>"),
              "windows-1251");
    EXPECT_EQ(sniffMetaCharset("<p>no declaration</p>"), std::nullopt);
    EXPECT_EQ(sniffMetaCharset("<!--><meta charset=koi8-r>"), "koi8-r"); // "<!-->" is a whole comment
    EXPECT_EQ(sniffMetaCharset("<!-- <meta charset=koi8-r> -->"), std::nullopt);
    EXPECT_EQ(sniffMetaCharset("<meta charset=koi8-r"), std::nullopt); // the tag never ends
    EXPECT_EQ(sniffMetaCharset(""), std::nullopt);
}

TEST(CharsetDecoding, AnswerBodies) {
    struct Case {
        std::string body, contentType;
        std::u16string expected;
    };
    const std::string metaCp1251 = "<meta charset=windows-1251>\xCF\xF0\xE8";
    const std::u16string metaCp1251Text = u"<meta charset=windows-1251>При";
    for (const auto& c : {
             Case{metaCp1251, "text/html", metaCp1251Text},
             Case{metaCp1251, "text/html; charset=utf-8", metaCp1251Text},
             Case{metaCp1251, "Text/HTML-Sandboxed; charset=koi8-r", metaCp1251Text},
             Case{metaCp1251, "application/xhtml+xml", metaCp1251Text},
             Case{metaCp1251, "text/plain", u"<meta charset=windows-1251>\u00cf\u00f0\u00e8"},
             Case{metaCp1251, "text/plain; charset=\"utf-8\"",
                  u"<meta charset=windows-1251>\ufffd\ufffd\ufffd"},
             Case{"\xCF\xF0\xE8", "text/plain; charset=windows-1251", u"При"},
             Case{"\xF0\xD2\xC9", "text/plain; charset=koi8-r", u"При"},
             Case{"\xD0\x9F\xD1\x80\xD0\xB8", "text/html; charset=UTF-8", u"При"},
             Case{"\xCF\xF0\xE8\x80", "text/html", u"\u00cf\u00f0\u00e8\u0080"},
             Case{"\xCF\xF0\xE8\x80", "", u"\u00cf\u00f0\u00e8\u0080"},
             Case{"\xCF\xF0\xE8\x80", "text/html; charset=", u"\u00cf\u00f0\u00e8\u0080"},
             Case{"\xCF\xF0\xE8\x80", "text/html; charset=no-such-charset", u"\u00cf\u00f0\u00e8\u0080"},
             Case{"<meta charset=utf-16>\xD0\x9F", "text/html", u"<meta charset=utf-16>П"},
             Case{"<meta charset=bogus>\xD0\x9F", "text/html; charset=utf-8", u"<meta charset=bogus>П"},
         }) {
        EXPECT_EQ(decodeAnswerBody(c.body, c.contentType), c.expected) << c.contentType << " | " << c.body;
    }
}

// Each non-character, in any charset that can carry it, is one U+FFFD; its neighbours stay.
TEST(CharsetDecoding, NonCharactersBecomeReplacementCharacters) {
    struct Case {
        std::string body, contentType;
        std::u16string expected;
    };
    for (const auto& c : {
             Case{"\xEF\xB7\x8F\xEF\xB7\x90\xEF\xB7\xAF\xEF\xB7\xB0", "text/html; charset=utf-8",
                  u"\uFDCF\uFFFD\uFFFD\uFDF0"},
             Case{"a\xEF\xBF\xBD\xEF\xBF\xBE\xEF\xBF\xBF"
                  "b",
                  "text/plain; charset=utf-8", u"a\uFFFD\uFFFD\uFFFDb"},
             Case{"\xF0\x9F\xBF\xBD\xF0\x9F\xBF\xBE\xF3\xBF\xBF\xBF\xF4\x8F\xBF\xBF",
                  "text/plain; charset=utf-8", u"\U0001FFFD\uFFFD\uFFFD\uFFFD"},
             Case{std::string("\x00x\xD8\x3F\xDF\xFE", 6), "text/plain; charset=utf-16be", u"x\uFFFD"},
         }) {
        EXPECT_EQ(decodeAnswerBody(c.body, c.contentType), c.expected) << c.contentType << " | " << c.body;
    }
}

TEST(CharsetDecoding, AnyBytesDecode) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<char>(b));
    }
    for (const auto* type : {"text/html", "text/plain; charset=utf-8", "text/html; charset=shift_jis",
                             "text/plain; charset=utf-16", "text/plain; charset=utf-32"}) {
        EXPECT_NO_THROW(decodeAnswerBody(everyByte + everyByte, type)) << type;
    }
    EXPECT_EQ(decodeAnswerBody(everyByte, "text/plain").size(), 256u);
    EXPECT_EQ(decodeAnswerBody("\xE9", "text/plain; charset=\"utf-8\\\"\""), u"\u00e9"); // not a charset name
}

// The converters a thread keeps are reset between answers: an answer that ends inside a shift state or a
// character leaves nothing for the next answer in its charset.
TEST(CharsetDecoding, AnAnswerLeavesNoConverterStateForTheNext) {
    struct Case {
        std::string first, second, contentType;
        std::u16string expected;
    };
    for (const auto& c : {
             Case{"<p>\x1b$B", "<p>0!", "text/plain; charset=iso-2022-jp", u"<p>0!"}, // ends in JIS X 0208
             Case{"<p>\xD0", "\x90<p>", "text/plain; charset=utf-8", u"\ufffd<p>"},   // half of "А"
         }) {
        decodeAnswerBody(c.first, c.contentType);
        EXPECT_EQ(decodeAnswerBody(c.second, c.contentType), c.expected) << c.contentType;
    }
}

TEST(CharsetDecoding, Windows1251) {
    EXPECT_EQ(encodeWindows1251(u"Ошибка"), "\xCE\xF8\xE8\xE1\xEA\xE0");
    EXPECT_EQ(encodeWindows1251(u"€"), "\x88");
    EXPECT_EQ(encodeWindows1251(u"Ёё№ abc\r\n"), "\xA8\xB8\xB9 abc\r\n");
    EXPECT_EQ(encodeWindows1251(u"a\u4e2db"), "a?b");                // not in the code page
    EXPECT_EQ(encodeWindows1251(u"a😀b"), "a?b");                     // a surrogate pair is one character
    EXPECT_EQ(encodeWindows1251(std::u16string(1, u'\xd800')), "?"); // a lone surrogate too
    EXPECT_EQ(encodeWindows1251(u""), "");
    EXPECT_EQ(encodeWindows1251(std::u16string(1, u'\0')), std::string(1, '\0'));
}

} // namespace
