#include "device/typeC2V2_control.hpp"

#include "comm/errors.hpp"

Device_TypeC2V2_Control::Device_TypeC2V2_Control(platform::Platform& platform, const wchar_t* portPath,
                                                 const CancelFlag* cancelFlag, std::int32_t retries)
    : Type23CommandSet(kModel, kMaxAddress,
                       {kNotFound, /*beforeCommandMs=*/0, /*afterFailedIdentifyMs=*/0, /*tellsFailedConnect=*/false,
                        /*replyReserve=*/1},
                       platform, portPath, cancelFlag, retries)
{
}

std::int32_t Device_TypeC2V2_Control::Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer,
                                           bool countProgress)
{
    if (length > kMaxBlock || length < kMinBlock)
        throw oAPI::Error(L"Read: Bytes to Read 0x28<>0x78", oAPI::Code::BadReadParameter);
    if (!InRange(address, length)) throw oAPI::Error(L"Read: Address out of bounds", oAPI::Code::BadReadParameter);
    if (!buffer) throw oAPI::BadInstruction(oAPI::Code::BadReadParameter);
    const std::int32_t n = ReadBlock(static_cast<std::uint16_t>(address), length, buffer);
    // Counted only after the exchange has returned, so a read that throws adds nothing to the
    // gauge.
    if (countProgress) CountProgress(n);
    return n;
}

std::int32_t Device_TypeC2V2_Control::Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                                            bool countProgress)
{
    if (length > kMaxBlock || length < kMinBlock)
        throw oAPI::Error(L"Device::Write() Bytes to Write 0x28<>0x78", oAPI::Code::BadWriteParameter);
    if (!InRange(address, length))
        throw oAPI::Error(L"Device::Write() Address out of bounds", oAPI::Code::BadWriteParameter);
    if (!data) throw oAPI::BadInstruction(oAPI::Code::BadWriteParameter);
    const std::int32_t n = WriteBlock(static_cast<std::uint16_t>(address), length, data);
    if (countProgress) CountProgress(n);
    return n;
}
