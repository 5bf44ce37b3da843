#include "list/KeptList.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class KeptListFile : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("kept-list-test-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
    std::string content() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path file() const { return folder / "rpo-tracker.list"; }

    fs::path folder;
};

TEST_F(KeptListFile, KeepsOrderBlanksAndLetterCaseAcrossAWriteAndARead) {
    const std::vector<std::u16string> list{u"RA123456785RU", u" ra123456785ru ", u"10100012345674",
                                           u"\tAA473124829GB"};
    ASSERT_FALSE(writeKeptList(file(), list));
    EXPECT_EQ(content(), "RA123456785RU\n ra123456785ru \n10100012345674\n\tAA473124829GB\n");
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const KeptList read = readKeptList(file());
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.identifiers, list);
}

TEST_F(KeptListFile, AnEmptyListLeavesAnEmptyFile) {
    write("RA123456785RU\n");
    ASSERT_FALSE(writeKeptList(file(), {}));
    EXPECT_EQ(content(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(KeptListFile, AnIdentifierThatCannotBeALineIsLeftOut) {
    EXPECT_EQ(keptListBytes({u"RA000000001RU", u"RA00000\n0002RU",
                             std::u16string(u"RA00000") + u'\0' + u"00003RU", u"Трек000000004"}),
              "RA000000001RU\n\xD0\xA2\xD1\x80\xD0\xB5\xD0\xBA"
              "000000004\n");
}

TEST_F(KeptListFile, AMissingFileIsAnEmptyList) {
    const KeptList read = readKeptList(file());
    EXPECT_FALSE(read.unreadable);
    EXPECT_TRUE(read.identifiers.empty());
}

struct ReadCase {
    const char* name;
    std::string bytes;
    bool unreadable;
    std::vector<std::u16string> identifiers;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class KeptListContent : public KeptListFile, public testing::WithParamInterface<ReadCase> {};

TEST_P(KeptListContent, IsReadOrRejectedWhole) {
    write(GetParam().bytes);
    const KeptList read = readKeptList(file());
    EXPECT_EQ(read.unreadable, GetParam().unreadable);
    EXPECT_EQ(read.identifiers, GetParam().identifiers);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeptListContent,
    testing::Values(ReadCase{"empty", "", false, {}},
                    ReadCase{"CR LF and no last line break",
                             "RA000000001RU\r\nRA000000002RU",
                             false,
                             {u"RA000000001RU", u"RA000000002RU"}},
                    ReadCase{"blank lines skipped", "\n  \nRA000000001RU\n\n", false, {u"RA000000001RU"}},
                    ReadCase{"a repeat counts once",
                             "RA000000001RU\n RA000000001RU\nra000000001ru\n",
                             false,
                             {u"RA000000001RU", u"ra000000001ru"}},
                    ReadCase{"a line that is no identifier", "RA000000001RU\nhello\n", true, {}},
                    ReadCase{"not UTF-8", "RA000000001RU\n\xCF\xF0\xE8\xE2\xE5\xF2\n", true, {}},
                    ReadCase{"a NUL byte", std::string("RA000000001RU\n\0", 15), true, {}},
                    ReadCase{"a lone CR inside", "RA000000001RU\rRA000000002RU\n", true, {}},
                    ReadCase{"a cut multi-byte character", "RA000000001RU\n\xD0", true, {}}));

TEST_F(KeptListFile, AFolderInItsPlaceIsUnreadable) {
    fs::create_directory(file());
    const KeptList read = readKeptList(file());
    EXPECT_TRUE(read.unreadable);
    EXPECT_TRUE(read.identifiers.empty());
}

TEST_F(KeptListFile, AFailedWriteLeavesWhatWasThere) {
    fs::create_directory(file());
    EXPECT_TRUE(writeKeptList(file(), {u"RA000000002RU"}));
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
