/*
 * Moves memory between the host and a type 1 computer by cutting a span into commands of at most
 * 32 bytes and exchanging them one by one over the link. Read and Write check length and range
 * first; the block methods then build the command in the link's transmit buffer and take the
 * answer from its receive buffer. Both buffers serve every command, so a reply has to be copied
 * out before the next exchange. Connecting probes with an ordinary read and keeps its bytes, from
 * which the identity can be served later without new traffic.
 */
#include "device/type1_control.hpp"

#include <cstring>

#include "comm/errors.hpp"

namespace {
constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::uint8_t kPrepare = 0x07;
constexpr std::uint8_t kPrepareKey = 0xA5;
constexpr std::int32_t kRequestHead = 4; // command, address high, address low, length

// A write command's request bytes, without the check byte the link adds;
// returns how many.
std::int32_t WriteRequest(std::uint8_t* request, std::uint16_t address, std::int32_t length, const std::uint8_t* data)
{
    // The length travels in one byte and is not checked here; Write and WriteFrame keep it within
    // kBlock. The buffer needs room for kRequestHead + length bytes.
    request[0] = kWrite;
    request[1] = static_cast<std::uint8_t>(address >> 8);
    request[2] = static_cast<std::uint8_t>(address);
    request[3] = static_cast<std::uint8_t>(length);
    std::memcpy(request + kRequestHead, data, static_cast<std::size_t>(length));
    return kRequestHead + length;
}
} // namespace

Device_Type1_Control::Device_Type1_Control(platform::Platform& platform, const wchar_t* portPath,
                                           const CancelFlag* cancelFlag, std::int32_t retries)
    : LinkedDevice(kModel, kMaxAddress, platform, portPath, cancelFlag, retries)
{
}

// Throws unless the whole span lies in memory: 0x1FF0 with length 16 ends at 0x2000 and passes,
// length 17 does not. Callers rule out lengths below 1 beforehand, since a negative one would
// become a huge unsigned number here and wrap the sum.
void Device_Type1_Control::CheckRange(std::uint32_t address, std::int32_t length) const
{
    // In 64 bits, so that an address near the top of the 32-bit range cannot
    // wrap around into a small one.
    if (static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(length) > std::uint64_t{GetMaxAddress()} + 1)
        throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);
}

// Sends one read command without checking range or length, which is the caller's part.
std::int32_t Device_Type1_Control::ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination,
                                             bool countProgress)
{
    Sleep(kBlockPauseMs);
    PurgeTransmit();
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kRead;
    tx[1] = static_cast<std::uint8_t>(address >> 8);
    tx[2] = static_cast<std::uint8_t>(address);
    tx[3] = static_cast<std::uint8_t>(length);
    // The reply holds four leading bytes, the data and a check byte, so 32 bytes of data make a
    // frame of 37.
    Exchange(4, length + 5);
    std::memcpy(destination, ReceiveBuffer() + 4, static_cast<std::size_t>(length));
    // Counted only once the exchange has succeeded, so a block that throws adds nothing to the
    // gauge.
    if (countProgress) CountProgress(length);
    return length;
}

// Relies on the preparation that Write exchanges beforehand; it sends none itself.
std::int32_t Device_Type1_Control::WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source,
                                              bool countProgress)
{
    Sleep(kBlockPauseMs);
    std::uint8_t* tx = TransmitBuffer();
    Exchange(WriteRequest(tx, address, length, source), 5);
    // The reply has to repeat the length byte just sent, which must still stand in the transmit
    // buffer at this point. The comparison covers the length, not the data.
    if (ReceiveBuffer()[3] != tx[3]) throw oAPI::CommError(L"Write: Data returned did not match sent", oAPI::Code::DataMismatch);
    PurgeTransmit();
    if (countProgress) CountProgress(length);
    return length;
}

