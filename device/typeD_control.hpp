#pragma once
// Type 2 computers: 32 KiB of memory (the top address 0x7FFE) read and
// written with commands of 40 to 120 bytes over link model 2, each command
// preceded by a 500 ms pause. Pieces shorter than a command are served
// from a whole 40-byte block.

#include "comm/comm_model2.hpp"
#include "device/device.hpp"

class Device_TypeD_Control : public oAPI::Device, public CommModel2 {
public:
    static constexpr std::uint8_t kModel = 2;
    static constexpr const wchar_t* kNotFound = L"Device Type2 Not Found";
    static constexpr std::uint32_t kMaxAddress = 0x7FFE;
    static constexpr std::int32_t kBlock = 120;    // longest command
    static constexpr std::int32_t kMinBlock = 40;  // shortest read the computer serves
    static constexpr std::uint32_t kCommandPauseMs = 500;
    static constexpr std::uint32_t kAfterIdentifyPauseMs = 100;
    static constexpr std::int32_t kIdentityLength = 8;
    // Where the profile pointers lie in the computer's memory.
    static constexpr std::uint32_t kProfilePointers = 400;

    bool LineLost() const override { return Device_Comm::LineLost(); }
    platform::PortFailure LastPortFailure() const override { return Device_Comm::LastPortFailure(); }
    std::int16_t LastLinkError() const override { return Device_Comm::LastLinkError(); }

    Device_TypeD_Control(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                         std::int32_t retries);

    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool countProgress) override;
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                       bool countProgress) override;
    // Sends a raw request; hands back the reply from its byte 6 on (where a
    // read reply's data begins), as far as the reply reaches.
    std::int32_t Transfer(std::int32_t requestLength, const std::uint8_t* request, std::int32_t replyLength,
                          std::uint8_t* reply) override;
    void Connect(std::int32_t attempts) override;
    void ReadIdentity(std::uint8_t* buffer, std::uint32_t size) override;
    void ReadDeviceData() override {}

    // Identity bytes into the record, then the profile pointers.
    void Identify();
    std::int32_t ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination);
    std::int32_t WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source);

private:
    void CheckRange(std::uint32_t address, std::int32_t length) const;
    // Reads the 40-byte block that holds a short piece; returns where the
    // piece starts within the receive buffer.
    std::uint8_t* ReadAround(std::uint32_t address, std::int32_t length);
};
