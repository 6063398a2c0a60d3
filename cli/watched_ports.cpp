/*
 * Wraps another port opener so that the handles it makes report their traffic to a trace stream.
 * MakeHandle puts a WatchedHandle around the inner handle; its methods forward the call and send a
 * line to the opener's Trace, which stamps it with the time since StartRun. Handles keep a
 * reference to the opener, so it must outlive them. Results of the inner calls are returned
 * unchanged.
 */
#include "cli/watched_ports.hpp"

#include <cerrno>
#include <cstring>

#include "platform/forwarding_handle.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/port_path.hpp"
#include "platform/text.hpp"

class WatchedHandle : public platform::ForwardingHandle {
public:
    WatchedHandle(std::unique_ptr<platform::SerialHandle> inner, WatchedPortOpener& owner)
        : ForwardingHandle(std::move(inner)), owner_(owner)
    {
    }

    bool Open(const std::string& path) override
    {
        const bool ok = Inner().Open(path);
        // On success the format has a single %s, and the error text is a surplus argument that
        // printf ignores.
        Trace(ok ? "open %s" : "open %s failed: %s", platform::PrintablePortName(path).c_str(), platform::SystemErrorText(Inner().LastError()).c_str());
        return ok;
    }
    void Close() override
    {
        // Closing a handle that is not open leaves no line, so a repeated Close does not clutter
        // the trace.
        if (Inner().IsOpen()) Trace("close");
        Inner().Close();
    }
    bool SetRts(bool on) override
    {
        // Traced before the call, so the line gives the request and its time, not whether it
        // succeeded.
        Trace("RTS %s", on ? "on" : "off");
        return Inner().SetRts(on);
    }
    bool SetDtr(bool on) override
    {
        Trace("DTR %s", on ? "on" : "off");
        return Inner().SetDtr(on);
    }
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        const bool ok = Inner().Write(data, n, written);
        // `written` is used only after a successful write; a failed one passes 0 and TraceBytes
        // prints the error instead.
        TraceBytes("sent", data, ok ? written : 0, ok);
        return ok;
    }
    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override
    {
        const bool ok = Inner().Read(buffer, n, got);
        // The link waits for a reply in short reads so that Ctrl-C can end
        // the wait; the empty ones say nothing.
        if (!ok || got > 0) TraceBytes("received", buffer, ok ? got : 0, ok);
        return ok;
    }

private:
    template <typename... Args>
    void Trace(const char* format, Args... args)
    {
        owner_.Trace(format, args...);
    }
    void TraceBytes(const char* what, const std::uint8_t* data, std::size_t n, bool ok)
    {
        // Tested here as well as in the opener's Trace, so that no hex text is built when tracing
        // is off.
        if (!owner_.trace_) return;
        if (ok)
            Trace("%s %zu: %s", what, n, platform::HexBytes(data, n).c_str());
        else
            Trace("%s failed: %s", what, platform::SystemErrorText(Inner().LastError()).c_str());
    }

    WatchedPortOpener& owner_;
};

WatchedPortOpener::WatchedPortOpener(platform::PortOpener& inner, platform::Clock& clock, std::FILE* trace)
    : inner_(inner), clock_(clock), trace_(trace), epoch_(clock.now())
{
}

void WatchedPortOpener::StartRun()
{
    epoch_ = clock_.now();
    // The port is opened only after the run's opening pause, so its first
    // line would otherwise leave the reader wondering where 0 is.
    Trace("run started; times count from here");
}

std::unique_ptr<platform::SerialHandle> WatchedPortOpener::MakeHandle(const std::string& path)
{
    auto handle = inner_.MakeHandle(path);
    if (!handle) return nullptr;
    return std::make_unique<WatchedHandle>(std::move(handle), *this);
}
