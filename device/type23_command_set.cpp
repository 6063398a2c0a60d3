/*
 * Identifies, reads and writes computers on link model 2 or 3, with the Link parameter supplying
 * the buffers, the pauses and the exchange. Commands are built straight in the link's transmit
 * buffer, and answers have to be taken from its receive buffer before the next exchange. What
 * differs between computers comes in as values in ways_, not as separate code. Connecting repeats
 * the identification, which also reads the profile pointers, until one attempt succeeds in full.
 */
#include "device/type23_command_set.hpp"

#include <cstring>

#include "comm/comm_model2.hpp"
#include "comm/comm_model3.hpp"
#include "comm/errors.hpp"

namespace type23 {

namespace {
// Record bytes the identity fills, in the order of identify reply bytes 3 to 6.
constexpr int kIdentitySlots[] = {52, 53, 14, 15};
const std::uint8_t kIdentifyRequest[] = {kIdentify, 0x00, 0x00};
} // namespace

std::int32_t ReadRequest(std::uint8_t* request, std::uint16_t address, std::int32_t length)
{
    request[0] = kRead;
    request[1] = 0x00;
    // Byte 2 counts the bytes after it: two for the address and one for the length.
    request[2] = 0x03;
    request[3] = static_cast<std::uint8_t>(address >> 8);
    request[4] = static_cast<std::uint8_t>(address);
    request[5] = static_cast<std::uint8_t>(length);
    return kHeader;
}

std::int32_t WriteRequest(std::uint8_t* request, std::uint16_t address, std::int32_t length, const std::uint8_t* data)
{
    // These six bytes are written before the data is moved, so data already in this buffer must
    // not start below byte 6.
    request[0] = kWrite;
    request[1] = 0x00;
    // Address, length byte and data together: 16 bytes of data give 19. The count has to fit in
    // one byte, so length may be 252 at most.
    request[2] = static_cast<std::uint8_t>(length + 3);
    request[3] = static_cast<std::uint8_t>(address >> 8);
    request[4] = static_cast<std::uint8_t>(address);
    request[5] = static_cast<std::uint8_t>(length);
    // The data may already stand in the transmit buffer, where a piece
    // patched into a block read around it lies.
    std::memmove(request + kHeader, data, static_cast<std::size_t>(length));
    return kHeader + length;
}

} // namespace type23

using namespace type23;

template <typename Link>
Type23CommandSet<Link>::Type23CommandSet(std::uint8_t model, std::uint32_t maxAddress, Ways ways,
                                         platform::Platform& platform, const wchar_t* portPath,
                                         const CancelFlag* cancelFlag, std::int32_t retries)
    : LinkedDevice<Link>(model, maxAddress, platform, portPath, cancelFlag, retries), ways_(ways)
{
}

template <typename Link>
bool Type23CommandSet<Link>::InRange(std::uint32_t address, std::int32_t length) const
{
    // Summed in 64 bits so that a high address cannot wrap. Unlike a throwing check, this leaves
    // the reaction to the caller.
    return static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(length) <=
           std::uint64_t{this->GetMaxAddress()} + 1;
}

template <typename Link>
std::int32_t Type23CommandSet<Link>::ReadBlock(std::uint16_t address, std::int32_t length, std::uint8_t* destination)
{
    // Neither range nor length is checked here. The this-> is needed because the base class
    // depends on Link, and plain names would not be looked up in it.
    if (ways_.beforeCommandMs) this->Sleep(ways_.beforeCommandMs);
    this->Exchange(ReadRequest(this->TransmitBuffer(), address, length), length + kReadReplyExtra);
    // Without a destination the data is left in the receive buffer, from kHeader on, until the
    // next exchange.
    if (destination) std::memcpy(destination, this->ReceiveBuffer() + kHeader, static_cast<std::size_t>(length));
    return length;
}

template <typename Link>
std::int32_t Type23CommandSet<Link>::WriteBlock(std::uint16_t address, std::int32_t length, const std::uint8_t* source)
{
    if (ways_.beforeCommandMs) this->Sleep(ways_.beforeCommandMs);
    // The source may lie in the transmit buffer itself; WriteRequest moves it into place.
    this->Exchange(WriteRequest(this->TransmitBuffer(), address, length, source), kWriteReply);
    return length;
}

template <typename Link>
std::vector<std::uint8_t> Type23CommandSet<Link>::WriteFrame(std::uint32_t address, std::int32_t length,
                                                             const std::uint8_t* data) const
{
    if (length < 1 || length > kLongestCommand || !data) return {};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(kHeader + length + 1));
    // Shares WriteRequest with WriteBlock, so the frame matches what is sent; the link's own
    // Checksum closes it.
    const std::int32_t n = WriteRequest(frame.data(), static_cast<std::uint16_t>(address), length, data);
    frame[static_cast<std::size_t>(n)] = this->Checksum(frame.data(), n);
    return frame;
}

