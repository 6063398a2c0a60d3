/*
 * Loads a program file's version strings on ELF systems from a named section of the file. Load
 * gets the raw text from ReadVersionRecord, which checks the ELF identification and picks the
 * 32-bit or 64-bit form of FindSection. QueryVersionValue then finds the language pair in that
 * text, and Load builds the keys of the ten strings from it. A malformed header, a missing section
 * or a short read comes back as an empty optional and makes Load return false.
 */
#include "platform/version_info.hpp"
#include "platform/version_record_posix.hpp"

#include <elf.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/text.hpp"

namespace platform {

namespace {

// Anything larger is not a record of ours.
constexpr std::uint64_t kMaxRecord = 64 * 1024;

bool ReadAt(std::ifstream& in, std::uint64_t offset, void* buffer, std::uint64_t n, std::uint64_t fileSize)
{
    // Comparing n with what is left after offset avoids a sum that could wrap: with offset 10 and
    // n 2^64 - 5, offset + n would come to 5 and seem to fit.
    if (offset > fileSize || n > fileSize - offset) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
    return static_cast<std::uint64_t>(in.gcount()) == n;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> FindSection(std::ifstream& in, std::uint64_t fileSize, const char* wanted)
{
    Ehdr header;
    if (!ReadAt(in, 0, &header, sizeof header, fileSize)) return std::nullopt;
    // The index test also turns away a header with no sections, since any index is at least 0, so
    // the vector below is never empty.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;

    std::vector<Shdr> sections(header.e_shnum);
    if (!ReadAt(in, header.e_shoff, sections.data(), std::uint64_t{sizeof(Shdr)} * header.e_shnum, fileSize))
        return std::nullopt;

    const Shdr& names = sections[header.e_shstrndx];
    if (names.sh_type == SHT_NOBITS || names.sh_size > 16 * kMaxRecord) return std::nullopt;
    // The string keeps a NUL after its last character, so strcmp below stops inside the buffer
    // even when the table in the file lacks one.
    std::string nameTable(names.sh_size, '\0');
    if (!ReadAt(in, names.sh_offset, nameTable.data(), names.sh_size, fileSize)) return std::nullopt;

    for (const Shdr& section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        if (std::strcmp(nameTable.c_str() + section.sh_name, wanted) != 0) continue;
        // The first section of the wanted name decides: an unusable one ends the search. The size
        // is bounded before it is used to allocate.
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > kMaxRecord)
            return std::nullopt;
        std::string data(section.sh_size, '\0');
        if (!ReadAt(in, section.sh_offset, data.data(), section.sh_size, fileSize)) return std::nullopt;
        data.resize(std::strlen(data.c_str())); // the record ends at its terminating NUL
        return data;
    }
    return std::nullopt;
}

bool SameKey(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<std::string> ReadVersionRecord(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A failed tellg gives -1, so this covers a file that cannot seek as well as an empty one.
    if (end <= 0) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(end);

    unsigned char ident[EI_NIDENT];
    if (!ReadAt(in, 0, ident, sizeof ident, fileSize)) return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    // Only files of this machine's byte order are read; the headers are taken as they lie.
    const unsigned char native = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != native) return std::nullopt;
    std::optional<std::string> record;
    if (ident[EI_CLASS] == ELFCLASS64)
        record = FindSection<Elf64_Ehdr, Elf64_Shdr>(in, fileSize, kVersionSection);
    else if (ident[EI_CLASS] == ELFCLASS32)
        record = FindSection<Elf32_Ehdr, Elf32_Shdr>(in, fileSize, kVersionSection);
    // A section that starts with a NUL yields an empty string, which counts as no record.
    if (record && record->empty()) return std::nullopt;
    return record;
}

std::optional<std::string> QueryVersionValue(const std::string& record, const std::string& key)
{
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        const std::string line = record.substr(start, end - start);
        const std::size_t equals = line.find('=');
        // Only the first '=' splits the line, so "K=a=b" gives "a=b" for K, and the first line
        // with the key wins.
        if (equals != std::string::npos && SameKey(line.substr(0, equals), key)) return line.substr(equals + 1);
        start = end + 1;
    }
    return std::nullopt;
}

bool VersionInformation::Load()
{
    valid_ = false;
    record_.reset();
    record_ = ReadVersionRecord(ToUtf8(fileName_));
    if (!record_) return false;

    const std::optional<std::string> translation = QueryVersionValue(*record_, "\\VarFileInfo\\Translation");
    if (!translation) return false;
    unsigned language = 0, codePage = 0;
    if (std::sscanf(translation->c_str(), "%x %x", &language, &codePage) != 2) return false;
    char table[16];
    // The pair "409 4E4" becomes "040904e4"; the masks hold each half to four digits, so eight
    // characters and the NUL fit the table.
    std::snprintf(table, sizeof table, "%04x%04x", language & 0xFFFFu, codePage & 0xFFFFu);
    const std::string prefix = std::string("\\StringFileInfo\\") + table + "\\";

    static const char* const kNames[10] = {"CompanyName",      "FileDescription", "FileVersion",    "InternalName",
                                           "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
                                           "ProductName",      "ProductVersion",  "Comments"};
    for (int i = 0; i < 10; ++i) {
        if (const auto value = QueryVersionValue(*record_, prefix + kNames[i])) strings_[i] = FromUtf8(*value);
    }
    valid_ = true;
    return true;
}

} // namespace platform
