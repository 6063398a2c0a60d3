/*
 * Maps simulated port paths to computers that live on between runs. MakeHandle turns a path into a
 * key of family and identity, LineFor finds or makes the line for that key, and the handle given
 * out shares ownership of the line. Opening and closing that handle is reported to the line. The
 * map of lines is guarded by a mutex.
 */
#include "sim/simulated_ports.hpp"

#include <cerrno>

#include "platform/forwarding_handle.hpp"
#include "platform/port_path.hpp"
#include "platform/virtual_line.hpp"
#include "sim/simulated_computer.hpp"

namespace sim {

namespace {

// A handle on a computer's line that answers only to the computer's own
// path, and tells the line when the host opens and closes its end.
class SimulatedHandle : public platform::ForwardingHandle {
public:
    // The base is initialised before the members, so the line is still there to make the inner
    // handle before it is moved into line_.
    SimulatedHandle(std::string path, std::shared_ptr<ComputerLine> line)
        : ForwardingHandle(line->MakeHostHandle()), path_(std::move(path)), line_(std::move(line))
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
        if (!Inner().Open(line_->HostPath())) return false;
        opened_ = true;
        line_->HostOpened();
        return true;
    }
    // opened_ lets HostClosed run once per successful Open, however often Close is called, the
    // destructor's call included.
    void Close() override
    {
        Inner().Close();
        if (opened_) line_->HostClosed();
        opened_ = false;
    }
    // Cleared by the next Open.
    int LastError() const override { return ownError_ != 0 ? ownError_ : ForwardingHandle::LastError(); }

private:
    std::string path_;
    std::shared_ptr<ComputerLine> line_;
    bool opened_ = false;
    int ownError_ = 0;
};

class InProcessLine : public ComputerLine {
public:
    InProcessLine(std::unique_ptr<SimulatedComputer> computer, platform::Clock& clock)
        : computer_(std::move(computer)), line_(clock, computer_.get())
    {
        // It serves run after run for as long as the program lives.
        line_.KeepHistoryAcrossOpens(false);
    }
    SimulatedComputer& Computer() override { return *computer_; }
    std::unique_ptr<platform::SerialHandle> MakeHostHandle() override { return line_.MakeHandle(); }
    std::string HostPath() const override { return {}; }

private:
    std::unique_ptr<SimulatedComputer> computer_;
    platform::VirtualLine line_; // declared last: lets go of the computer first
};

} // namespace

// The returned function holds the clock by reference, so the clock must outlive it.
LineMaker InProcessLines(platform::Clock& clock)
{
    return [&clock](std::unique_ptr<SimulatedComputer> computer) {
        return std::make_shared<InProcessLine>(std::move(computer), clock);
    };
}

SimulatedPortOpener::SimulatedPortOpener(platform::PortOpener& fallback, LineMaker makeLine)
    : fallback_(fallback), makeLine_(std::move(makeLine))
{
}

SimulatedPortOpener::~SimulatedPortOpener() = default;

// Builds a throwaway computer to learn the identity in full, so a short name and the same name
// with its identity spelt out give equal keys. An identity of the wrong length yields no computer
// and so no key.
std::optional<SimulatedPortOpener::Key> SimulatedPortOpener::KeyOf(const std::string& path)
{
    const std::optional<platform::SimulatedName> name = platform::ParseSimulatedName(path);
    if (!name) return std::nullopt;
    // A name without an identity stands for the family's own.
    const std::unique_ptr<SimulatedComputer> sample = MakeComputer(name->type, name->identity);
    if (!sample) return std::nullopt;
    return Key{name->type, sample->Identity()};
}

// The lock is held while the line is made, so two threads asking for one key share one computer. A
// failure leaves an empty entry behind, which the next call tries to fill and Computer treats as
// absent.
std::shared_ptr<ComputerLine> SimulatedPortOpener::LineFor(const Key& key)
{
    std::lock_guard lock(mutex_);
    std::shared_ptr<ComputerLine>& line = lines_[key];
    if (!line) {
        std::unique_ptr<SimulatedComputer> computer = MakeComputer(key.first, key.second);
        if (computer) line = makeLine_(std::move(computer));
    }
    return line;
}

// Never makes a line. The pointer is borrowed: it lasts while the opener or a handle holds the
// line.
SimulatedComputer* SimulatedPortOpener::Computer(const std::string& path)
{
    const std::optional<Key> key = KeyOf(path);
    if (!key) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = lines_.find(*key);
    return found != lines_.end() && found->second ? &found->second->Computer() : nullptr;
}

SimulatedComputer* SimulatedPortOpener::Computer(int type) { return Computer("sim:type" + std::to_string(type)); }

std::unique_ptr<platform::SerialHandle> SimulatedPortOpener::MakeHandle(const std::string& path)
{
    if (platform::SimulatedTypeOfPath(path) == 0) return fallback_.MakeHandle(path);
    const std::optional<Key> key = KeyOf(path);
    std::shared_ptr<ComputerLine> line = key ? LineFor(*key) : nullptr;
    // A simulated path that fails is not offered to the fallback.
    if (!line) return nullptr;
    return std::make_unique<SimulatedHandle>(path, std::move(line));
}

} // namespace sim
