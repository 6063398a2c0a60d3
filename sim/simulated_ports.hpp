#pragma once
// The built-in simulated computers behind the port paths "sim:type1" to
// "sim:type3". Each computer is made when its path is first asked for and
// keeps its memory for every later run in the process; other paths go to the
// fallback. How a computer is reached is the platform's: a pseudo-terminal
// served on a thread of its own (Linux), or an in-memory line in this
// process (Windows, which has no pseudo-terminals; tests on virtual time).

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"
#include "platform/serial_handle.hpp"

namespace sim {

class SimulatedComputer;

// A computer with the line it is reached by.
class ComputerLine {
public:
    virtual ~ComputerLine() = default;
    virtual SimulatedComputer& Computer() = 0;
    // A handle on the host's end, not yet open, and the path it opens.
    virtual std::unique_ptr<platform::SerialHandle> MakeHostHandle() = 0;
    virtual std::string HostPath() const = 0;
    // The host opened or closed its end: while it is closed, what the
    // computer sends is lost, as on a cable into a closed port.
    virtual void HostOpened() {}
    virtual void HostClosed() {}
};

// Serves a fresh computer on a line; none when the line cannot be made (it
// is tried again on the next run).
using LineMaker = std::function<std::shared_ptr<ComputerLine>(std::unique_ptr<SimulatedComputer>)>;

// On an in-memory line in this process, paced by `clock`: the real clock in
// a program, so a run takes the time it would on a cable.
LineMaker InProcessLines(platform::Clock& clock);

class SimulatedPortOpener : public platform::PortOpener {
public:
    SimulatedPortOpener(platform::PortOpener& fallback, LineMaker makeLine);
    ~SimulatedPortOpener() override;

    // For a simulated path whose computer or line cannot be made there is no
    // handle: the port is not found. A handle keeps its computer alive, even
    // past the opener.
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // The computer of a family, once its path has been asked for; none before.
    SimulatedComputer* Computer(int type);

private:
    std::shared_ptr<ComputerLine> LineFor(int type);

    platform::PortOpener& fallback_;
    LineMaker makeLine_;
    std::mutex mutex_;
    std::shared_ptr<ComputerLine> lines_[4]; // by family number; [0] unused
};

} // namespace sim
