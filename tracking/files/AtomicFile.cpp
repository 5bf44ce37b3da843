#include "files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Unique within the process; the process id makes it unique between processes sharing the folder.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
#ifdef _WIN32
    const unsigned long process = 0;
#else
    const auto process = static_cast<unsigned long>(getpid());
#endif
    // Appended piece by piece: GCC 12's -Wrestrict misfires on "literal" + std::string&& at -O3.
    std::string suffix = ".";
    suffix += std::to_string(process);
    suffix += '.';
    suffix += std::to_string(++counter);
    suffix += ".tmp";
    std::filesystem::path temporary = path;
    temporary += suffix;
    return temporary;
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

#ifndef _WIN32

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, so that a failing close (a full disk on some file systems) can be seen.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : lastError();
    }

private:
    int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes bytes to the file just created as fd, then closes it.
std::error_code fillNewFile(FileDescriptor& fd, std::string_view bytes, std::filesystem::perms mode,
                            bool syncToDisk) {
    // The umask may have narrowed the mode; never widen it beyond what was asked.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode & std::filesystem::perms::mask)) != 0) {
        return lastError();
    }
    if (const auto error = writeAll(fd.get(), bytes)) {
        return error;
    }
    if (syncToDisk && ::fsync(fd.get()) != 0) {
        return lastError();
    }
    return fd.close();
}

int createExclusively(const std::filesystem::path& file, std::filesystem::perms mode) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode & std::filesystem::perms::mask));
}

std::error_code writeNewFile(const std::filesystem::path& file, std::string_view bytes,
                             std::filesystem::perms mode, bool syncToDisk) {
    FileDescriptor fd(createExclusively(file, mode));
    if (fd.get() < 0) {
        return lastError();
    }
    return fillNewFile(fd, bytes, mode, syncToDisk);
}

// Makes what was written to file by others reach the disk.
std::error_code syncFile(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    if (::fsync(fd.get()) != 0) {
        return lastError();
    }
    return fd.close();
}

#else

std::error_code writeNewFile(const std::filesystem::path& file, std::string_view bytes,
                             std::filesystem::perms, bool) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.fail() ? std::make_error_code(std::errc::io_error) : std::error_code{};
}

std::error_code syncFile(const std::filesystem::path&) {
    return {};
}

#endif

// Has writeTemporary write a temporary file beside path, then renames it over path; whatever fails, the
// temporary file goes.
template <typename Write>
std::error_code replaceThrough(const std::filesystem::path& path, const Write& writeTemporary) noexcept {
    std::filesystem::path temporary;
    std::error_code error;
    try {
        temporary = temporaryPathFor(path);
        error = writeTemporary(temporary);
        if (!error) {
            // Replaces an existing file in one step (MoveFileEx with replace on Windows).
            std::filesystem::rename(temporary, path, error);
        }
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        error = std::make_error_code(std::errc::io_error);
    }
    if (error && !temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return error;
}

} // namespace

std::error_code replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      std::filesystem::perms mode, bool syncToDisk) noexcept {
    return replaceThrough(path, [&](const std::filesystem::path& temporary) {
        return writeNewFile(temporary, bytes, mode, syncToDisk);
    });
}

std::error_code
replaceFileAtomicallyBy(const std::filesystem::path& path,
                        const std::function<std::error_code(const std::filesystem::path&)>& write,
                        std::filesystem::perms mode, bool syncToDisk) noexcept {
    return replaceThrough(path, [&](const std::filesystem::path& temporary) {
        if (const auto error = writeNewFile(temporary, {}, mode, false)) {
            return error;
        }
        if (const auto error = write(temporary)) {
            return error;
        }
        return syncToDisk ? syncFile(temporary) : std::error_code{};
    });
}

std::error_code writeNewOrReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                                      std::filesystem::perms mode) noexcept {
#ifndef _WIN32
    FileDescriptor fd(createExclusively(path, mode));
    if (fd.get() < 0) {
        if (errno != EEXIST) {
            return lastError();
        }
        // Taken (by an earlier file, or by a link): replaced whole, as a reader of it may read it now.
        return replaceFileAtomically(path, bytes, mode, false);
    }
    const std::error_code error = fillNewFile(fd, bytes, mode, false);
    // Nothing half-written stays for a reader to take for a page; a file that a rename has put at the
    // name meanwhile is another writer's and stays.
    struct stat created {};
    struct stat present {};
    if (error && fd.get() >= 0 && ::fstat(fd.get(), &created) == 0 && ::lstat(path.c_str(), &present) == 0 &&
        present.st_dev == created.st_dev && present.st_ino == created.st_ino) {
        ::unlink(path.c_str());
    }
    return error;
#else
    return replaceFileAtomically(path, bytes, mode, false);
#endif
}
