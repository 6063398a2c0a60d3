#include "comm/device_comm.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "comm/errors.hpp"
#include "platform/text.hpp"

Device_Comm::Device_Comm(platform::Platform& platform, const wchar_t* portPath, const LinkSettings& link,
                         const CancelFlag* cancelFlag, std::int32_t retries)
    : platform_(platform), cancelFlag_(cancelFlag), retries_(retries), transmit_(link.sendBufferSize),
      receive_(link.receiveBufferSize)
{
    if (!portPath) throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::NoPortSpecified), oAPI::Code::Critical);

    const std::string path = platform::ToUtf8(portPath);
    std::unique_ptr<platform::SerialHandle> port = platform_.ports.MakeHandle(path);
    if (!port) {
        // No such port to be had at all (a simulated computer that is not built).
        oAPI::CommError missing(L"Comm Port Not Found", oAPI::Code::CantOpenPort);
        missing.SetCause({"open", ENOENT});
        throw missing;
    }
    auto recorder = std::make_unique<platform::FailureRecordingHandle>(std::move(port));
    recorder_ = recorder.get();
    handle_ = std::move(recorder);
    try {
        OpenAndConfigure(path, link);
    } catch (oAPI::Error& e) {
        // The error says what went wrong in the program's words; the cause
        // says which call failed and why, for the hint.
        if (!e.cause()) e.SetCause(recorder_->Last());
        throw;
    }
}

void Device_Comm::OpenAndConfigure(const std::string& path, const LinkSettings& link)
{
    if (!handle_->Open(path)) throw oAPI::CommError(L"Comm Port Not Found", oAPI::Code::CantOpenPort);

    // Whatever step fails below, what the earlier ones changed is put back
    // and the port closed before the error leaves.
    struct Undo {
        Device_Comm& comm;
        bool keep = false;
        ~Undo()
        {
            if (!keep) comm.AbandonOpen();
        }
    } undo{*this};

    if (!handle_->GetSettings(saved_) || !handle_->GetTimeouts(savedTimeouts_))
        throw oAPI::CommError(L"Invalid Port Specified", oAPI::Code::CantOpenPort);
    const auto settingFailed = [] {
        return oAPI::CriticalError(L"Error Setting Comm Port", oAPI::Code::Critical);
    };
    if (!handle_->GetSettings(working_)) throw settingFailed();

    working_.fBinary = true;
    working_.fParity = false; // parity is sent but not checked on receipt
    working_.fOutxCtsFlow = false;
    working_.fOutxDsrFlow = false;
    working_.fDsrSensitivity = false;
    working_.fTXContinueOnXoff = false;
    working_.fOutX = false;
    working_.fInX = false;
    working_.fErrorChar = false;
    working_.fNull = false;
    working_.fRtsControl = platform::RtsMode::Disable;
    working_.XonLim = 2048;
    working_.XoffLim = 512;
    working_.ByteSize = 8;
    working_.StopBits = platform::StopBitsMode::One;
    working_.XonChar = 0x11;
    working_.XoffChar = 0x13;
    working_.ErrorChar = 0;
    working_.EofChar = 0;
    working_.EvtChar = 0;
    working_.BaudRate = link.baudRate;
    working_.fDtrControl = link.dtrControl & 0x3;
    working_.fAbortOnError = link.abortOnError;
    working_.Parity = link.parity;

    if (!handle_->SetSettings(working_)) throw settingFailed();
    settingsChanged_ = true;

    if (!handle_->GetTimeouts(workingTimeouts_)) throw settingFailed();
    workingTimeouts_.ReadIntervalTimeout = link.readIntervalTimeout;
    workingTimeouts_.ReadTotalTimeoutMultiplier = 0;
    workingTimeouts_.ReadTotalTimeoutConstant = link.readTotalTimeout;
    workingTimeouts_.WriteTotalTimeoutMultiplier = 0;
    workingTimeouts_.WriteTotalTimeoutConstant = kWriteTotalTimeout;
    if (!handle_->SetTimeouts(workingTimeouts_)) throw settingFailed();
    timeoutsChanged_ = true;

    if (!handle_->GetEventMask(savedEventMask_)) savedEventMask_ = 0;
    eventMaskWord_ = platform::CommEvent::TxEmpty;
    if (!handle_->SetEventMask(platform::CommEvent::TxEmpty)) throw settingFailed();
    maskChanged_ = true;

    if (!handle_->SetupQueues(kInputQueue, kOutputQueue)) throw settingFailed();

    open_ = true;
    try {
        SetDtr(true);
    } catch (...) {
        open_ = false;
        throw;
    }
    undo.keep = true;
}

