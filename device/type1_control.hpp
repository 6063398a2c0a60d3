#pragma once
// Type 1 computers: 8 KiB of memory read and written in blocks of at most 32
// bytes over link model 1, with range checks, cancel polls between blocks
// and progress counted per block.

#include "comm/comm_model1.hpp"
#include "device/linked_device.hpp"

class Device_Type1_Control : public LinkedDevice<CommModel1> {
public:
    static constexpr std::uint8_t kModel = 1;
    static constexpr const wchar_t* kNotFound = L"Device Type1 Not Found";
    static constexpr std::uint32_t kMaxAddress = 0x1FFF;
    static constexpr std::int32_t kBlock = 32;
    // The computer needs these pauses before each block command and before
    // the preparation that opens a write.
    static constexpr std::uint32_t kBlockPauseMs = 500;
    static constexpr std::uint32_t kPreparePauseMs = 666;
    static constexpr std::int32_t kProbeAddress = 0x1B;
    static constexpr std::int32_t kProbeLength = 0x1B;
    // The two identity bytes a check shows; the probe's read covers them.
    static constexpr std::int32_t kIdentityAddress = 0x24;
    static constexpr std::int32_t kIdentityLength = 2;
    static_assert(kIdentityAddress >= kProbeAddress && kIdentityAddress + kIdentityLength <= kProbeAddress + kProbeLength);

    // From the probe's read, which connecting keeps (SeenOnConnect).
    std::vector<std::uint8_t> ProbedIdentity() const override;

    Device_Type1_Control(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                         std::int32_t retries);

    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool countProgress) override;
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                       bool countProgress) override;
    // Sends a raw request and hands back the whole reply frame as received,
    // check byte included.
    std::int32_t Transfer(std::int32_t requestLength, const std::uint8_t* request, std::int32_t replyLength,
                          std::uint8_t* reply) override;
    void Connect(std::int32_t attempts) override;
    void ReadIdentity(std::uint8_t* buffer, std::uint32_t size) override;
    void ReadDeviceData() override;
    std::vector<std::uint8_t> WriteFrame(std::uint32_t address, std::int32_t length,
                                         const std::uint8_t* data) const override;

    std::int32_t ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination, bool countProgress);
    std::int32_t WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source,
                            bool countProgress);

    std::uint8_t ReadByte(std::uint32_t address, bool countProgress);
    std::uint16_t ReadWord(std::uint32_t address, bool countProgress);
    void WriteByte(std::uint32_t address, std::uint8_t value, bool countProgress);
    void WriteWord(std::uint32_t address, std::uint16_t value, bool countProgress);

private:
    void CheckRange(std::uint32_t address, std::int32_t length) const;
};
