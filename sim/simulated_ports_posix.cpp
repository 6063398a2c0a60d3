#include "sim/simulated_ports.hpp"

#include <cerrno>

#include "platform/forwarding_handle.hpp"
#include "platform/port_path.hpp"
#include "platform/serial_posix.hpp"
#include "sim/pty_server_posix.hpp"
#include "sim/simulated_computer.hpp"

namespace sim {

struct SimulatedPortOpener::Served {
    explicit Served(std::unique_ptr<platform::FarEnd> c) : computer(std::move(c)), server(*computer) {}
    std::unique_ptr<platform::FarEnd> computer;
    PtyServer server; // declared last: stops before the computer goes
};

namespace {

// A termios handle on the server's slave that tells the server when the host
// opens and closes it, so a closed port drops what the computer sends.
class SimulatedHandle : public platform::ForwardingHandle {
public:
    SimulatedHandle(std::string path, std::shared_ptr<PtyServer> server, platform::Clock& clock)
        : ForwardingHandle(std::make_unique<platform::PosixSerialHandle>(clock)), path_(std::move(path)),
          server_(std::move(server))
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
        if (!Inner().Open(server_->SlavePath())) return false;
        opened_ = true;
        server_->HostOpened();
        return true;
    }
    void Close() override
    {
        Inner().Close();
        if (opened_) server_->HostClosed();
        opened_ = false;
    }
    // Cleared by the next Open.
    int LastError() const override { return ownError_ != 0 ? ownError_ : ForwardingHandle::LastError(); }

private:
    std::string path_;
    std::shared_ptr<PtyServer> server_;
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
    if (type < 1 || type > 3) return nullptr;
    std::lock_guard lock(mutex_);
    std::shared_ptr<Served>& served = served_[type];
    if (!served) {
        std::unique_ptr<SimulatedComputer> computer = MakeComputer(type);
        if (!computer) return nullptr;
        auto fresh = std::make_shared<Served>(std::move(computer));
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
