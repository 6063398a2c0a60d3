#pragma once
// Type 3 computers: 32760 bytes of memory, each read or write one command of
// 40 to 120 bytes over link model 3 (other lengths are refused, never split),
// identified by an identify command and the profile pointers at 400.

#include "comm/comm_model3.hpp"
#include "device/device.hpp"

class Device_TypeC2V2_Control : public oAPI::Device, public CommModel3 {
public:
    static constexpr std::uint8_t kModel = 4;
    static constexpr const wchar_t* kNotFound = L"Device Type3 Not Found";
    static constexpr std::uint32_t kMaxAddress = 0x7FF7;
    static constexpr std::int32_t kMinBlock = 40;
    static constexpr std::int32_t kMaxBlock = 120;
    static constexpr std::uint32_t kAfterIdentifyPauseMs = 100;
    static constexpr std::uint32_t kConnectRetryPauseMs = 500;
    static constexpr std::int32_t kIdentityReply = 8;
    // Where a read reply's data begins.
    static constexpr std::int32_t kReplyData = 6;
    static constexpr std::uint16_t kProfilePointers = 400;

    bool LineLost() const override { return Device_Comm::LineLost(); }
    platform::PortFailure LastPortFailure() const override { return Device_Comm::LastPortFailure(); }
    std::int16_t LastLinkError() const override { return Device_Comm::LastLinkError(); }

    Device_TypeC2V2_Control(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                            std::int32_t retries);

    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool countProgress) override;
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                       bool countProgress) override;
    // Sends a raw request; hands back the reply from its data position (byte
    // 6) on, as far as the reply reaches.
    std::int32_t Transfer(std::int32_t requestLength, const std::uint8_t* request, std::int32_t replyLength,
                          std::uint8_t* reply) override;
    void Connect(std::int32_t attempts) override;
    void ReadIdentity(std::uint8_t* buffer, std::uint32_t size) override;
    void ReadDeviceData() override {}

    void Identify();
    std::int32_t ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination);
    std::int32_t WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source);

private:
    bool InRange(std::uint32_t address, std::int32_t length) const;
};
