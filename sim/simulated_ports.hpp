#pragma once
// The built-in simulated computers behind the port paths "sim:type1" to
// "sim:type3", and behind the same names with an identity of their own
// ("sim:type2:0A1B2C3D"): a computer per family and identity. Each computer
// is made when its path is first asked for and keeps its memory for every
// later run in the process; other paths go to the fallback. How a computer is reached is the platform's: a pseudo-terminal
// served on a thread of its own (Linux), or an in-memory line in this
// process (Windows, which has no pseudo-terminals; tests on virtual time).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // For a simulated path whose computer or line cannot be made (an
    // identity of the wrong length for its family) there is no handle: the
    // port is not found. A handle keeps its computer alive, even past the
    // opener.
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // The computer behind a simulated path, once a path naming it has been
    // asked for; none before. "sim:type2" and "sim:type2:" followed by that
    // computer's own identity name the same computer.
    SimulatedComputer* Computer(const std::string& path);
    // The computer of a family with its own identity ("sim:typeN").
    SimulatedComputer* Computer(int type);

private:
    using Key = std::pair<int, std::vector<std::uint8_t>>; // family, identity
    // None for a name no computer can have.
    static std::optional<Key> KeyOf(const std::string& path);
    std::shared_ptr<ComputerLine> LineFor(const Key& key);

    platform::PortOpener& fallback_;
    LineMaker makeLine_;
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<ComputerLine>> lines_;
};

} // namespace sim
