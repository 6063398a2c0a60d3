#pragma once
// The error family every device and link failure travels in. Handlers catch
// the root w_std::runtime_error and show what() verbatim.

#include <cstdint>

#include "platform/port_failure.hpp"

namespace w_std {

class exception {
public:
    explicit exception(const wchar_t* message) noexcept : message_(message) {}
    exception(const exception&) noexcept = default;
    exception& operator=(const exception&) noexcept = default;
    virtual ~exception() = default;
    virtual const wchar_t* what() const noexcept { return message_ ? message_ : L""; }

protected:
    // Not owned: every text raised is a constant or a message-table entry,
    // except UnknownError, which points this at its own buffer.
    const wchar_t* message_;
};

class runtime_error : public exception {
public:
    using exception::exception;
};

} // namespace w_std

namespace oAPI {

inline constexpr int kMessageCount = 26;

// The codes of the message table, by what they mean.
namespace Code {
inline constexpr std::int16_t None = 0;
inline constexpr std::int16_t UnknownOrSystem = 1;
inline constexpr std::int16_t Critical = 2;
inline constexpr std::int16_t Runtime = 3;
inline constexpr std::int16_t NoMemory = 4;
inline constexpr std::int16_t BufferOverrun = 5;
inline constexpr std::int16_t BadWriteParameter = 6;
inline constexpr std::int16_t BadReadParameter = 7;
inline constexpr std::int16_t ChecksumError = 8;
inline constexpr std::int16_t DataMismatch = 9;
inline constexpr std::int16_t CantSetModel = 10;
inline constexpr std::int16_t ExpectedUnits = 11;
inline constexpr std::int16_t CantOpenPort = 12;
inline constexpr std::int16_t BadCommandEcho = 13;
inline constexpr std::int16_t WriteError = 14;
inline constexpr std::int16_t ReadError = 15;
inline constexpr std::int16_t InvalidSampleRate = 16;
inline constexpr std::int16_t InterfaceNotDetected = 17;
inline constexpr std::int16_t DeviceTimedOut = 18;
inline constexpr std::int16_t StackUnderflow = 19;
inline constexpr std::int16_t StackOverflow = 20;
inline constexpr std::int16_t PortNotOpen = 21;
inline constexpr std::int16_t NoPortSpecified = 22;
inline constexpr std::int16_t AddressOutOfRange = 23;
inline constexpr std::int16_t BadInstruction = 24;
inline constexpr std::int16_t Canceled = 25;
inline constexpr std::int16_t UserCancel = 9999; // raised by User_Cancel, outside the table
} // namespace Code

// Default text for a code 0..25; empty for anything outside the table.
const wchar_t* MessageText(int code) noexcept;

class Error : public w_std::runtime_error {
public:
    Error(const wchar_t* text, std::int16_t code) noexcept : runtime_error(text), code_(code) {}
    explicit Error(std::int16_t code) noexcept : runtime_error(MessageText(code)), code_(code) {}
    Error(const Error&) noexcept = default;
    Error& operator=(const Error&) noexcept = default;

    std::int16_t code() const noexcept { return code_; }
    // The call on the port behind this error, when one failed.
    const platform::PortFailure& cause() const noexcept { return cause_; }
    void SetCause(const platform::PortFailure& cause) noexcept { cause_ = cause; }

private:
    std::int16_t code_;
    platform::PortFailure cause_;
};

#define KELVARO_ERROR_CLASS(Name)                                              \
    class Name : public Error {                                                \
    public:                                                                    \
        using Error::Error;                                                    \
    }

KELVARO_ERROR_CLASS(CriticalError);
KELVARO_ERROR_CLASS(CommError);
KELVARO_ERROR_CLASS(Device_Not_Present);
KELVARO_ERROR_CLASS(MemoryRangeError);
KELVARO_ERROR_CLASS(BadInstruction);

#undef KELVARO_ERROR_CLASS

class User_Cancel : public Error {
public:
    static constexpr std::int16_t kCode = Code::UserCancel;
    User_Cancel() noexcept : Error(MessageText(Code::Canceled), kCode) {}
};

// Keeps its own copy of the text, since its messages are built at run time.
class UnknownError : public Error {
public:
    static constexpr int kBufferLength = 100;
    static constexpr int kKeptOnRaise = 70;

    UnknownError(const wchar_t* text, std::int16_t code) noexcept;
    UnknownError(const UnknownError& other) noexcept;
    UnknownError& operator=(const UnknownError& other) noexcept;

private:
    void copyText(const wchar_t* text, int limit) noexcept;
    wchar_t buffer_[kBufferLength];
};

} // namespace oAPI
