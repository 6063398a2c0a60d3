/*
 * Supplies message texts for error codes and lets UnknownError carry a text of its own. Its
 * constructors and assignment all go through copyText, which points message_ at the object's own
 * buffer_, so the message does not depend on the lifetime of its source.
 */
#include "comm/errors.hpp"

namespace oAPI {

namespace {
constexpr const wchar_t* kMessages[kMessageCount] = {
    L"",
    L"Unknown or System Error",
    L"Critical Error",
    L"Runtime Error",
    L"Can't Get Memory",
    L"Buffer Overrun",
    L"Bad Write Parameter",
    L"Bad Read Parameter",
    L"Checksum Error",
    L"Data did not match expected values",
    L"Can't Set Model",
    L"Expected Metric, Imperial or Scientific",
    L"Can't Open Comm Port",
    L"Bad Command Echo",
    L"Error on Write",
    L"Error on Read",
    L"Invalid Sample Rate",
    L"The Interface Was Not Detected",
    L"Device Timed Out",
    L"Stack Underflow",
    L"Stack Overflow",
    L"Comm Port Not Open",
    L"No Comm Port Specified",
    L"Address Out of Range",
    L"Bad Instruction",
    L"Canceled",
};
} // namespace

const wchar_t* MessageText(int code) noexcept
{
    // The code is the table index, so the order of kMessages must match the codes.
    return code >= 0 && code < kMessageCount ? kMessages[code] : L"";
}

UnknownError::UnknownError(const wchar_t* text, std::int16_t code) noexcept : Error(L"", code)
{
    copyText(text, kKeptOnRaise);
}

UnknownError::UnknownError(const UnknownError& other) noexcept : Error(other)
{
    copyText(other.buffer_, kBufferLength - 1);
}

UnknownError& UnknownError::operator=(const UnknownError& other) noexcept
{
    if (this != &other) {
        Error::operator=(other);
        copyText(other.buffer_, kBufferLength - 1);
    }
    return *this;
}

void UnknownError::copyText(const wchar_t* text, int limit) noexcept
{
    // A null text gives an empty message. The limit must stay below the buffer length, since the
    // terminator may land at index limit.
    int n = 0;
    if (text) {
        for (; n < limit && text[n] != L'\0'; ++n) buffer_[n] = text[n];
    }
    buffer_[n] = L'\0';
    message_ = buffer_;
}

} // namespace oAPI