Device_Comm::~Device_Comm()
{
    Close();
    if (handle_) handle_->Close();
}

void Device_Comm::AbandonOpen()
{
    // What failed while opening is the cause, not what failed putting it back.
    const platform::KeepPortFailure keep(*recorder_);
    if (maskChanged_) handle_->SetEventMask(savedEventMask_);
    if (timeoutsChanged_) handle_->SetTimeouts(savedTimeouts_);
    if (settingsChanged_) handle_->SetSettings(saved_);
    handle_->Close();
}

void Device_Comm::Close()
{
    if (!open_) return;
    handle_->SetEventMask(savedEventMask_);
    handle_->SetTimeouts(savedTimeouts_);
    handle_->SetSettings(saved_);
    handle_->Close();
    open_ = false;
}

void Device_Comm::CheckRequestSize(std::int32_t requestBytes) const
{
    if (requestBytes < 0 || static_cast<std::size_t>(requestBytes) + 1 > transmit_.size())
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
}

void Device_Comm::CheckReplySize(std::int32_t replyBytes) const
{
    if (replyBytes < 0 || static_cast<std::size_t>(replyBytes) > receive_.size())
        throw oAPI::CriticalError(oAPI::MessageText(oAPI::Code::BufferOverrun), oAPI::Code::Critical);
}

std::uint8_t Device_Comm::Checksum(const std::uint8_t* data, std::int32_t length) const
{
    if (length < 1 || !data) throw oAPI::CriticalError(L"Attempt to checksum Null buffer", oAPI::Code::Critical);
    std::uint8_t x = 0;
    for (std::int32_t i = 0; i < length; ++i) x ^= data[i];
    return x;
}

std::int32_t Device_Comm::VerifyChecksum(const std::uint8_t* data, std::int32_t position) const
{
    if (position < 1 || !data) return -1;
    return static_cast<std::int32_t>(Checksum(data, position)) - static_cast<std::int32_t>(data[position]);
}

void Device_Comm::SetRts(bool on)
{
    if (!handle_->SetRts(on)) throw oAPI::UnknownError(L"SetRTS", oAPI::Code::UnknownOrSystem);
}

void Device_Comm::SetDtr(bool on)
{
    if (!handle_->SetDtr(on)) throw oAPI::UnknownError(L"SetDTR", oAPI::Code::UnknownOrSystem);
}

namespace {
constexpr std::uint32_t E_FAIL = 0x80004005u;
}

std::uint32_t Device_Comm::PurgeTransmit() { return handle_->PurgeTransmit() ? 0 : E_FAIL; }

std::uint32_t Device_Comm::PurgeReceive() { return handle_->PurgeReceive() ? 0 : E_FAIL; }

void Device_Comm::ThrowIfCancelled() const
{
    if (platform::StopRequested(cancelFlag_)) throw oAPI::User_Cancel();
}

void Device_Comm::Sleep(std::uint32_t ms)
{
    if (LineLost()) return;
    if (!platform_.clock.sleepUnless(std::chrono::milliseconds(ms), cancelFlag_)) throw oAPI::User_Cancel();
}

namespace {
// Whole milliseconds, rounded up so that a slice never ends before its time.
std::uint64_t CeilMs(platform::Duration d)
{
    const auto us = d.count();
    return us <= 0 ? 0 : static_cast<std::uint64_t>((us + 999) / 1000);
}
} // namespace

