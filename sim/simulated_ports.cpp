#include "sim/simulated_ports.hpp"

#include <cerrno>
#include <functional>

#include "platform/port_path.hpp"
#include "platform/posix_serial.hpp"
#include "sim/pty_server.hpp"
#include "sim/type1_computer.hpp"

namespace sim {

struct SimulatedPortOpener::Served {
    explicit Served(std::unique_ptr<platform::FarEnd> c) : computer(std::move(c)), server(*computer) {}
    std::unique_ptr<platform::FarEnd> computer;
    PtyServer server; // declared last: stops before the computer goes
};

namespace {

// A termios handle on the server's slave that tells the server when the host
// opens and closes it, so a closed port drops what the computer sends.
class SimulatedHandle : public platform::SerialHandle {
public:
    SimulatedHandle(std::string path, std::shared_ptr<PtyServer> server, platform::Clock& clock)
        : path_(std::move(path)), server_(std::move(server)), inner_(clock)
    {
    }
    ~SimulatedHandle() override { Close(); }

    bool Open(const std::string& path) override
    {
        ownError_ = 0;
        if (path != path_) {
            ownError_ = ENOENT;
            return false;
        }
        if (!inner_.Open(server_->SlavePath())) return false;
        opened_ = true;
        server_->HostOpened();
        return true;
    }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void Close() override
    {
        inner_.Close();
        if (opened_) server_->HostClosed();
        opened_ = false;
    }

    bool GetSettings(platform::LineSettings& out) override { return inner_.GetSettings(out); }
    bool SetSettings(const platform::LineSettings& in) override { return inner_.SetSettings(in); }
    bool GetTimeouts(platform::Timeouts& out) override { return inner_.GetTimeouts(out); }
    bool SetTimeouts(const platform::Timeouts& in) override { return inner_.SetTimeouts(in); }
    bool GetEventMask(std::uint32_t& out) override { return inner_.GetEventMask(out); }
    bool SetEventMask(std::uint32_t mask) override { return inner_.SetEventMask(mask); }
    bool WaitEvent(std::uint32_t& occurred, platform::Duration bound) override
    {
        return inner_.WaitEvent(occurred, bound);
    }
    bool SetupQueues(std::uint32_t in, std::uint32_t out) override { return inner_.SetupQueues(in, out); }
    bool SetRts(bool on) override { return inner_.SetRts(on); }
    bool SetDtr(bool on) override { return inner_.SetDtr(on); }
    bool ClearErrors() override { return inner_.ClearErrors(); }
    bool PurgeTransmit() override { return inner_.PurgeTransmit(); }
    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override { return inner_.Read(buffer, n, got); }
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        return inner_.Write(data, n, written);
    }
    // Cleared by the next Open.
    int LastError() const override { return ownError_ != 0 ? ownError_ : inner_.LastError(); }

private:
    std::string path_;
    std::shared_ptr<PtyServer> server_;
    platform::PosixSerialHandle inner_;
    bool opened_ = false;
    int ownError_ = 0;
};

} // namespace

SimulatedPortOpener::SimulatedPortOpener(platform::PortOpener& fallback, platform::Clock& clock)
    : fallback_(fallback), clock_(clock)
{
}

SimulatedPortOpener::~SimulatedPortOpener() = default;

std::shared_ptr<SimulatedPortOpener::Served> SimulatedPortOpener::ServedFor(int type)
{
    std::function<std::unique_ptr<platform::FarEnd>()> make;
    switch (type) {
    case 1: make = [] { return std::make_unique<Type1Computer>(); }; break;
    // Types 2 and 3 join here once their computers are built.
    default: return nullptr;
    }

    std::lock_guard lock(mutex_);
    std::shared_ptr<Served>& served = served_[type];
    if (!served) {
        auto fresh = std::make_shared<Served>(make());
        if (!fresh->server.Open()) return nullptr; // tried again on the next run
        fresh->server.Start();
        served = std::move(fresh);
    }
    return served;
}

std::unique_ptr<platform::SerialHandle> SimulatedPortOpener::MakeHandle(const std::string& path)
{
    const int type = platform::SimulatedTypeOfPath(path);
    if (type == 0) return fallback_.MakeHandle(path);
    std::shared_ptr<Served> served = ServedFor(type);
    if (!served) return nullptr;
    // The handle keeps the computer and its server alive, even past the opener.
    std::shared_ptr<PtyServer> server(served, &served->server);
    return std::make_unique<SimulatedHandle>(path, std::move(server), clock_);
}

} // namespace sim
