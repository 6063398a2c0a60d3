/*
 * Reads and writes the computer's memory over link model 2, cutting long transfers into commands
 * of at most 120 bytes. Read and Write check their arguments and choose one of three paths by
 * length: a detour through a whole 40-byte block for short pieces, a single command, or a loop of
 * full blocks with a remainder. ReadBlock and WriteBlock wait, fill the transmit buffer and run
 * Exchange. Connect repeats Identify, which puts the identity bytes and profile pointers into the
 * device record. Short pieces are handled inside the receive buffer, so no other exchange may come
 * between reading such a block and using it.
 */
#include "device/typeD_control.hpp"

#include <algorithm>
#include <cstring>

#include "comm/errors.hpp"

namespace {
constexpr std::uint8_t kIdentify = 0x0F;
constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
// Reply bytes before a read reply's data.
constexpr std::int32_t kReplyHeader = 6;
// Request and reply bytes around the data of a read or write.
constexpr std::int32_t kFrameExtra = 7;

// Record bytes the identity fills, in the order of identify reply bytes 3 to 6.
constexpr int kIdentityBytes[] = {52, 53, 14, 15};
} // namespace

Device_TypeD_Control::Device_TypeD_Control(platform::Platform& platform, const wchar_t* portPath,
                                           const CancelFlag* cancelFlag, std::int32_t retries)
    : Device(kModel, kMaxAddress, cancelFlag), CommModel2(platform, portPath, cancelFlag, retries)
{
}

// One byte at the top address 0x7FFE ends exactly at the limit 0x7FFF and passes; two bytes there
// throw. Callers make sure first that the length is at least 1, since a negative one would become
// huge in the cast.
void Device_TypeD_Control::CheckRange(std::uint32_t address, std::int32_t length) const
{
    // In 64 bits, so that an address near the top of the 32-bit range cannot
    // wrap around into a small one.
    if (static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(length) > std::uint64_t{GetMaxAddress()} + 1)
        throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);
}

// With a null destination the data stays in the receive buffer, where ReadAround picks it up; it
// lasts until the next exchange.
std::int32_t Device_TypeD_Control::ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination)
{
    Sleep(kCommandPauseMs);
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kRead;
    tx[1] = 0x00;
    tx[2] = 0x03;
    tx[3] = static_cast<std::uint8_t>(address >> 8);
    tx[4] = static_cast<std::uint8_t>(address);
    tx[5] = static_cast<std::uint8_t>(length);
    Exchange(6, length + kFrameExtra);
    if (destination) std::memcpy(destination, ReceiveBuffer() + kReplyHeader, static_cast<std::size_t>(length));
    return length;
}

std::int32_t Device_TypeD_Control::WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source)
{
    Sleep(kCommandPauseMs);
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kWrite;
    tx[1] = 0x00;
    // Covers the two address bytes, the length byte and the data, so a 4-byte piece gives 7 and a
    // full block of 120 gives 123.
    tx[2] = static_cast<std::uint8_t>(length + 3);
    tx[3] = static_cast<std::uint8_t>(address >> 8);
    tx[4] = static_cast<std::uint8_t>(address);
    tx[5] = static_cast<std::uint8_t>(length);
    // The source can be a place inside the link's own receive buffer, as it is when Write sends a
    // short piece.
    std::memmove(tx + 6, source, static_cast<std::size_t>(length));
    Exchange(length + 6, kFrameExtra);
    return length;
}

std::uint8_t* Device_TypeD_Control::ReadAround(std::uint32_t address, std::int32_t length)
{
    // The block starts at the piece, unless it would run past the top of
    // memory; then it is moved down to end one below the top address, or
    // onto the top address itself when the piece includes it.
    std::uint32_t start = address;
    // Four bytes at 0x7FF0 would need a block up to 0x8017, so the start moves down to 0x7FD6 and
    // the piece is found 26 bytes into the data.
    if (address + kMinBlock > GetMaxAddress()) start = GetMaxAddress() - kMinBlock;
    // Fifteen bytes at 0x7FF0 include 0x7FFE, which a block from 0x7FD6 just misses; the start
    // becomes 0x7FD7 and the piece lies 25 bytes in.
    if (address + static_cast<std::uint32_t>(length) > start + kMinBlock) start = GetMaxAddress() + 1 - kMinBlock;
    ReadBlock(static_cast<std::uint16_t>(start), kMinBlock, nullptr);
    return ReceiveBuffer() + kReplyHeader + (address - start);
}

std::int32_t Device_TypeD_Control::Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer,
                                        bool countProgress)
{
    // A length below 1 has to be refused before CheckRange, which converts it to an unsigned
    // number.
    if (length < 1 || !buffer) throw oAPI::BadInstruction(oAPI::Code::BadReadParameter);
    CheckRange(address, length);

    if (length < kMinBlock) {
        std::memcpy(buffer, ReadAround(address, length), static_cast<std::size_t>(length));
    } else if (length <= kBlock) {
        ReadBlock(static_cast<std::uint16_t>(address), length, buffer);
    } else {
        // For 250 bytes this runs twice and leaves a rest of 10, which then takes the short-piece
        // path.
        for (std::int32_t block = 0; block < length / kBlock; ++block) {
            ReadBlock(static_cast<std::uint16_t>(address), kBlock, buffer);
            address += kBlock;
            buffer += kBlock;
            if (countProgress) CountProgress(kBlock);
            // Polled after every full block, the last one included, so a cancel can still throw
            // when all the bytes have arrived.
            if (IsCancelled()) throw oAPI::User_Cancel();
        }
        const std::int32_t rest = length % kBlock;
        if (rest != 0) {
            // The rest is below 120, so this call goes one level deep. It is told not to count,
            // because the next line counts the rest here.
            Read(address, rest, buffer, false);
            if (countProgress) CountProgress(rest);
        }
        // Returns here because the blocks are already counted; falling through would count the
        // whole length a second time.
        return length;
    }
    if (countProgress) CountProgress(length);
    return length;
}

