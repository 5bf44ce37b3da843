#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The executable's version data: a small text block in an ELF section of the executable file itself
// (written by VersionResource.cpp), read back from the file at start.
namespace version_info {

inline constexpr std::string_view SectionName = ".rpo_version";

// The contents of the named section of the ELF file at path; nullopt when the file cannot be read,
// is no ELF file of this machine's class, or has no such section.
std::optional<std::string> readElfSection(const std::filesystem::path& file, std::string_view sectionName);

// The FileVersion text of the first translation of a version block, or an empty text when the block
// is unreadable, lacks a translation or lacks a FileVersion.
std::u16string fileVersion(std::string_view block);

// The FileVersion text of the executable file at path, as fileVersion reads it; nullopt when the file has
// no version block or an empty one.
std::optional<std::u16string> executableFileVersion(const std::filesystem::path& file);

} // namespace version_info
