#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace
