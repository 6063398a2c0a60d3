#pragma once
// The built-in simulated computers behind the port paths "sim:type1" to
// "sim:type3": each is served on a pseudo-terminal of its own, in real time,
// on a background thread that starts when the path is first asked for and
// then serves every later run in the process. Other paths go to the fallback.

#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"

namespace sim {

class SimulatedPortOpener : public platform::PortOpener {
public:
    // `clock` is the host's clock, for the handles it gives out.
    SimulatedPortOpener(platform::PortOpener& fallback, platform::Clock& clock);
    ~SimulatedPortOpener() override;

    // For a simulated path whose computer is not built (or whose
    // pseudo-terminal cannot be made) there is no handle: the port is not found.
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

private:
    struct Served; // a computer with its server

    std::shared_ptr<Served> ServedFor(int type);

    platform::PortOpener& fallback_;
    platform::Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<Served> served_[4]; // by family number; [0] unused
};

} // namespace sim