std::int32_t Device_TypeD_Control::Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                                         bool countProgress)
{
    if (length < 1 || !data) throw oAPI::BadInstruction(oAPI::Code::BadWriteParameter);
    CheckRange(address, length);

    if (length < kMinBlock) {
        // The computer is asked for the block first; only the piece itself
        // is sent back, at its own address, so nothing else is rewritten.
        std::uint8_t* copy = ReadAround(address, length);
        // Puts the new bytes over the old ones in the receive buffer and sends them from there.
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
            // Blocks sent before a cancel stay written in the computer; nothing is rolled back.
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

std::int32_t Device_TypeD_Control::Transfer(std::int32_t requestLength, const std::uint8_t* request,
                                            std::int32_t replyLength, std::uint8_t* reply)
{
    const auto fits = [](std::int32_t n, std::size_t room) {
        return n >= 0 && static_cast<std::size_t>(n) <= room;
    };
    // One byte of the transmit buffer is kept free beyond the request, while the reply may fill
    // the receive buffer completely.
    if ((!request && requestLength > 0) || !fits(requestLength, TransmitSize() - 1) ||
        !fits(replyLength, ReceiveSize()))
        throw oAPI::CriticalError(oAPI::Code::BufferOverrun);
    if (requestLength > 0) std::memcpy(TransmitBuffer(), request, static_cast<std::size_t>(requestLength));
    Exchange(requestLength, replyLength);
    // Only what follows the six header bytes is copied, yet the full reply length is returned.
    if (replyLength > kReplyHeader && reply)
        std::memcpy(reply, ReceiveBuffer() + kReplyHeader, static_cast<std::size_t>(replyLength - kReplyHeader));
    return replyLength;
}

void Device_TypeD_Control::ReadIdentity(std::uint8_t* buffer, std::uint32_t size)
{
    if (size < static_cast<std::uint32_t>(kIdentityLength)) throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    const std::uint8_t request[] = {kIdentify, 0x00, 0x00};
    Transfer(3, request, kIdentityLength, buffer);
}

void Device_TypeD_Control::Identify()
{
    std::uint8_t local[48];
    std::uint8_t* record = Record().bytes();
    try {
        ReadIdentity(local, sizeof local);
    } catch (...) {
        // A failed identify command leaves zeros rather than the identity of an earlier attempt.
        // It also waits 500 ms here, in addition to the pause Connect makes before trying again.
        for (int at : kIdentityBytes) record[at] = 0;
        Sleep(kCommandPauseMs);
        throw;
    }
    // Reply bytes 3 to 5 lie ahead of what ReadIdentity copies out, so all four are taken from the
    // receive buffer, before the read below replaces its contents.
    for (int i = 0; i < 4; ++i) record[kIdentityBytes[i]] = ReceiveBuffer()[3 + i];
    Sleep(kAfterIdentifyPauseMs);

    // Reuses `local`, whose 48 bytes have room for the 40 of the shortest block; only the first 8
    // matter.
    Read(kProfilePointers, kMinBlock, local, true);
    // Little-endian words at 400, 402, 404 and 406.
    const auto word = [&](int i) { return static_cast<std::uint16_t>(local[2 * i] | local[2 * i + 1] << 8); };
    const std::uint16_t a = word(0), b = word(1), c = word(2), d = word(3);
    // The record's order differs from the memory's: the words at 406, 400, 404, 406 and 402, with
    // the one at 406 stored twice.
    const std::uint16_t pointers[5] = {d, a, c, d, b};
    std::memcpy(Record().profile_ptrs.words, pointers, sizeof pointers);
}

void Device_TypeD_Control::Connect(std::int32_t attempts)
{
    BeginProgress(attempts);
    // Starts at the number of attempts and goes down by one for each that fails.
    Progress().done = attempts;
    Progress().Recalculate();

    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        try {
            Identify();
        } catch (const oAPI::User_Cancel&) {
            throw; // Exit during an attempt: not a failed attempt
        } catch (const oAPI::Error&) {
            CountProgress(-1);
            if (IsCancelled()) throw oAPI::User_Cancel();
            Sleep(kCommandPauseMs);
            continue;
        }
        NotifyStatus(L"Comm Opened Successfully!");
        // Identify's pointer read counted progress as well, so the gauge is set back to zero for
        // whatever comes next.
        Progress().done = 0;
        Progress().Recalculate();
        NotifyConnected(1);
        return;
    }
    // Listeners hear of the failure before the exception leaves; with `attempts` at zero or less
    // this happens at once.
    NotifyConnected(0);
    throw oAPI::Device_Not_Present(kNotFound, oAPI::Code::InterfaceNotDetected);
}
