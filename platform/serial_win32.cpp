#include "platform/serial_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/port_restore_win32.hpp"

namespace platform {

struct Win32SerialHandle::Pending {
    OVERLAPPED overlapped{};
};

namespace {

// Our settings values and the system's, side by side.
template <typename Ours, typename Theirs>
struct Pair {
    Ours ours;
    Theirs theirs;
};

constexpr Pair<std::uint8_t, BYTE> kParity[] = {
    {ParityMode::None, NOPARITY}, {ParityMode::Odd, ODDPARITY},     {ParityMode::Even, EVENPARITY},
    {ParityMode::Mark, MARKPARITY}, {ParityMode::Space, SPACEPARITY},
};
constexpr Pair<std::uint8_t, BYTE> kStopBits[] = {
    {StopBitsMode::One, ONESTOPBIT}, {StopBitsMode::OneAndHalf, ONE5STOPBITS}, {StopBitsMode::Two, TWOSTOPBITS}};
constexpr Pair<std::uint8_t, DWORD> kDtr[] = {
    {DtrMode::Disable, DTR_CONTROL_DISABLE}, {DtrMode::Enable, DTR_CONTROL_ENABLE}, {DtrMode::Handshake, DTR_CONTROL_HANDSHAKE}};
constexpr Pair<std::uint8_t, DWORD> kRts[] = {{RtsMode::Disable, RTS_CONTROL_DISABLE},
                                              {RtsMode::Enable, RTS_CONTROL_ENABLE},
                                              {RtsMode::Handshake, RTS_CONTROL_HANDSHAKE},
                                              {RtsMode::Toggle, RTS_CONTROL_TOGGLE}};
constexpr Pair<std::uint32_t, DWORD> kEvents[] = {{CommEvent::RxChar, EV_RXCHAR}, {CommEvent::TxEmpty, EV_TXEMPTY}};

template <typename Ours, typename Theirs, std::size_t N>
std::optional<Theirs> TheirsOf(const Pair<Ours, Theirs> (&table)[N], Ours value)
{
    for (const auto& p : table)
        if (p.ours == value) return p.theirs;
    return std::nullopt;
}

template <typename Ours, typename Theirs, std::size_t N>
std::optional<Ours> OursOf(const Pair<Ours, Theirs> (&table)[N], Theirs value)
{
    for (const auto& p : table)
        if (p.theirs == value) return p.ours;
    return std::nullopt;
}

// Events we have no name for pass through unchanged, so a mask found on the
// port goes back as it was.
DWORD SystemMask(std::uint32_t ours)
{
    DWORD theirs = 0;
    for (const auto& p : kEvents) {
        if (ours & p.ours) theirs |= p.theirs;
        ours &= ~p.ours;
    }
    return theirs | ours;
}

std::uint32_t OurMask(DWORD theirs)
{
    std::uint32_t ours = 0;
    for (const auto& p : kEvents) {
        if (theirs & p.theirs) ours |= p.ours;
        theirs &= ~p.theirs;
    }
    return ours | theirs;
}

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

DWORD SliceMs(const TimePoint* deadline, TimePoint now)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto slice = static_cast<DWORD>(duration_cast<milliseconds>(RealClock::kSlice).count());
    if (!deadline) return slice;
    // Round up, so a wait never ends early and never spins.
    const auto leftMs = (*deadline - now).count() / 1000 + 1;
    return static_cast<DWORD>(std::min<long long>(leftMs, slice));
}

} // namespace

bool RunningUnderWine()
{
    static const bool underWine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return underWine;
}

bool LineTimeStandsIn(bool underWine, std::uint32_t mask, std::uint32_t occurred, unsigned long error)
{
    // Wine's COM port on a pseudo-terminal ends a transmit-empty wait at
    // once, with no event or as aborted though nothing here aborted it. What
    // was written has left by its line time, so that is waited instead. On
    // Windows the wait's answer stands.
    if (!underWine || mask != CommEvent::TxEmpty) return false;
    return error == 0 ? occurred == 0 : error == ERROR_OPERATION_ABORTED;
}

Win32SerialHandle::Win32SerialHandle(Clock& clock, bool underWine) : clock_(clock), underWine_(underWine) {}

Win32SerialHandle::~Win32SerialHandle() { Close(); }

bool Win32SerialHandle::fail(unsigned long e)
{
    error_ = e;
    return false;
}

bool Win32SerialHandle::failLast() { return fail(GetLastError()); }

bool Win32SerialHandle::LineGone() const
{
    // What I/O on an open port answers once its USB adapter has been pulled.
    return error_ == ERROR_DEVICE_NOT_CONNECTED || error_ == ERROR_DEVICE_REMOVED || error_ == ERROR_BAD_COMMAND ||
           error_ == ERROR_ACCESS_DENIED;
}

bool Win32SerialHandle::usable()
{
    if (!handle_) return fail(ERROR_INVALID_HANDLE);
    return true;
}

bool Win32SerialHandle::Open(const std::string& path)
{
    if (handle_) return fail(ERROR_BUSY);
    // Share mode 0: a second opener of the port is refused.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failLast();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        return fail(e);
    }
    handle_ = h;
    ioEvent_ = event;
    // Bytes that came before this run (an earlier program, a computer still
    // talking) would spoil the first exchange. Something that is no serial
    // port refuses this, and then its settings too, which the port class
    // reports.
    PurgeComm(h, PURGE_RXCLEAR);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    applied_ = LineSettings{};
    if (GetCommState(h, &dcb)) {
        GetSettings(applied_);
        // Known to the console's control handler, which puts it back if it
        // ends the program before the port is closed.
        COMMTIMEOUTS timeouts{};
        DWORD mask = 0;
        if (GetCommTimeouts(h, &timeouts) && GetCommMask(h, &mask)) RememberPortSettings(h, dcb, timeouts, mask);
    }
    eventMask_ = 0;
    txDoneBy_ = clock_.now();
    return true;
}

void Win32SerialHandle::Close()
{
    if (!handle_) return;
    ForgetPortSettings(handle_);
    CloseHandle(handle_);
    CloseHandle(ioEvent_);
    handle_ = nullptr;
    ioEvent_ = nullptr;
}

bool Win32SerialHandle::GetSettings(LineSettings& out)
{
    if (!usable()) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return failLast();

    LineSettings s;
    s.BaudRate = dcb.BaudRate;
    s.fBinary = dcb.fBinary;
    s.fParity = dcb.fParity;
    s.fOutxCtsFlow = dcb.fOutxCtsFlow;
    s.fOutxDsrFlow = dcb.fOutxDsrFlow;
    s.fDtrControl = OursOf(kDtr, static_cast<DWORD>(dcb.fDtrControl)).value_or(DtrMode::Disable);
    s.fDsrSensitivity = dcb.fDsrSensitivity;
    s.fTXContinueOnXoff = dcb.fTXContinueOnXoff;
    s.fOutX = dcb.fOutX;
    s.fInX = dcb.fInX;
    s.fErrorChar = dcb.fErrorChar;
    s.fNull = dcb.fNull;
    s.fRtsControl = OursOf(kRts, static_cast<DWORD>(dcb.fRtsControl)).value_or(RtsMode::Disable);
    s.fAbortOnError = dcb.fAbortOnError;
    s.XonLim = dcb.XonLim;
    s.XoffLim = dcb.XoffLim;
    s.ByteSize = dcb.ByteSize;
    // A value the driver reports that we have no name for is kept as it is,
    // so that putting the settings back gives the driver what it had.
    s.Parity = OursOf(kParity, dcb.Parity).value_or(dcb.Parity);
    s.StopBits = OursOf(kStopBits, dcb.StopBits).value_or(dcb.StopBits);
    s.XonChar = dcb.XonChar;
    s.XoffChar = dcb.XoffChar;
    s.ErrorChar = dcb.ErrorChar;
    s.EofChar = dcb.EofChar;
    s.EvtChar = dcb.EvtChar;
    out = s;
    return true;
}

