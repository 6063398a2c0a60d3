/*
 * Routes a path either to the fallback opener or to a simulated computer on an in-memory line. A
 * computer and its line are made together on first request and cached by family under a mutex, so
 * later handles reach the same computer.
 */
#include "sim/in_process_ports.hpp"

#include <cerrno>

#include "platform/forwarding_handle.hpp"
#include "platform/port_path.hpp"
#include "platform/virtual_line.hpp"
#include "sim/simulated_computer.hpp"

namespace sim {

struct InProcessPortOpener::Served {
    // Members are initialized in declaration order, so computer already holds the object when
    // computer.get() is passed to the line.
    Served(std::unique_ptr<SimulatedComputer> c, platform::Clock& clock) : computer(std::move(c)), line(clock, computer.get())
    {
        line.KeepHistoryAcrossOpens(false);
    }
    std::unique_ptr<SimulatedComputer> computer;
    platform::VirtualLine line; // declared last: lets go of the computer first
};

namespace {

// A handle on the computer's line that answers only to the computer's own
// path, and keeps the computer alive for as long as it lives.
class InProcessHandle : public platform::ForwardingHandle {
public:
    // The base is initialized before the members, so `line` is still set when MakeHandle is called
    // on it and is moved from only afterwards.
    InProcessHandle(std::string path, std::shared_ptr<platform::VirtualLine> line)
        : ForwardingHandle(line->MakeHandle()), path_(std::move(path)), line_(std::move(line))
    {
    }
    // Closes while line_ is still held: members are destroyed before the base, so the line could
    // be gone by the time the base is.
    ~InProcessHandle() override { Close(); }

    bool Open(const std::string& path) override
    {
        // Cleared on each attempt, or an earlier ENOENT would hide the inner handle's error in
        // LastError.
        ownError_ = 0;
        if (path != path_) {
            ownError_ = ENOENT;
            return false;
        }
        return Inner().Open(path);
    }
    int LastError() const override { return ownError_ != 0 ? ownError_ : ForwardingHandle::LastError(); }

private:
    std::string path_;
    std::shared_ptr<platform::VirtualLine> line_;
    int ownError_ = 0;
};

} // namespace

InProcessPortOpener::InProcessPortOpener(platform::PortOpener& fallback, platform::Clock& clock)
    : fallback_(fallback), clock_(clock)
{
}

InProcessPortOpener::~InProcessPortOpener() = default;

std::shared_ptr<InProcessPortOpener::Served> InProcessPortOpener::ServedFor(int type)
{
    if (type < 1 || type > 3) return nullptr;
    // Held over both the look-up and the making, so two threads asking for one family at once
    // share a single computer.
    std::lock_guard lock(mutex_);
    std::shared_ptr<Served>& served = served_[type];
    if (!served) {
        std::unique_ptr<SimulatedComputer> computer = MakeComputer(type);
        if (!computer) return nullptr;
        served = std::make_shared<Served>(std::move(computer), clock_);
    }
    return served;
}

SimulatedComputer* InProcessPortOpener::Computer(int type)
{
    if (type < 1 || type > 3) return nullptr;
    std::lock_guard lock(mutex_);
    return served_[type] ? served_[type]->computer.get() : nullptr;
}

std::unique_ptr<platform::SerialHandle> InProcessPortOpener::MakeHandle(const std::string& path)
{
    const int type = platform::SimulatedTypeOfPath(path);
    if (type == 0) return fallback_.MakeHandle(path);
    std::shared_ptr<Served> served = ServedFor(type);
    if (!served) return nullptr;
    // The shared pointer points at the line but counts as an owner of the whole Served, which is
    // how a handle on the line keeps the computer too.
    return std::make_unique<InProcessHandle>(path, std::shared_ptr<platform::VirtualLine>(served, &served->line));
}

} // namespace sim
