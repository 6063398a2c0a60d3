#pragma once
// The version record of a program file, laid out like a system version
// resource, with a translation table and a string table named after its first
// translation. On Windows it is the real version resource; elsewhere the
// build writes one into each of our executables (an ELF section of its own,
// as lines "key=value").

#include <boost/noncopyable.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class VersionInformation : boost::noncopyable {
public:
    // Reads the record of FileName; true when it was found with its
    // translation table, however many of the strings it holds. A string the
    // record lacks keeps the value it had.
    bool Load();

    bool Valid() const { return valid_; }
    void SetFileName(std::wstring fileName) { fileName_ = std::move(fileName); }
    const std::wstring& FileName() const { return fileName_; }

    const std::wstring& CompanyName() const { return strings_[0]; }
    const std::wstring& FileDescription() const { return strings_[1]; }
    const std::wstring& FileVersion() const { return strings_[2]; }
    const std::wstring& InternalName() const { return strings_[3]; }
    const std::wstring& LegalCopyright() const { return strings_[4]; }
    const std::wstring& LegalTrademarks() const { return strings_[5]; }
    const std::wstring& OriginalFilename() const { return strings_[6]; }
    const std::wstring& ProductName() const { return strings_[7]; }
    const std::wstring& ProductVersion() const { return strings_[8]; }
    const std::wstring& Comments() const { return strings_[9]; }

private:
    bool valid_ = false;
    std::optional<std::string> record_;
    std::wstring fileName_;
    std::wstring strings_[10];
};

} // namespace platform
