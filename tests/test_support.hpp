#pragma once
// Helpers the tests share: frames with their check byte, type 1 request
// frames, a port with no link behaviour, errors turned into comparable text,
// and what whole runs are compared by.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/device_comm.hpp"
#include "comm/errors.hpp"

using Bytes = std::vector<std::uint8_t>;

// XOR of every byte: the check byte that closes a frame.
inline std::uint8_t Xor(const Bytes& bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

// The frame with its check byte appended.
inline Bytes WithCheck(Bytes bytes)
{
    const std::uint8_t check = Xor(bytes);
    bytes.push_back(check);
    return bytes;
}

// A type 1 command head: command, address high byte first, length.
inline Bytes Type1Header(std::uint8_t command, std::uint16_t address, std::uint8_t length)
{
    return {command, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF), length};
}

// The frames a type 1 host sends, check byte included.
inline Bytes Type1ReadRequest(std::uint16_t address, std::uint8_t length)
{
    return WithCheck(Type1Header(0x05, address, length));
}
inline Bytes Type1WriteRequest(std::uint16_t address, const Bytes& data)
{
    Bytes frame = Type1Header(0x06, address, static_cast<std::uint8_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    return WithCheck(frame);
}
inline const Bytes kType1Probe{0x05, 0x00, 0x1B, 0x1B, 0x05};
inline const Bytes kType1Prepare{0x07, 0xA5, 0xA2};

// A serial port without a link protocol: opening, closing and the port
// operations of the base, nothing sent or read.
class NullLinkPort : public Device_Comm {
public:
    using Device_Comm::Device_Comm;
    void SetDirection(std::uint8_t) override {}
    void Talk(std::int32_t) override {}
    void Listen(std::int32_t) override {}
    void Exchange(std::int32_t, std::int32_t) override {}
};

// "text/code" of the device error the call raises, or "none".
inline std::wstring ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const oAPI::Error& e) {
        return std::wstring(e.what()) + L"/" + std::to_wstring(e.code());
    }
    return L"none";
}

// The addresses at which two memory images differ.
inline std::vector<std::size_t> Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

using Lines = std::vector<std::wstring>;

// The status lines every run that finds its computer begins with.
inline const Lines kOpening{L"Beginning Reset Procedure", L"Searching for Device", L"Comm Opened Successfully!",
                            L"Device Found"};

inline Lines Join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
