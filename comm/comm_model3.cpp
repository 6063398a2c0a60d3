/*
 * Carries out a request and its reply on a line whose direction follows RTS. Exchange runs Talk
 * and then Listen, and starts again from Talk after a CommError; the request stays in the transmit
 * buffer between attempts, so the caller fills it once. Both Listen and the cancel path consult
 * direction_ to bring the line back to receiving.
 */
#include "comm/comm_model3.hpp"

#include "comm/errors.hpp"

Device_Comm::LinkSettings CommModel3::Settings()
{
    return LinkSettings{
        .baudRate = 9600,
        .dtrControl = platform::DtrMode::Enable,
        .abortOnError = true,
        .parity = platform::ParityMode::None,
        .readIntervalTimeout = kReadIntervalMs,
        .readTotalTimeout = kReadTimeoutMs,
        .sendBufferSize = kBufferSize,
        .receiveBufferSize = kBufferSize,
    };
}

CommModel3::CommModel3(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                       std::int32_t retries)
    : Device_Comm(platform, portPath, Settings(), cancelFlag, retries)
{
}

void CommModel3::SetDirection(std::uint8_t d)
{
    Port().ClearErrors();
    if (d == 0)
        SetRts(false);
    else if (d == 1)
        SetRts(true);
    // Recorded only after the RTS call has returned: SetRts throws on failure, and the field then
    // keeps the earlier direction.
    direction_ = d;
}

void CommModel3::Talk(std::int32_t n)
{
    if (n == 0) return;
    CheckRequestSize(n);
    const std::uint8_t check = Checksum(TransmitBuffer(), n);
    Port().ClearErrors();
    TransmitBuffer()[n] = check;
    SetDirection(1);
    // Whatever waits unread is a late or overlong answer to an earlier
    // request; read as this frame's reply it would shift every byte after it.
    PurgeReceive();

    // The upper bound is inclusive because the check byte sits at index n: the request 0x10 0x02
    // has the check 0x12 and takes three writes.
    for (std::int32_t i = 0; i <= n; ++i) {
        std::size_t written = 0;
        if (!Port().Write(TransmitBuffer() + i, 1, written) || written == 0) {
            AfterPortFailure([this] {
                SetDirection(0);
                PurgeTransmit();
            });
            throw oAPI::CommError(L"Talk: Write Serial Port", oAPI::Code::WriteError);
        }
    }

    // A cancel during this pause leaves with direction_ still 1, which tells the handler in
    // Exchange to drop RTS.
    Sleep(kTurnaroundMs);
    SetDirection(0);
}

void CommModel3::Listen(std::int32_t m)
{
    if (m == 0) return;
    CheckReplySize(m);
    // Room for one byte more than asked for: it is stored before it is refused.
    if (static_cast<std::size_t>(m) == ReceiveSize())
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
    if (!IsPortOpen()) throw oAPI::CommError(oAPI::Code::PortNotOpen);
    if (direction_ != 0) SetDirection(0);

    EventMaskWord() = platform::CommEvent::RxChar;
    if (!Port().SetEventMask(platform::CommEvent::RxChar)) throw oAPI::CommError(oAPI::Code::UnknownOrSystem);

    std::uint32_t occurred = 0;
    const bool arriving = WatchedWaitEvent(occurred, std::chrono::milliseconds(kFirstByteWaitMs)) &&
                          (occurred & platform::CommEvent::RxChar) != 0;

    std::int32_t count = 0;
    while (arriving) {
        std::size_t got = 0;
        // Asking for a single byte lets WatchedRead cut the wait into slices despite this link's
        // interval limit, so a cancel is noticed during the silence.
        if (!WatchedRead(ReceiveBuffer() + count, 1, got))
            throw oAPI::CommError(L"Listen: Serial Port Timed Out", oAPI::Code::DeviceTimedOut);
        if (got == 0) break; // the line has been silent for the read time-out: the reply is over
        if (++count > m) {
            PurgeTransmit();
            throw oAPI::CommError(L"Listen: More bytes recieved than asked for", oAPI::Code::BufferOverrun);
        }
    }

    if (count == 0) throw oAPI::CommError(L"Listen: Serial Port Timed Out", oAPI::Code::DeviceTimedOut);
    if (count != m) throw oAPI::CommError(L"Listen: Partial Data Read", oAPI::Code::ReadError);
    // The last byte must equal the XOR of those before it. For m of 1 nothing precedes it,
    // VerifyChecksum returns -1 and the reply is refused.
    if (VerifyChecksum(ReceiveBuffer(), m - 1) != 0)
        throw oAPI::CommError(L"Listen: Bad Checksum ", oAPI::Code::ChecksumError);
}

void CommModel3::Exchange(std::int32_t n, std::int32_t m)
{
    std::int32_t retries = Retries();
    for (;;) {
        try {
            ThrowIfCancelled();
            if (n != 0) Talk(n);
            if (m != 0) Listen(m);
            return;
        } catch (const oAPI::User_Cancel&) {
            // Stopped inside the attempt: the line goes back to receiving.
            if (direction_ != 0) SetDirection(0);
            throw;
        } catch (const oAPI::CommError& e) {
            // A retry count of 2 allows three attempts, and only the last one's error code is
            // noted.
            if (retries <= 0) {
                NoteLinkError(e.code());
                throw;
            }
            --retries;
            ThrowIfCancelled();
            Sleep(kRetryPauseMs);
        }
    }
}
