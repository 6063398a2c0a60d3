#pragma once
// Computers of types 2 and 3 speak one command set: identify, read, write
// and reset, each request followed on the wire by its XOR check byte, its
// byte 2 counting the request bytes after it, and a read reply's data from
// byte 6 on. This piece builds those commands and connects as both families
// do; each family's class adds its link, the pause it keeps before a
// command, and how it serves reads and writes of other lengths.

#include <cstdint>
#include <vector>

#include "device/linked_device.hpp"

namespace type23 {

inline constexpr std::uint8_t kIdentify = 0x0F;
inline constexpr std::uint8_t kRead = 0x05;
inline constexpr std::uint8_t kWrite = 0x06;
// Request bytes of a read, and of a write before its data; a read reply's
// data begins at the same position.
inline constexpr std::int32_t kHeader = 6;
// A read reply is its data and this many bytes more (header and check byte).
inline constexpr std::int32_t kReadReplyExtra = 7;
inline constexpr std::int32_t kWriteReply = 7;
inline constexpr std::int32_t kIdentityReply = 8;
// The lengths one read or write command carries.
inline constexpr std::int32_t kShortestCommand = 40;
inline constexpr std::int32_t kLongestCommand = 120;
// Where the profile pointers lie in the computer's memory, read on connecting.
inline constexpr std::uint16_t kProfilePointers = 400;
inline constexpr std::uint32_t kAfterIdentifyPauseMs = 100;
inline constexpr std::uint32_t kConnectRetryPauseMs = 500;

// The request bytes, without the check byte the link adds, into `request`;
// returns how many.
std::int32_t ReadRequest(std::uint8_t* request, std::uint16_t address, std::int32_t length);
std::int32_t WriteRequest(std::uint8_t* request, std::uint16_t address, std::int32_t length, const std::uint8_t* data);

} // namespace type23

template <typename Link>
class Type23CommandSet : public LinkedDevice<Link> {
public:
    // Sends a raw request; hands back the reply from its byte 6 on (where a
    // read reply's data begins), as far as the reply reaches.
    std::int32_t Transfer(std::int32_t requestLength, const std::uint8_t* request, std::int32_t replyLength,
                          std::uint8_t* reply) override;
    void Connect(std::int32_t attempts) override;
    void ReadIdentity(std::uint8_t* buffer, std::uint32_t size) override;
    void ReadDeviceData() override {}
    std::vector<std::uint8_t> WriteFrame(std::uint32_t address, std::int32_t length,
                                         const std::uint8_t* data) const override;

    // Identity bytes into the record, then the profile pointers.
    void Identify();
    // One read command; without a destination the data stays in the receive
    // buffer, from its byte 6 on.
    std::int32_t ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination);
    // One write command.
    std::int32_t WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source);

protected:
    // What a family does its own way around the shared commands.
    struct Ways {
        const wchar_t* notFound;              // raised when no attempt of Connect identified the computer
        std::uint32_t beforeCommandMs;        // the pause before each read or write command
        std::uint32_t afterFailedIdentifyMs;  // the pause after an identify exchange that failed
        bool tellsFailedConnect;              // the connection callback hears of a Connect that failed
        // Receive buffer bytes a raw reply must leave free: the link may
        // store one byte more than it was asked for before refusing it.
        std::size_t replyReserve;
    };

    Type23CommandSet(std::uint8_t model, std::uint32_t maxAddress, Ways ways, platform::Platform& platform,
                     const wchar_t* portPath, const CancelFlag* cancelFlag, std::int32_t retries);

    // Whether `length` bytes from `address` lie in memory; in 64 bits, so
    // that an address near the top of the 32-bit range cannot wrap around.
    bool InRange(std::uint32_t address, std::int32_t length) const;

private:
    Ways ways_;
};
