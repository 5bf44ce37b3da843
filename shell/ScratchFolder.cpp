#include "ScratchFolder.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messages/MessageBoxes.h"

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : Fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }

    int get() const { return Fd; }
    explicit operator bool() const { return Fd >= 0; }

private:
    int Fd;
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

[[noreturn]] void cannotCreate(const std::filesystem::path& folder) {
    throw std::runtime_error("Cannot create" + folder.string() + ".");
}

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::filesystem::path linkTarget(int parent, const char* name) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(parent, name, target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

// Names of the entries that are not folders; a link to a folder counts as a folder and stays, as
// sub-folders do.
std::vector<std::string> filesIn(int folder) {
    std::vector<std::string> names;
    // The listing gets a descriptor of its own: closedir closes it.
    const int listing = ::openat(folder, ".", FolderFlags);
    if (listing < 0)
        return names;
    const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listing));
    if (!directory) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode))
            continue;
        names.push_back(name);
    }
    return names;
}

} // namespace

ScratchFolderOutcome emptyOrCreateScratchFolder(const std::filesystem::path& folder) {
    ScratchFolderOutcome outcome;
    // The folder that holds the executable is the program's own, however it was reached.
    const FileDescriptor parent(::open(folder.parent_path().c_str(), FolderFlags));
    if (!parent)
        cannotCreate(folder);
    const std::string name = folder.filename().string();

    struct stat status {};
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        outcome.replacedLink = true;
        outcome.linkTarget = linkTarget(parent.get(), name.c_str());
        // Removes the link itself, never what it names.
        if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            cannotCreate(folder);
    }

    FileDescriptor scratch(::openat(parent.get(), name.c_str(), FolderFlags | O_NOFOLLOW));
    if (!scratch) {
        // A plain file, or a link put there since, is not ours to remove.
        if (errno != ENOENT || ::mkdirat(parent.get(), name.c_str(), S_IRWXU) != 0)
            cannotCreate(folder);
        return outcome;
    }

    if (::fstat(scratch.get(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(scratch.get(), status.st_mode & S_IRWXU);

    // Collect first, delete afterwards: deleting while listing may skip entries. unlinkat without
    // AT_REMOVEDIR cannot remove a folder, even one swapped in for a file meanwhile.
    for (const auto& file : filesIn(scratch.get()))
        ::unlinkat(scratch.get(), file.c_str(), 0);
    return outcome;
}

void prepareScratchFolder(const QString& folder) {
    const ScratchFolderOutcome scratch =
        emptyOrCreateScratchFolder(std::filesystem::path(folder.toStdU16String()));
    if (scratch.replacedLink)
        showPlainMessage(
            QStringLiteral("Папка для результатов %1 была символической ссылкой на %2. Программа не "
                           "очищает папку по ссылке: ссылка удалена, на её месте создана обычная "
                           "папка, файлы по ссылке не тронуты.")
                .arg(folder, QString::fromStdString(scratch.linkTarget.string())));
}
