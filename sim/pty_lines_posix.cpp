/*
 * Runs a simulated computer behind a pseudo-terminal served from this process. The maker takes
 * over a computer, pairs it with a server and starts it, and gives back null if the terminal
 * cannot be opened. The host side then uses an ordinary POSIX serial handle on the terminal's
 * path.
 */
#include "sim/pty_lines_posix.hpp"

#include "platform/serial_posix.hpp"
#include "sim/pty_server_posix.hpp"
#include "sim/simulated_computer.hpp"

namespace sim {

namespace {

class PtyLine : public ComputerLine {
public:
    PtyLine(std::unique_ptr<SimulatedComputer> computer, platform::Clock& clock)
        : computer_(std::move(computer)), server_(*computer_), clock_(clock)
    {
    }
    // Must succeed before the line is handed out: the server's terminal has to be open before it
    // starts serving.
    bool Start()
    {
        if (!server_.Open()) return false;
        server_.Start();
        return true;
    }
    SimulatedComputer& Computer() override { return *computer_; }
    std::unique_ptr<platform::SerialHandle> MakeHostHandle() override
    {
        return std::make_unique<platform::PosixSerialHandle>(clock_);
    }
    std::string HostPath() const override { return server_.SlavePath(); }
    void HostOpened() override { server_.HostOpened(); }
    void HostClosed() override { server_.HostClosed(); }

private:
    std::unique_ptr<SimulatedComputer> computer_;
    PtyServer server_; // declared after the computer: stops before it goes
    platform::Clock& clock_;
};

} // namespace

LineMaker PseudoTerminalLines(platform::Clock& clock)
{
    // The clock is captured by reference and passed on to each line, so it must outlive both the
    // maker and the lines it makes.
    return [&clock](std::unique_ptr<SimulatedComputer> computer) -> std::shared_ptr<ComputerLine> {
        auto line = std::make_shared<PtyLine>(std::move(computer), clock);
        if (!line->Start()) return nullptr;
        return line;
    };
}

} // namespace sim
