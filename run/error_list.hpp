#pragma once
// The messages collected during runs, and the single read cursor the error
// dialog lists them with.

#include <cstddef>
#include <list>
#include <string>
#include <vector>

class ErrorList {
public:
    void AddError(const std::wstring& message) { messages_.push_back(message); }
    std::size_t Count() const { return messages_.size(); }
    void Clear();

    // The next message, or an empty text when there is none; restart puts
    // the cursor back on the first message.
    std::wstring NextError(bool restart);

    // What the error dialog lists: from the first message up to the end or
    // up to the first empty message.
    std::vector<std::wstring> Listing();

private:
    std::list<std::wstring> messages_;
    std::list<std::wstring>::const_iterator cursor_{};
    bool cursorSet_ = false;
};
