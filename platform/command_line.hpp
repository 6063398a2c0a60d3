#pragma once
// The process's command line as one text, and its split into tokens. Only the
// first token, the path of the running program, is put to use: the version
// record is read back from that file.

#include <boost/noncopyable.hpp>
#include <string>
#include <vector>

namespace platform {

// Arguments quoted back into one line: an argument that is empty, holds a
// blank or starts with a double quote goes in double quotes, with each double
// quote inside it escaped by a backslash.
std::wstring QuoteCommandLine(const std::vector<std::string>& args);

// This process's arguments quoted back into one line, the first being the
// full path of the running executable. Empty when the system does not tell.
std::wstring ProcessCommandLine();

class ParamString : boost::noncopyable {
public:
    ParamString(); // splits ProcessCommandLine()
    explicit ParamString(std::wstring commandLine);

    // The token at index, or an empty text when there is none.
    const std::wstring& Item(int index) const;
    int Count() const { return count_; }
    const std::wstring& CommandLine() const { return commandLine_; }

private:
    void Split();

    std::wstring empty_;
    std::wstring commandLine_;
    int count_ = 0;
    std::vector<std::wstring> tokens_; // none of them empty
};

} // namespace platform
