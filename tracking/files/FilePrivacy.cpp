#include "files/FilePrivacy.h"

#if defined(_WIN32)
#include <memory>

#include <windows.h>

#include <aclapi.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// A well-known account that may always read the file: the system itself or the administrators.
bool isSystemAccount(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE type :
         {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerRightsSid}) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buffer;
        if (::CreateWellKnownSid(type, nullptr, buffer, &size) && ::EqualSid(sid, buffer)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Windows keeps no mode bits: the file's access list says who may read it. Every entry that allows
// reading to another account than the owner's or the system's makes the file readable by others.
bool othersMayRead(const std::filesystem::path& file) {
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        return true;
    }
    const std::unique_ptr<void, LocalFreeDeleter> hold(descriptor);
    if (access == nullptr) {
        return true; // no access list at all: everyone may do everything
    }
    constexpr ACCESS_MASK readRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD index = 0; index < access->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(access, index, &entry)) {
            return true;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue; // applies to children only
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue; // denials only narrow; other kinds are not used on plain files
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & readRights) == 0) {
            continue;
        }
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((owner != nullptr && ::EqualSid(sid, owner)) || isSystemAccount(sid)) {
            continue;
        }
        return true;
    }
    return false;
}

std::error_code keepFilePrivate(const std::filesystem::path&, bool) noexcept {
    return {};
}

#else

bool othersMayRead(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return true;
    }
    return (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::error_code keepFilePrivate(const std::filesystem::path& file, bool create) noexcept {
    // Never blocks on a pipe planted at the name, never follows a link.
    const int fd =
        ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0),
               S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return !create && errno == ENOENT ? std::error_code{}
                                          : std::error_code(errno, std::generic_category());
    }
    std::error_code error;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error.assign(errno, std::generic_category());
    } else if (S_ISREG(status.st_mode) && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
               ::fchmod(fd, status.st_mode & S_IRWXU) != 0) {
        error.assign(errno, std::generic_category());
    }
    ::close(fd);
    return error;
}

#endif
