#pragma once
// Type 3 computers: 32760 bytes of memory, each read or write one of the
// type 2 and 3 commands of 40 to 120 bytes over link model 3 (other lengths
// are refused, never split), with no pause before a command.

#include "comm/comm_model3.hpp"
#include "device/type23_command_set.hpp"

class Device_TypeC2V2_Control : public Type23CommandSet<CommModel3> {
public:
    static constexpr std::uint8_t kModel = 4;
    static constexpr const wchar_t* kNotFound = L"Device Type3 Not Found";
    static constexpr std::uint32_t kMaxAddress = 0x7FF7;
    static constexpr std::int32_t kMinBlock = type23::kShortestCommand;
    static constexpr std::int32_t kMaxBlock = type23::kLongestCommand;

    Device_TypeC2V2_Control(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                            std::int32_t retries);

    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool countProgress) override;
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                       bool countProgress) override;
};
