/*
 * Keeps messages in order and reads them through one cursor, which NextError and Listing share, so
 * a Listing in between moves a caller's place.
 */
#include "run/error_list.hpp"

void ErrorList::Clear()
{
    messages_.clear();
    // Clearing the list invalidates the iterator; without this, the next call could read a removed
    // element.
    cursorSet_ = false;
}

std::wstring ErrorList::NextError(bool restart)
{
    if (messages_.empty()) return {};
    if (restart) {
        cursor_ = messages_.cbegin();
        cursorSet_ = true;
    }
    if (!cursorSet_ || cursor_ == messages_.cend()) return {};
    return *cursor_++;
}

std::vector<std::wstring> ErrorList::Listing()
{
    std::vector<std::wstring> lines;
    for (std::wstring m = NextError(true); !m.empty(); m = NextError(false)) lines.push_back(m);
    return lines;
}
