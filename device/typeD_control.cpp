#include "device/typeD_control.hpp"

#include <cstring>

#include "comm/errors.hpp"

Device_TypeD_Control::Device_TypeD_Control(platform::Platform& platform, const wchar_t* portPath,
                                           const CancelFlag* cancelFlag, std::int32_t retries)
    : Type23CommandSet(kModel, kMaxAddress,
                       {kNotFound, kCommandPauseMs, kCommandPauseMs, /*tellsFailedConnect=*/true, /*replyReserve=*/0},
                       platform, portPath, cancelFlag, retries)
{
}

std::uint8_t* Device_TypeD_Control::ReadAround(std::uint32_t address, std::int32_t length)
{
    // The block starts at the piece, unless it would run past the top of
    // memory; then it is moved down to end one below the top address, or
    // onto the top address itself when the piece includes it.
    std::uint32_t start = address;
    if (address + kMinBlock > GetMaxAddress()) start = GetMaxAddress() - kMinBlock;
    if (address + static_cast<std::uint32_t>(length) > start + kMinBlock) start = GetMaxAddress() + 1 - kMinBlock;
    ReadBlock(static_cast<std::uint16_t>(start), kMinBlock, nullptr);
    return ReceiveBuffer() + type23::kHeader + (address - start);
}

std::int32_t Device_TypeD_Control::Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer,
                                        bool countProgress)
{
    if (length < 1 || !buffer) throw oAPI::BadInstruction(oAPI::Code::BadReadParameter);
    if (!InRange(address, length)) throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);

    if (length < kMinBlock) {
        std::memcpy(buffer, ReadAround(address, length), static_cast<std::size_t>(length));
    } else if (length <= kBlock) {
        ReadBlock(static_cast<std::uint16_t>(address), length, buffer);
    } else {
        for (std::int32_t block = 0; block < length / kBlock; ++block) {
            ReadBlock(static_cast<std::uint16_t>(address), kBlock, buffer);
            address += kBlock;
            buffer += kBlock;
            if (countProgress) CountProgress(kBlock);
            if (IsCancelled()) throw oAPI::User_Cancel();
        }
        const std::int32_t rest = length % kBlock;
        if (rest != 0) {
            Read(address, rest, buffer, false);
            if (countProgress) CountProgress(rest);
        }
        return length;
    }
    if (countProgress) CountProgress(length);
    return length;
}

std::int32_t Device_TypeD_Control::Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                                         bool countProgress)
{
    if (length < 1 || !data) throw oAPI::BadInstruction(oAPI::Code::BadWriteParameter);
    if (!InRange(address, length)) throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);

    if (length < kMinBlock) {
        // The computer is asked for the block first; only the piece itself
        // is sent back, at its own address, so nothing else is rewritten.
        std::uint8_t* copy = ReadAround(address, length);
        std::memcpy(copy, data, static_cast<std::size_t>(length));
        WriteBlock(static_cast<std::uint16_t>(address), length, copy);
    } else if (length <= kBlock) {
        WriteBlock(static_cast<std::uint16_t>(address), length, data);
    } else {
        for (std::int32_t block = 0; block < length / kBlock; ++block) {
            WriteBlock(static_cast<std::uint16_t>(address), kBlock, data);
            address += kBlock;
            data += kBlock;
            if (countProgress) CountProgress(kBlock);
            if (IsCancelled()) throw oAPI::User_Cancel();
        }
        const std::int32_t rest = length % kBlock;
        if (rest != 0) {
            Write(address, rest, data, false);
            if (countProgress) CountProgress(rest);
        }
        return length;
    }
    if (countProgress) CountProgress(length);
    return length;
}
