#include "comm/comm_model1.hpp"

#include "comm/errors.hpp"

Device_Comm::LinkSettings CommModel1::Settings()
{
    return LinkSettings{
        .baudRate = 2400,
        .dtrControl = platform::DtrMode::Enable,
        .abortOnError = false,
        .parity = platform::ParityMode::Odd,
        .readIntervalTimeout = 0,
        .readTotalTimeout = kReadTimeoutMs,
        .sendBufferSize = kBufferSize,
        .receiveBufferSize = kBufferSize,
    };
}

CommModel1::CommModel1(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
                       std::int32_t retries)
    : Device_Comm(platform, portPath, Settings(), cancelFlag, retries)
{
}

void CommModel1::SetDirection(std::uint8_t d)
{
    Port().ClearErrors();
    if (d == 0) {
        SetRts(false);
    } else if (d == 1) {
        SetRts(true);
        direction_ = d; // transmitting already, should Exit cut the pause short
        Sleep(kTransmitSettleMs);
    }
    direction_ = d;
}

// Always ends in a throw, which Talk relies on to leave; the turn back to receiving goes through
// AfterPortFailure first.
void CommModel1::TalkFailed(const wchar_t* text, std::int16_t code)
{
    AfterPortFailure([this] { SetDirection(0); });
    throw oAPI::CommError(text, code);
}

void CommModel1::Talk(std::int32_t n)
{
    CheckRequestSize(n);
    const std::uint8_t check = Checksum(TransmitBuffer(), n);
    Port().ClearErrors();
    TransmitBuffer()[n] = check;

    EventMaskWord() = platform::CommEvent::TxEmpty;
    // Whatever waits unread (a stray byte, the rest of an answer given up
    // on) would be read as the head of this frame's reply.
    PurgeReceive();
    SetDirection(1);

    const std::size_t frame = static_cast<std::size_t>(n) + 1;
    std::size_t written = 0;
    if (!Port().Write(TransmitBuffer(), frame, written)) TalkFailed(L"Talk: Write Serial Port", oAPI::Code::WriteError);

    // The queue runs empty after the frame's line time; allow the write
    // time-out on top before calling the wait failed.
    std::uint32_t occurred = 0;
    const platform::Duration bound = std::chrono::milliseconds(kWriteTotalTimeout + 1000);
    if (!Port().WaitEvent(occurred, bound) || (occurred & EventMaskWord()) == 0)
        TalkFailed(L"Talk: Write Serial Timed Out", oAPI::Code::DeviceTimedOut);

    if (written != frame) TalkFailed(L"Talk: Data Send", oAPI::Code::WriteError);

    Sleep(kHoldAfterSendMs);
    SetDirection(0);
}

void CommModel1::Listen(std::int32_t m)
{
    if (direction_ != 0) SetDirection(0);
    if (m == 0) return;
    CheckReplySize(m);

    const auto want = static_cast<std::size_t>(m);
    std::size_t got = 0;
    if (!WatchedRead(ReceiveBuffer(), want, got)) throw oAPI::CommError(L"Listen: Serial Port Read", oAPI::Code::ReadError);
    if (got == 0) throw oAPI::CommError(L"Listen: Serial Port Timed Out", oAPI::Code::DeviceTimedOut);
    if (got < want) {
        std::size_t more = 0;
        if (!WatchedRead(ReceiveBuffer() + got, want - got, more))
            throw oAPI::CommError(L"Listen: Partial Data Read", oAPI::Code::ReadError);
        got += more;
    }
    if (got != want) throw oAPI::CommError(L"Listen: Partial Read Time Out ", oAPI::Code::DeviceTimedOut);
    if (VerifyChecksum(ReceiveBuffer(), m - 1) != 0) throw oAPI::CommError(L"Listen: Bad Checksum ", oAPI::Code::ChecksumError);
    // A frame whose check byte is right may still have been read out of
    // step, behind a stray byte; then its own last bytes follow at once.
    if (!LineStaysQuiet(kQuietGuardMs))
        throw oAPI::CommError(L"Listen: More bytes recieved than asked for", oAPI::Code::BufferOverrun);
}

void CommModel1::Exchange(std::int32_t n, std::int32_t m)
{
    try {
        Talk(n);
        Listen(m);
    } catch (const oAPI::User_Cancel&) {
        // Stopped inside the exchange: the line goes back to receiving.
        if (direction_ != 0) SetDirection(0);
        throw;
    } catch (const oAPI::CommError& e) {
        // The direction needs no change here: Talk's port failures went through TalkFailed, and
        // Listen turns the line before it reads.
        NoteLinkError(e.code());
        throw;
    }
}