bool Win32SerialHandle::SetSettings(const LineSettings& in)
{
    if (!usable()) return false;
    const auto dtr = TheirsOf(kDtr, in.fDtrControl);
    const auto rts = TheirsOf(kRts, in.fRtsControl);
    if (!dtr || !rts) return fail(ERROR_INVALID_PARAMETER);

    // Bits we have no field for keep what the driver reported.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return failLast();
    dcb.BaudRate = in.BaudRate;
    dcb.fBinary = in.fBinary;
    dcb.fParity = in.fParity;
    dcb.fOutxCtsFlow = in.fOutxCtsFlow;
    dcb.fOutxDsrFlow = in.fOutxDsrFlow;
    dcb.fDtrControl = *dtr;
    dcb.fDsrSensitivity = in.fDsrSensitivity;
    dcb.fTXContinueOnXoff = in.fTXContinueOnXoff;
    dcb.fOutX = in.fOutX;
    dcb.fInX = in.fInX;
    dcb.fErrorChar = in.fErrorChar;
    dcb.fNull = in.fNull;
    dcb.fRtsControl = *rts;
    dcb.fAbortOnError = in.fAbortOnError;
    dcb.XonLim = in.XonLim;
    dcb.XoffLim = in.XoffLim;
    dcb.ByteSize = in.ByteSize;
    // An unknown value goes to the driver, which refuses it.
    dcb.Parity = TheirsOf(kParity, in.Parity).value_or(in.Parity);
    dcb.StopBits = TheirsOf(kStopBits, in.StopBits).value_or(in.StopBits);
    dcb.XonChar = in.XonChar;
    dcb.XoffChar = in.XoffChar;
    dcb.ErrorChar = in.ErrorChar;
    dcb.EofChar = in.EofChar;
    dcb.EvtChar = in.EvtChar;
    if (!SetCommState(handle_, &dcb)) return failLast();
    applied_ = in;
    return true;
}

bool Win32SerialHandle::GetTimeouts(Timeouts& out)
{
    if (!usable()) return false;
    COMMTIMEOUTS t{};
    if (!GetCommTimeouts(handle_, &t)) return failLast();
    out.ReadIntervalTimeout = t.ReadIntervalTimeout;
    out.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
    out.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
    out.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
    out.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
    return true;
}

bool Win32SerialHandle::SetTimeouts(const Timeouts& in)
{
    if (!usable()) return false;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = in.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = in.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = in.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = in.WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = in.WriteTotalTimeoutConstant;
    if (!SetCommTimeouts(handle_, &t)) return failLast();
    return true;
}

bool Win32SerialHandle::GetEventMask(std::uint32_t& out)
{
    if (!usable()) return false;
    DWORD mask = 0;
    if (!GetCommMask(handle_, &mask)) return failLast();
    out = OurMask(mask);
    return true;
}

bool Win32SerialHandle::SetEventMask(std::uint32_t mask)
{
    if (!usable()) return false;
    if (!SetCommMask(handle_, SystemMask(mask))) return failLast();
    eventMask_ = mask;
    return true;
}

bool Win32SerialHandle::SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize)
{
    if (!usable()) return false;
    if (!SetupComm(handle_, inputSize, outputSize)) return failLast();
    return true;
}

bool Win32SerialHandle::escape(unsigned long function)
{
    if (!usable()) return false;
    if (EscapeCommFunction(handle_, function)) return true;
    const DWORD e = GetLastError();
    // Wine's COM port on a pseudo-terminal has no modem lines and refuses the
    // change this way: a no-op there, as on a pseudo-terminal elsewhere. On
    // Windows such a port cannot switch the cable's direction: a failure.
    if (e == ERROR_NOT_SUPPORTED && underWine_) return true;
    return fail(e);
}

bool Win32SerialHandle::SetRts(bool on) { return escape(on ? SETRTS : CLRRTS); }

bool Win32SerialHandle::SetDtr(bool on) { return escape(on ? SETDTR : CLRDTR); }

bool Win32SerialHandle::ClearErrors()
{
    if (!usable()) return false;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return failLast();
    return true;
}

bool Win32SerialHandle::PurgeTransmit()
{
    if (!usable()) return false;
    if (!PurgeComm(handle_, PURGE_TXABORT)) return failLast();
    return true;
}

bool Win32SerialHandle::PurgeReceive()
{
    if (!usable()) return false;
    if (!PurgeComm(handle_, PURGE_RXCLEAR)) return failLast();
    return true;
}

Win32SerialHandle::Io Win32SerialHandle::finish(Pending& op, const TimePoint* deadline, unsigned long& bytes)
{
    for (;;) {
        const TimePoint now = clock_.now();
        if (deadline && now >= *deadline) return Io::Timeout;
        const DWORD r = WaitForSingleObject(op.overlapped.hEvent, SliceMs(deadline, now));
        if (r == WAIT_OBJECT_0) {
            DWORD n = 0;
            const BOOL ok = GetOverlappedResult(handle_, &op.overlapped, &n, FALSE);
            bytes = n;
            if (!ok) {
                error_ = GetLastError();
                return Io::Failed;
            }
            return Io::Done;
        }
        if (r != WAIT_TIMEOUT) {
            error_ = GetLastError();
            return Io::Failed;
        }
        clock_.idle();
    }
}

