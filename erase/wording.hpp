#pragma once
// How the check and the restore put several things into one sentence.

#include <cstddef>
#include <string>
#include <vector>

namespace erase_wording {

// "a", "a and b", "a, b and c".
inline std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

} // namespace erase_wording
