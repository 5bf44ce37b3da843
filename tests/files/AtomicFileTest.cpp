#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("atomic-file-test-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Every name in the folder, to see that no temporary file stays behind.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            result.push_back(entry.path().filename().string());
        }
        return result;
    }

    fs::path folder_;
};

constexpr auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(AtomicFileTest, CreatesThenReplacesWithTheGivenModeWhateverTheUmask) {
    const fs::path file = folder_ / "list";
    const mode_t previous = ::umask(0);
    const auto created = replaceFileAtomically(file, "first", kOwnerOnly, true);
    ::umask(previous);
    ASSERT_FALSE(created) << created.message();
    EXPECT_EQ(contentOf(file), "first");

    fs::permissions(file, fs::perms::all); // the old file's mode does not carry over
    ASSERT_FALSE(replaceFileAtomically(file, std::string("sec\0nd", 6), kOwnerOnly, false));
    EXPECT_EQ(contentOf(file), std::string("sec\0nd", 6));
    EXPECT_EQ(fs::status(file).permissions(), kOwnerOnly);
    EXPECT_EQ(names(), std::vector<std::string>{"list"});
}

TEST_F(AtomicFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path file = folder_ / "list";
    ASSERT_FALSE(replaceFileAtomically(file, "old", kOwnerOnly, false));

    // The target is a folder: the rename fails after the temporary file was written.
    const fs::path folderTarget = folder_ / "sub";
    fs::create_directories(folderTarget / "x");
    EXPECT_TRUE(replaceFileAtomically(folderTarget, "new", kOwnerOnly, false));
    // A missing folder: nothing can be created.
    EXPECT_TRUE(replaceFileAtomically(folder_ / "missing" / "list", "new", kOwnerOnly, false));

    EXPECT_EQ(contentOf(file), "old");
    auto left = names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"list", "sub"}));
}

// A writer that opens the file by its name, as a library writing a zip archive does.
std::error_code writeByName(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return out.fail() ? std::make_error_code(std::errc::io_error) : std::error_code{};
}

TEST_F(AtomicFileTest, AFileWrittenByNameReplacesTheOldOneWithTheGivenMode) {
    const fs::path file = folder_ / "list.xlsx";
    ASSERT_FALSE(replaceFileAtomically(file, "old", fs::perms::all, false));

    const auto error = replaceFileAtomicallyBy(
        file, [](const fs::path& temporary) { return writeByName(temporary, "new"); }, kOwnerOnly, true);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), kOwnerOnly);
    EXPECT_EQ(names(), std::vector<std::string>{"list.xlsx"});
}

TEST_F(AtomicFileTest, AWriterThatFailsOrThrowsLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path file = folder_ / "list.xlsx";
    ASSERT_FALSE(replaceFileAtomically(file, "old", kOwnerOnly, false));

    const auto failing = [](const fs::path& temporary) {
        (void)writeByName(temporary, "half");
        return std::make_error_code(std::errc::no_space_on_device);
    };
    EXPECT_EQ(replaceFileAtomicallyBy(file, failing, kOwnerOnly, false), std::errc::no_space_on_device);
    const auto throwing = [](const fs::path&) -> std::error_code { throw std::runtime_error("broken"); };
    EXPECT_TRUE(replaceFileAtomicallyBy(file, throwing, kOwnerOnly, false));
    const auto unused = [](const fs::path&) { return std::error_code{}; };
    EXPECT_TRUE(replaceFileAtomicallyBy(folder_ / "missing" / "list.xlsx", unused, kOwnerOnly, false));

    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"list.xlsx"});
}

} // namespace
