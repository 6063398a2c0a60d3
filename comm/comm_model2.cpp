#include "comm/comm_model2.hpp"

#include <algorithm>

#include "comm/errors.hpp"

Device_Comm::LinkSettings CommModel2::Settings()
{
    return LinkSettings{
        .baudRate = 9600,
        .dtrControl = platform::DtrMode::Disable,
        .abortOnError = true,
        .parity = platform::ParityMode::None,
        .readIntervalTimeout = 0,
        .readTotalTimeout = kReadTimeoutMs,
        .sendBufferSize = kBufferSize,
        .receiveBufferSize = kBufferSize,
    };
}

CommModel2::CommModel2(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                       std::int32_t retries)
    : Device_Comm(platform, portPath, Settings(), cancelFlag, retries)
{
}

void CommModel2::SetDirection(std::uint8_t d)
{
    // Clears the error state in which abort-on-error stops all transfers.
    Port().ClearErrors();
    if (d == 0) {
        SetRts(true);
    } else if (d == 1) {
        SetRts(false);
        direction_ = d; // transmitting already, should Exit cut the pause short
        Sleep(kTurnAroundMs);
    }
    direction_ = d;
}

void CommModel2::Failed(const wchar_t* text, std::int16_t code)
{
    AfterPortFailure([this] { SetDirection(0); });
    throw oAPI::CommError(text, code);
}

void CommModel2::Talk(std::int32_t n)
{
    if (n == 0) return;
    // The frame with its check byte, and then its echo, must fit the buffers.
    CheckRequestSize(n);
    CheckReplySize(n + 1);
    const std::uint8_t check = Checksum(TransmitBuffer(), n);
    if (!IsPortOpen()) throw oAPI::CommError(oAPI::Code::PortNotOpen);
    Port().ClearErrors();
    TransmitBuffer()[n] = check;
    // Whatever waits unread is a late or overlong answer to an earlier
    // request: thrown away before the turn to transmit. What comes from here
    // on is kept, so that an answer still coming in lands ahead of the echo,
    // where it shows. Thrown away at the last moment instead, its head would
    // go and its tail, read after the echo, would make with the head of the
    // answer to this frame a shifted reply whose check byte is right.
    PurgeReceive();
    SetDirection(1);

    const auto frame = static_cast<std::size_t>(n) + 1;
    std::size_t written = 0;
    if (!Port().Write(TransmitBuffer(), frame, written)) Failed(oAPI::MessageText(oAPI::Code::WriteError), oAPI::Code::WriteError);

    // The cable's echo: the frame's own bytes coming back on the cable's
    // one wire. A missing echo costs only the read time-out, but an echo
    // that came must be the whole frame, byte for byte. Anything else (a
    // wrong byte, or a few bytes and then silence) is an earlier answer
    // coming in where the echo should be, or an echo held behind one: the
    // line is out of step, and the bytes behind it would be read as a
    // shifted reply. The attempt ends here and the exchange repeats it; its
    // purge takes what is left.
    std::size_t echoed = 0;
    if (!WatchedRead(ReceiveBuffer(), frame, echoed) ||
        (echoed != 0 && (echoed != frame || !std::equal(ReceiveBuffer(), ReceiveBuffer() + frame, TransmitBuffer()))))
        Failed(oAPI::MessageText(oAPI::Code::InterfaceNotDetected), oAPI::Code::InterfaceNotDetected);
}

void CommModel2::Listen(std::int32_t m)
{
    if (m == 0) return;
    CheckReplySize(m);
    if (!IsPortOpen()) throw oAPI::CommError(oAPI::Code::PortNotOpen);
    if (direction_ != 0) SetDirection(0);

    const auto want = static_cast<std::size_t>(m);
    std::size_t got = 0;
    if (!WatchedRead(ReceiveBuffer(), want, got)) {
        const std::int16_t code = IsPortOpen() ? oAPI::Code::DeviceTimedOut : oAPI::Code::PortNotOpen;
        Failed(oAPI::MessageText(code), code);
    }
    if (got == 0) throw oAPI::CommError(L"Listen: Serial Port Timed Out", oAPI::Code::DeviceTimedOut);
    if (got < want) throw oAPI::CommError(L"Listen: Partial Data Read", oAPI::Code::ReadError);
    if (VerifyChecksum(ReceiveBuffer(), m - 1) != 0) throw oAPI::CommError(oAPI::Code::ChecksumError);
    // A frame whose check byte is right may still be the tail of one answer
    // and the head of the next; then more follows at once.
    if (!LineStaysQuiet(kQuietGuardMs))
        throw oAPI::CommError(L"Listen: More bytes recieved than asked for", oAPI::Code::BufferOverrun);
}

void CommModel2::Exchange(std::int32_t n, std::int32_t m)
{
    std::int32_t retriesLeft = Retries();
    for (;;) {
        try {
            ThrowIfCancelled();
            if (n != 0) Talk(n);
            ThrowIfCancelled();
            if (m != 0) Listen(m);
            return;
        } catch (const oAPI::User_Cancel&) {
            // Stopped inside the attempt: the line goes back to receiving.
            if (direction_ != 0) SetDirection(0);
            throw;
        } catch (const oAPI::CommError& e) {
            if (retriesLeft <= 0) {
                NoteLinkError(e.code());
                throw;
            }
            --retriesLeft;
            ThrowIfCancelled();
            // The transmit buffer still holds the request: the same frame goes again.
            Sleep(kRetryPauseMs);
        }
    }
}
