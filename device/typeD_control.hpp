#pragma once
// Type 2 computers: 32 KiB of memory (the top address 0x7FFE) read and
// written with the type 2 and 3 commands of 40 to 120 bytes over link
// model 2, each command preceded by a 500 ms pause. Longer requests are
// split into commands of 120 bytes; pieces shorter than a command are
// served from a whole 40-byte block.

#include "comm/comm_model2.hpp"
#include "device/type23_command_set.hpp"

class Device_TypeD_Control : public Type23CommandSet<CommModel2> {
public:
    static constexpr std::uint8_t kModel = 2;
    static constexpr const wchar_t* kNotFound = L"Device Type2 Not Found";
    static constexpr std::uint32_t kMaxAddress = 0x7FFE;
    static constexpr std::int32_t kBlock = type23::kLongestCommand;
    static constexpr std::int32_t kMinBlock = type23::kShortestCommand; // shortest read the computer serves
    static constexpr std::uint32_t kCommandPauseMs = 500;

    Device_TypeD_Control(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                         std::int32_t retries);

    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool countProgress) override;
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                       bool countProgress) override;

private:
    // Reads the 40-byte block that holds a short piece; returns where the
    // piece starts within the receive buffer.
    std::uint8_t* ReadAround(std::uint32_t address, std::int32_t length);
};
