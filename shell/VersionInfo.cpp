/*
 * Reads a program's file version out of a text block stored in a named section of its ELF file.
 * The path runs from the file's bytes through the section headers to the block, then through two
 * lookups in its "key=value" lines: the translation names the string table, and that table holds
 * the version. The functions share no state, and malformed input ends in an empty result.
 */
#include "VersionInfo.h"

#include <elf.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "text/TextRules.h"

namespace version_info {
namespace {

constexpr std::string_view BlockMagic = "RPO-VERSIONINFO\n";

// Reads a plain struct at offset, only if it lies wholly inside the file.
template <typename T> std::optional<T> readAt(const std::string& bytes, std::uint64_t offset) {
    // The offset is compared first, so the unsigned subtraction can't wrap around; the bytes are
    // then copied because an offset in the file need not be aligned for T.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The value of "key=" in the block's lines, or nullopt.
std::optional<std::string_view> lookUp(std::string_view block, std::string_view key) {
    while (!block.empty()) {
        const auto end = block.find('\n');
        const auto line = block.substr(0, end);
        // The '=' must follow the key directly, so a longer key that begins the same way doesn't
        // match. The first matching line wins.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return line.substr(key.size() + 1);
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> parseHexWord(std::string_view text) {
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Exactly four hex digits pass: a shorter text, a sign or a trailing character gives nullopt,
    // and four digits always fit 16 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.size() != 4)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> readElfSection(const std::filesystem::path& file, std::string_view sectionName) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const auto header = readAt<Elf64_Ehdr>(bytes, 0);
    // Only 64-bit files go on. The index check also turns away a file with no section headers, as
    // 0 >= 0.
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr) ||
        header->e_shstrndx >= header->e_shnum)
        return std::nullopt;

    const auto sectionHeader = [&](std::uint64_t index) {
        return readAt<Elf64_Shdr>(bytes, header->e_shoff + index * sizeof(Elf64_Shdr));
    };
    const auto names = sectionHeader(header->e_shstrndx);
    if (!names || names->sh_offset > bytes.size() || bytes.size() - names->sh_offset < names->sh_size)
        return std::nullopt;
    const std::string_view nameTable(bytes.data() + names->sh_offset, names->sh_size);

    for (std::uint64_t index = 0; index < header->e_shnum; ++index) {
        const auto section = sectionHeader(index);
        if (!section || section->sh_name >= nameTable.size())
            return std::nullopt;
        const auto nameStart = nameTable.substr(section->sh_name);
        // Names in the table are NUL-terminated, so the comparison stops at the first NUL after
        // sh_name.
        if (nameStart.substr(0, nameStart.find('\0')) != sectionName)
            continue;
        // A NOBITS section occupies no bytes in the file, so its offset and size can't be used to
        // read it.
        if (section->sh_type == SHT_NOBITS || section->sh_offset > bytes.size() ||
            bytes.size() - section->sh_offset < section->sh_size)
            return std::nullopt;
        return bytes.substr(section->sh_offset, section->sh_size);
    }
    return std::nullopt;
}

std::u16string fileVersion(std::string_view block) {
    // The block is a C string in the executable: ignore its terminating NUL.
    block = block.substr(0, block.find('\0'));
    if (!block.starts_with(BlockMagic))
        return {};
    const auto translation = lookUp(block, "\\VarFileInfo\\Translation");
    if (!translation || translation->size() != 9 || (*translation)[4] != ' ')
        return {};
    const auto language = parseHexWord(translation->substr(0, 4));
    const auto codePage = parseHexWord(translation->substr(5, 4));
    if (!language || !codePage)
        return {};
    char key[9];
    // The key is rebuilt in lower case with leading zeros: "0409 04B0" becomes "040904b0", eight
    // digits and the NUL in key[9].
    std::snprintf(key, sizeof key, "%04x%04x", unsigned{*language}, unsigned{*codePage});
    const auto version = lookUp(block, std::string("\\StringFileInfo\\") + key + "\\FileVersion");
    return version ? text::fromUtf8(*version) : std::u16string();
}

// Returns nullopt when the section can't be read or is empty, but an empty string when the block
// is there and yields no version.
std::optional<std::u16string> executableFileVersion(const std::filesystem::path& file) {
    const std::optional<std::string> block = readElfSection(file, SectionName);
    if (!block || block->empty())
        return std::nullopt;
    return fileVersion(*block);
}

} // namespace version_info