bool Device_Comm::WatchedRead(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    ThrowIfCancelled();
    const platform::Duration slice = platform_.clock.watchSlice();
    const platform::Timeouts& t = workingTimeouts_;
    // A read of several bytes under an interval limit ends on a gap between
    // them, which a slice's own end cannot be told from; such a read, and
    // one without a total limit, is not cut into slices. No link makes one.
    const bool sliced = cancelFlag_ && slice > platform::Duration::zero() && n > 0 &&
                        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != platform::kTimeoutMax &&
                        t.ReadIntervalTimeout != platform::kTimeoutMax && (t.ReadIntervalTimeout == 0 || n == 1);
    if (!sliced) return handle_->Read(buffer, n, got);

    got = 0;
    const std::uint64_t totalMs = static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    const platform::TimePoint deadline =
        platform_.clock.now() + std::chrono::milliseconds(static_cast<std::int64_t>(totalMs));
    platform::Timeouts piece = t;
    piece.ReadTotalTimeoutMultiplier = 0;
    bool changed = false;
    // The link's own time-outs are back in force whichever way the read ends.
    const auto restore = [&] { return !changed || handle_->SetTimeouts(t); };

    for (;;) {
        if (platform::StopRequested(cancelFlag_)) {
            restore();
            throw oAPI::User_Cancel();
        }
        const platform::TimePoint now = platform_.clock.now();
        if (now >= deadline) break;
        // Once a reply has begun to arrive, the rest of it is read in one go
        // (its line time and a slice more): a frame is not taken in pieces,
        // and Exit waits no longer than the frame takes to come in.
        std::uint64_t sliceMs = std::max<std::uint64_t>(CeilMs(slice), 1);
        if (got > 0) sliceMs += CeilMs(LineTime(n - got));
        const auto ms = static_cast<std::uint32_t>(std::min(CeilMs(deadline - now), sliceMs));
        if (piece.ReadTotalTimeoutConstant != ms) {
            piece.ReadTotalTimeoutConstant = ms;
            changed = true;
            if (!handle_->SetTimeouts(piece)) {
                AfterPortFailure(restore);
                return false;
            }
        }
        std::size_t more = 0;
        if (!handle_->Read(buffer + got, n - got, more)) {
            AfterPortFailure(restore);
            return false;
        }
        got += more;
        if (got == n) break;
    }
    return restore();
}

bool Device_Comm::LineStaysQuiet(std::uint32_t ms)
{
    platform::Timeouts guard = workingTimeouts_;
    guard.ReadIntervalTimeout = 0;
    guard.ReadTotalTimeoutMultiplier = 0;
    guard.ReadTotalTimeoutConstant = ms;
    if (!handle_->SetTimeouts(guard)) return false;
    std::uint8_t byte = 0;
    std::size_t got = 0;
    const bool read = handle_->Read(&byte, 1, got);
    const auto restore = [&] { return handle_->SetTimeouts(workingTimeouts_); };
    if (!read) {
        AfterPortFailure(restore);
        return false;
    }
    return restore() && got == 0;
}

platform::Duration Device_Comm::LineTime(std::size_t bytes) const
{
    const double us = platform::CharacterMicroseconds(working_) * static_cast<double>(bytes);
    return platform::Duration(static_cast<platform::Duration::rep>(std::ceil(us)));
}

bool Device_Comm::WatchedWaitEvent(std::uint32_t& occurred, platform::Duration bound)
{
    ThrowIfCancelled();
    const platform::Duration slice = platform_.clock.watchSlice();
    if (!cancelFlag_ || slice <= platform::Duration::zero()) return handle_->WaitEvent(occurred, bound);

    const platform::TimePoint deadline = platform_.clock.now() + bound;
    for (;;) {
        const platform::Duration left = deadline - platform_.clock.now();
        if (!handle_->WaitEvent(occurred, std::clamp(left, platform::Duration::zero(), slice))) return false;
        if (occurred != 0 || platform_.clock.now() >= deadline) return true;
        ThrowIfCancelled();
    }
}
