#pragma once
// Conversions between the wide texts of the messages and 8-bit UTF-8.

#include <string>

namespace platform {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace platform