std::int32_t Device_Type1_Control::Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer,
                                        bool countProgress)
{
    if (length < 1 || !buffer) throw oAPI::BadInstruction(oAPI::Code::BadReadParameter);
    CheckRange(address, length);
    // Narrowing the address to 16 bits loses nothing, because CheckRange has kept it at or below
    // 0x1FFF.
    if (length <= kBlock) return ReadBlock(static_cast<std::uint16_t>(address), length, buffer, countProgress);

    // 70 bytes become blocks of 32 and 32 here and a remainder of 6 after the loop.
    for (std::int32_t block = 0; block < length / kBlock; ++block) {
        if (ReadBlock(static_cast<std::uint16_t>(address), kBlock, buffer, countProgress) != kBlock)
            throw oAPI::CriticalError(L"Read: Incomplete Data Read", oAPI::Code::Critical);
        address += kBlock;
        buffer += kBlock;
        // Polled after the last full block too, so a cancel can still throw when 64 of 64 bytes
        // have arrived. A read of one block or less returns without this poll.
        if (IsCancelled()) throw oAPI::User_Cancel();
    }
    if (length % kBlock != 0) ReadBlock(static_cast<std::uint16_t>(address), length % kBlock, buffer, countProgress);
    return length;
}

// Cuts the span as Read does. The pauses add up: 70 bytes take 666 ms for the preparation and
// three times 500 ms for the blocks, 2166 ms in all.
std::int32_t Device_Type1_Control::Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                                         bool countProgress)
{
    PurgeTransmit();
    if (length < 1 || !data) throw oAPI::BadInstruction(oAPI::Code::BadWriteParameter);
    CheckRange(address, length);
    Sleep(kPreparePauseMs);

    // One preparation serves every block of this write.
    TransmitBuffer()[0] = kPrepare;
    TransmitBuffer()[1] = kPrepareKey;
    // An error thrown here ends the write before any data has gone out.
    Exchange(2, 3);

    if (length <= kBlock) return WriteBlock(static_cast<std::uint16_t>(address), length, data, countProgress);

    for (std::int32_t block = 0; block < length / kBlock; ++block) {
        WriteBlock(static_cast<std::uint16_t>(address), kBlock, data, countProgress);
        address += kBlock;
        data += kBlock;
        // Blocks sent before the cancel stay written; nothing here puts the old contents back.
        if (IsCancelled()) throw oAPI::User_Cancel();
    }
    if (length % kBlock != 0) WriteBlock(static_cast<std::uint16_t>(address), length % kBlock, data, countProgress);
    return length;
}

std::int32_t Device_Type1_Control::Transfer(std::int32_t requestLength, const std::uint8_t* request,
                                            std::int32_t replyLength, std::uint8_t* reply)
{
    const auto fits = [](std::int32_t n, std::size_t room) {
        return n >= 0 && static_cast<std::size_t>(n) <= room;
    };
    // One byte of the transmit buffer is held back for the check byte the link adds. Negative
    // lengths are refused before a cast could turn them into huge sizes.
    if (!request || !fits(requestLength, TransmitSize() - 1) || !fits(replyLength, ReceiveSize()))
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    std::memcpy(TransmitBuffer(), request, static_cast<std::size_t>(requestLength));
    Exchange(requestLength, replyLength);
    if (reply) std::memcpy(reply, ReceiveBuffer(), static_cast<std::size_t>(replyLength));
    return replyLength;
}

std::vector<std::uint8_t> Device_Type1_Control::WriteFrame(std::uint32_t address, std::int32_t length,
                                                           const std::uint8_t* data) const
{
    // Write would split a longer span into several commands, so no single frame stands for it.
    if (length < 1 || length > kBlock || !data) return {};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kRequestHead + length + 1));
    // Using the same WriteRequest as WriteBlock keeps this frame equal to the one sent. Two bytes
    // of data give 4 + 2 + 1 = 7 bytes, the check byte last.
    const std::int32_t n = WriteRequest(frame.data(), static_cast<std::uint16_t>(address), length, data);
    frame[static_cast<std::size_t>(n)] = Checksum(frame.data(), n);
    return frame;
}