template <typename Link>
std::int32_t Type23CommandSet<Link>::Transfer(std::int32_t requestLength, const std::uint8_t* request,
                                              std::int32_t replyLength, std::uint8_t* reply)
{
    // The request with its check byte, and the reply with the room the link needs.
    const auto fits = [](std::int32_t n, std::size_t room) { return n >= 0 && static_cast<std::size_t>(n) <= room; };
    // A null request is accepted as long as its length is 0.
    if ((requestLength > 0 && !request) || !fits(requestLength, this->TransmitSize() - 1) ||
        !fits(replyLength, this->ReceiveSize() - ways_.replyReserve))
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    if (requestLength > 0) std::memcpy(this->TransmitBuffer(), request, static_cast<std::size_t>(requestLength));
    this->Exchange(requestLength, replyLength);
    // Leaves out the first kHeader bytes of the reply, yet the value returned is the whole frame's
    // length, so it must not be taken as the number of bytes copied.
    if (reply && replyLength > kHeader)
        std::memcpy(reply, this->ReceiveBuffer() + kHeader, static_cast<std::size_t>(replyLength - kHeader));
    return replyLength;
}

template <typename Link>
void Type23CommandSet<Link>::ReadIdentity(std::uint8_t* buffer, std::uint32_t size)
{
    // Asks for room for the whole reply, although Transfer copies only the part after the header.
    if (size < static_cast<std::uint32_t>(kIdentityReply))
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    Transfer(sizeof kIdentifyRequest, kIdentifyRequest, kIdentityReply, buffer);
}

template <typename Link>
void Type23CommandSet<Link>::Identify()
{
    std::uint8_t* record = this->Record().bytes();
    try {
        Transfer(sizeof kIdentifyRequest, kIdentifyRequest, kIdentityReply, nullptr);
    } catch (...) {
        // Clears the identity so that a failed attempt cannot leave an earlier computer's bytes in
        // the record, then passes the error on to Connect.
        for (int slot : kIdentitySlots) record[slot] = 0;
        if (ways_.afterFailedIdentifyMs) this->Sleep(ways_.afterFailedIdentifyMs);
        throw;
    }
    // Reply bytes 3, 4, 5 and 6 go to record bytes 52, 53, 14 and 15. This has to come before the
    // read below, which uses the same receive buffer.
    for (int i = 0; i < 4; ++i) record[kIdentitySlots[i]] = this->ReceiveBuffer()[3 + i];
    this->Sleep(kAfterIdentifyPauseMs);

    std::uint8_t pointers[kShortestCommand];
    this->Read(kProfilePointers, kShortestCommand, pointers, true);
    this->SawOnConnect(kProfilePointers, pointers, sizeof pointers);
    // Little-endian words at 400, 402, 404 and 406, into the record's order.
    const auto word = [&](int at) { return static_cast<std::uint16_t>(pointers[at] | pointers[at + 1] << 8); };
    // The record wants the words from 406, 400, 404, 406 and 402, so the one from 406 appears
    // twice. Bytes 0x34, 0x12 make 0x1234.
    const std::uint16_t a = word(0), b = word(2), c = word(4), d = word(6);
    const std::uint16_t ordered[5] = {d, a, c, d, b};
    std::memcpy(this->Record().profile_ptrs.words, ordered, sizeof ordered);
}

template <typename Link>
void Type23CommandSet<Link>::Connect(std::int32_t attempts)
{
    // The gauge counts down from full, one step per failed attempt.
    this->BeginProgress(attempts);
    this->Progress().done = attempts;
    this->Progress().Update();

    this->ForgetSeenOnConnect();
    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        try {
            Identify();
        } catch (const oAPI::User_Cancel&) {
            throw; // Exit during an attempt: not a failed attempt
        } catch (const w_std::runtime_error&) {
            this->CountProgress(-1);
            // Asked before the pause, so that a cancel does not wait it out or start another
            // attempt.
            if (this->IsCancelled()) throw oAPI::User_Cancel();
            this->Sleep(kConnectRetryPauseMs);
            continue;
        }
        this->NotifyStatus(L"Comm Opened Successfully!");
        this->Progress().done = 0;
        this->Progress().Update();
        this->NotifyConnected(1);
        return;
    }
    // Only some computers report the failure through the callback; the exception follows either
    // way.
    if (ways_.tellsFailedConnect) this->NotifyConnected(0);
    throw oAPI::Device_Not_Present(ways_.notFound, oAPI::Code::InterfaceNotDetected);
}

// The member definitions live in this source file, so each link type in use needs its
// instantiation here, or the program will not link.
template class Type23CommandSet<CommModel2>;
template class Type23CommandSet<CommModel3>;
