/*
 * Carries each memory read or write to the computer as one command over link model 3. Read and
 * Write check length, range and pointer, then hand over to ReadBlock and WriteBlock, which build
 * the frame in the link's transmit buffer and run Exchange. Connect repeats Identify until one
 * attempt has filled the identity bytes and profile pointers in the device record. A reply stays
 * in the link's receive buffer only until the next exchange, so it has to be used before another
 * command goes out.
 */
#include "device/typeC2V2_control.hpp"

#include <cstring>

#include "comm/errors.hpp"

namespace {
constexpr std::uint8_t kIdentify = 0x0F;
constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::int32_t kCommandHeader = 6; // command, 0, count, address high, address low, length
constexpr std::int32_t kWriteReply = 7;
const std::uint8_t kIdentifyRequest[] = {kIdentify, 0x00, 0x00};
// Where the identify reply's four identity bytes go in the device record.
constexpr int kIdentitySlots[] = {52, 53, 14, 15};
} // namespace

Device_TypeC2V2_Control::Device_TypeC2V2_Control(platform::Platform& platform, const wchar_t* portPath,
                                                 const CancelFlag* cancelFlag, std::int32_t retries)
    : Device(kModel, kMaxAddress, cancelFlag), CommModel3(platform, portPath, cancelFlag, retries)
{
}

// The sum may reach one past the top address: 40 bytes at 0x7FD0 end at 0x7FF8 and pass, while 40
// bytes at 0x7FD1 do not. The length must not be negative, because the cast would turn it into a
// huge number whose sum can wrap; Read and Write therefore test the length first.
bool Device_TypeC2V2_Control::InRange(std::uint32_t address, std::int32_t length) const
{
    // In 64 bits, so that an address near the top of the 32-bit range cannot
    // wrap around into a small one.
    return static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(length) <=
           std::uint64_t{GetMaxAddress()} + 1;
}

// Checks nothing itself. The narrowing casts rely on Read having kept the length to 120 at most
// and the address within 16 bits.
std::int32_t Device_TypeC2V2_Control::ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination)
{
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kRead;
    tx[1] = 0x00;
    tx[2] = 0x03;
    tx[3] = static_cast<std::uint8_t>(address >> 8);
    tx[4] = static_cast<std::uint8_t>(address);
    tx[5] = static_cast<std::uint8_t>(length);
    // The reply has six bytes ahead of the data and one after it, so 40 bytes of data make a
    // 47-byte reply.
    Exchange(kCommandHeader, length + 7);
    std::memcpy(destination, ReceiveBuffer() + kReplyData, static_cast<std::size_t>(length));
    return length;
}

std::int32_t Device_TypeC2V2_Control::WriteBlock(std::uint16_t address, std::int32_t length,
                                                 const std::uint8_t* source)
{
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kWrite;
    tx[1] = 0x00;
    // Counts the two address bytes, the length byte and the data: 40 bytes give 43, and the
    // longest block gives 123, which still fits in one byte.
    tx[2] = static_cast<std::uint8_t>(length + 3);
    tx[3] = static_cast<std::uint8_t>(address >> 8);
    tx[4] = static_cast<std::uint8_t>(address);
    tx[5] = static_cast<std::uint8_t>(length);
    std::memcpy(tx + kCommandHeader, source, static_cast<std::size_t>(length));
    Exchange(kCommandHeader + length, kWriteReply);
    return length;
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

std::int32_t Device_TypeC2V2_Control::Transfer(std::int32_t requestLength, const std::uint8_t* request,
                                               std::int32_t replyLength, std::uint8_t* reply)
{
    // The request with its check byte, and the reply with room for the one
    // byte too many that the link stores before refusing it.
    const auto fits = [](std::int32_t n, std::size_t room) { return n >= 0 && static_cast<std::size_t>(n) < room; };
    if ((requestLength > 0 && !request) || !fits(requestLength, TransmitSize()) || !fits(replyLength, ReceiveSize()))
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    if (requestLength > 0) std::memcpy(TransmitBuffer(), request, static_cast<std::size_t>(requestLength));
    Exchange(requestLength, replyLength);
    // A reply of six bytes or fewer leaves `reply` untouched. The return value is the whole reply
    // length, not the number of bytes copied: an 8-byte reply copies 2 and returns 8.
    if (reply && replyLength > kReplyData)
        std::memcpy(reply, ReceiveBuffer() + kReplyData, static_cast<std::size_t>(replyLength - kReplyData));
    return replyLength;
}

void Device_TypeC2V2_Control::ReadIdentity(std::uint8_t* buffer, std::uint32_t size)
{
    if (size < static_cast<std::uint32_t>(kIdentityReply))
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    Transfer(sizeof kIdentifyRequest, kIdentifyRequest, kIdentityReply, buffer);
}

void Device_TypeC2V2_Control::Identify()
{
    std::uint8_t* record = Record().bytes();
    try {
        // No copy is requested, because the identity lies in reply bytes 3 to 6 and Transfer
        // copies only from byte 6 on. The bytes are taken straight from the receive buffer
        // instead.
        Transfer(sizeof kIdentifyRequest, kIdentifyRequest, kIdentityReply, nullptr);
    } catch (...) {
        // Keeps the identity from an earlier attempt from staying in the record after this one
        // failed.
        for (int slot : kIdentitySlots) record[slot] = 0;
        throw;
    }
    // Must come before the pointer read below, whose reply replaces this one in the receive
    // buffer.
    for (int i = 0; i < 4; ++i) record[kIdentitySlots[i]] = ReceiveBuffer()[3 + i];
    Sleep(kAfterIdentifyPauseMs);

    // Only the first 8 bytes are used, but 40 is the shortest length Read accepts.
    std::uint8_t pointers[kMinBlock];
    Read(kProfilePointers, kMinBlock, pointers, true);
    const auto word = [&](int at) { return static_cast<std::uint16_t>(pointers[at] | pointers[at + 1] << 8); };
    const std::uint16_t a = word(0), b = word(2), c = word(4), d = word(6);
    // Four words become five: those at 406, 400, 404, 406 and 402, in that order, so the one at
    // 406 is stored twice. They fill record bytes 0 to 9 and leave the identity slots alone.
    const std::uint16_t ordered[5] = {d, a, c, d, b};
    std::memcpy(record, ordered, sizeof ordered);
}

void Device_TypeC2V2_Control::Connect(std::int32_t attempts)
{
    BeginProgress(attempts);
    // The gauge starts full and runs down: with 5 attempts it begins at 5, and each failed attempt
    // counts -1.
    Progress().done = attempts;
    Progress().Update();

    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        try {
            Identify();
        } catch (const oAPI::User_Cancel&) {
            throw; // Exit during an attempt: not a failed attempt
        } catch (const w_std::runtime_error&) {
            CountProgress(-1);
            if (IsCancelled()) throw oAPI::User_Cancel();
            Sleep(kConnectRetryPauseMs);
            continue;
        }
        NotifyStatus(L"Comm Opened Successfully!");
        Progress().done = 0;
        Progress().Update();
        NotifyConnected(1);
        return;
    }
    // Reached once all attempts have failed, or at once when `attempts` is zero or less.
    throw oAPI::Device_Not_Present(kNotFound, oAPI::Code::InterfaceNotDetected);
}