void Device_Type1_Control::Connect(std::int32_t attempts)
{
    // The probe command is built once and sent again on each attempt, so nothing in the loop may
    // overwrite these four bytes.
    std::uint8_t* tx = TransmitBuffer();
    tx[0] = kRead; // the probe is a plain read
    tx[1] = 0x00;
    tx[2] = kProbeAddress;
    tx[3] = kProbeLength;

    // The gauge runs backwards while connecting: it starts full and loses a step per failed
    // attempt, so two failures out of five leave it at 3 of 5.
    BeginProgress(attempts);
    Progress().done = attempts;
    Progress().Update();

    // Dropped first, so that a failed reconnect cannot leave bytes of an earlier connection
    // behind.
    ForgetSeenOnConnect();
    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (IsCancelled()) throw oAPI::User_Cancel();
        try {
            Exchange(4, kProbeLength + 5);
        } catch (const oAPI::User_Cancel&) {
            throw; // Exit during an attempt: not a failed attempt
        } catch (const oAPI::Error&) {
            CountProgress(-1);
            continue;
        }
        // The probe is a read: what it brought is memory, which the backup
        // and the restore need not read again.
        SawOnConnect(kProbeAddress, ReceiveBuffer() + 4, kProbeLength);
        NotifyStatus(L"Comm Opened Successfully!");
        Progress().done = 0;
        Progress().Update();
        NotifyConnected(1);
        return;
    }
    NotifyStatus(L"Comm Open Failure!");
    NotifyConnected(0);
    Progress().done = 0;
    Progress().Update();
    // Also reached when attempts is 0 or less, as the loop then does not run.
    throw oAPI::Device_Not_Present(kNotFound, oAPI::Code::InterfaceNotDetected);
}

std::vector<std::uint8_t> Device_Type1_Control::ProbedIdentity() const
{
    const oAPI::MemorySeen& seen = SeenOnConnect();
    if (seen.bytes.empty()) return {};
    // 0x24 lies 9 bytes past the probe's start at 0x1B, so the identity is bytes 9 and 10 of the
    // 27 kept.
    const auto from = seen.bytes.begin() + (kIdentityAddress - static_cast<std::int32_t>(seen.address));
    return std::vector<std::uint8_t>(from, from + kIdentityLength);
}

void Device_Type1_Control::ReadIdentity(std::uint8_t* buffer, std::uint32_t size)
{
    // With too little room or a null buffer nothing is read and no error is raised; the buffer
    // stays as it was.
    if (size >= static_cast<std::uint32_t>(kIdentityLength) && buffer)
        ReadBlock(kIdentityAddress, kIdentityLength, buffer, false);
}

void Device_Type1_Control::ReadDeviceData()
{
    // 14 + 32 + 29 bytes, the three reads below, so the gauge ends full.
    BeginProgress(75);
    std::uint8_t temp[kBlock];
    std::uint8_t* record = Record().bytes();

    // The first two reads land 16 bytes higher in the record than in memory, the third 27 higher.
    // The identity bytes at 0x24 thus end up at 52 and 53.
    Read(30, 14, temp, true);
    std::memcpy(record + 46, temp, 14);
    if (IsCancelled()) throw oAPI::User_Cancel();
    Read(44, 32, temp, true);
    std::memcpy(record + 60, temp, 32);
    if (IsCancelled()) throw oAPI::User_Cancel();
    Read(83, 29, temp, true);
    std::memcpy(record + 110, temp, 29);

    // The computer keeps its words high byte first.
    for (int offset : {46, 48, 50, 119, 121, 129, 131}) {
        // Turns 0x12, 0x34 into the value 0x1234 in the host's order. It works in place, so it may
        // run only once on freshly read bytes.
        const std::uint16_t value = static_cast<std::uint16_t>(record[offset] << 8 | record[offset + 1]);
        std::memcpy(record + offset, &value, sizeof value);
    }
}

std::uint8_t Device_Type1_Control::ReadByte(std::uint32_t address, bool countProgress)
{
    if (address > GetMaxAddress()) throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);
    std::uint8_t value = 0;
    // Bypasses Read, which is why the range is checked above.
    ReadBlock(static_cast<std::uint16_t>(address), 1, &value, countProgress);
    return value;
}

std::uint16_t Device_Type1_Control::ReadWord(std::uint32_t address, bool countProgress)
{
    // A word takes two bytes, so the last valid address is 0x1FFE.
    if (address > GetMaxAddress() - 1) throw oAPI::MemoryRangeError(oAPI::Code::AddressOutOfRange);
    std::uint8_t bytes[2] = {};
    ReadBlock(static_cast<std::uint16_t>(address), 2, bytes, countProgress);
    return static_cast<std::uint16_t>(bytes[0] * 256 + bytes[1]);
}

void Device_Type1_Control::WriteByte(std::uint32_t address, std::uint8_t value, bool countProgress)
{
    // Going through Write gives even a single byte its range check and preparation.
    Write(address, 1, &value, countProgress);
}

void Device_Type1_Control::WriteWord(std::uint32_t address, std::uint16_t value, bool countProgress)
{
    // High byte first, matching ReadWord, so a word reads back as the value written.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Write(address, 2, bytes, countProgress);
}