void Win32SerialHandle::abandon(Pending& op, bool eventWait)
{
    // Setting the mask again ends a pending event wait; CancelIoEx ends
    // anything else. Either way the system is done with the buffers only
    // once the operation has completed.
    if (eventWait) SetCommMask(handle_, SystemMask(eventMask_));
    else CancelIoEx(handle_, &op.overlapped);
    DWORD n = 0;
    GetOverlappedResult(handle_, &op.overlapped, &n, TRUE);
}

bool Win32SerialHandle::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    if (!usable()) return false;
    if (n == 0) return true;

    // The driver keeps the read time-outs; the wait here only stays responsive.
    Pending op = startIo();
    DWORD count = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
    const BOOL done = ReadFile(handle_, buffer, want, &count, &op.overlapped);
    if (!completeIo(op, done, count)) {
        // Wine ends a read whose time-outs ran out with ERROR_TIMEOUT, where
        // Windows completes it with what had come: a read that timed out.
        if (error_ != ERROR_TIMEOUT) return false;
    }
    got = count;
    return true;
}

Win32SerialHandle::Pending Win32SerialHandle::startIo()
{
    Pending op;
    op.overlapped.hEvent = ioEvent_;
    ResetEvent(ioEvent_);
    return op;
}

bool Win32SerialHandle::completeIo(Pending& op, int done, unsigned long& count)
{
    DWORD bytes = count;
    if (!done) {
        if (GetLastError() != ERROR_IO_PENDING) return failLast();
        unsigned long finished = 0;
        if (finish(op, nullptr, finished) != Io::Done) {
            abandon(op, false);
            count = finished; // what a failed operation had moved
            return false;
        }
        bytes = finished;
    } else if (!GetOverlappedResult(handle_, &op.overlapped, &bytes, FALSE)) {
        return failLast();
    }
    count = bytes;
    return true;
}

bool Win32SerialHandle::Write(const std::uint8_t* data, std::size_t n, std::size_t& written)
{
    written = 0;
    if (!usable()) return false;
    if (n == 0) return true;

    // The driver ends the write when its bytes have gone out or the write
    // time-out ran out; the count says how many went.
    const TimePoint start = clock_.now();
    Pending op = startIo();
    DWORD count = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
    const BOOL done = WriteFile(handle_, data, size, &count, &op.overlapped);
    if (!completeIo(op, done, count)) return false;
    written = count;
    txDoneBy_ = std::max(txDoneBy_, start) + byteTime() * static_cast<long long>(count);
    return true;
}

Duration Win32SerialHandle::byteTime() const
{
    const unsigned stop = applied_.StopBits == StopBitsMode::One ? 1 : 2;
    const unsigned bits = 1 + applied_.ByteSize + (applied_.Parity != ParityMode::None ? 1 : 0) + stop;
    const std::uint32_t baud = applied_.BaudRate > 0 ? applied_.BaudRate : 9600;
    return Duration((bits * 1'000'000ull + baud - 1) / baud);
}

bool Win32SerialHandle::WaitEvent(std::uint32_t& occurred, Duration bound)
{
    occurred = 0;
    if (!usable()) return false;
    const TimePoint end = clock_.now() + bound;

    // A character that came before the wait raises no new event.
    if (eventMask_ & CommEvent::RxChar) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status)) return failLast();
        if (status.cbInQue > 0) {
            occurred = CommEvent::RxChar;
            return true;
        }
    }

    Pending op = startIo();
    DWORD what = 0;
    bool gaveUp = false;
    if (!WaitCommEvent(handle_, &what, &op.overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) return failLast();
        unsigned long ignored = 0;
        switch (finish(op, &end, ignored)) {
        case Io::Done: break;
        case Io::Timeout:
            abandon(op, true);
            gaveUp = true;
            what = 0;
            break;
        case Io::Failed: {
            const unsigned long e = error_;
            abandon(op, true);
            if (!LineTimeStandsIn(underWine_, eventMask_, 0, e)) return fail(e);
            what = 0;
            break;
        }
        }
    }
    occurred = OurMask(what) & eventMask_;
    if (gaveUp || !LineTimeStandsIn(underWine_, eventMask_, occurred, 0)) return true;

    const TimePoint now = clock_.now();
    const TimePoint until = std::min(txDoneBy_, end);
    if (until > now) clock_.sleep(until - now);
    if (txDoneBy_ <= end) occurred = CommEvent::TxEmpty;
    return true;
}

std::unique_ptr<SerialHandle> Win32PortOpener::MakeHandle(const std::string&)
{
    return std::make_unique<Win32SerialHandle>(clock_, underWine_);
}

} // namespace platform
