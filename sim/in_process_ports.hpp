#pragma once
// The built-in simulated computers behind "sim:type1" to "sim:type3" on an
// in-memory line in this process, for a platform without pseudo-terminals.
// The line is paced by the clock it is given: the real clock in a program,
// so that a run takes the time it would on a cable, the virtual clock in
// tests. Each computer is made when its path is first opened and keeps its
// memory for every later run in the process. Other paths go to the fallback.

#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"

namespace sim {

class SimulatedComputer;

class InProcessPortOpener : public platform::PortOpener {
public:
    InProcessPortOpener(platform::PortOpener& fallback, platform::Clock& clock);
    ~InProcessPortOpener() override;

    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // The computer of a family, once its path has been asked for; none before.
    SimulatedComputer* Computer(int type);

private:
    struct Served; // a computer with its line

    std::shared_ptr<Served> ServedFor(int type);

    platform::PortOpener& fallback_;
    platform::Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<Served> served_[4]; // by family number; [0] unused
};

} // namespace sim
