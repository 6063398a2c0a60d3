#pragma once
// Serves one simulated computer on the master side of a new pseudo-terminal,
// in real time. The host opens the slave path like any serial port.
//
// A pseudo-terminal has no modem lines, so the cable's direction rule cannot
// be followed: every byte passes both ways. Replies are written to the
// master byte by byte, each when it would have fully arrived at the slave's
// current speed and framing, so the host's read time-outs see a reply spread
// out as on a real line (a Linux pty keeps the speed the host sets but not
// its parity, so a byte there takes 10 bits). Bytes from the host are handed
// to the computer as soon as they are read, stamped with the time of reading;
// a cable that echoes sends each of them back as its echo timing says.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/echo_timing.hpp"
#include "platform/unique_fd_posix.hpp"
#include "platform/virtual_line.hpp"

namespace sim {

class PtyServer : public platform::HostSink {
public:
    // The computer must outlive the server.
    explicit PtyServer(platform::FarEnd& computer);
    ~PtyServer() override;
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal. False on failure, with LastError() set.
    bool Open();
    int LastError() const { return error_; }
    const std::string& SlavePath() const { return slavePath_; }

    // The line goes away (the master is closed, so the host's reads and
    // writes fail) once this holds; it is asked on the serving thread after
    // each byte from the host has reached the computer. Set before serving.
    void HangUpWhen(std::function<bool()> condition) { hangUpWhen_ = std::move(condition); }
    bool HungUp() const { return hungUp_.load(); }

    // Serves on the calling thread until `stop` is set.
    void Serve(const std::atomic<bool>& stop);
    // Serves on a thread of its own until Stop (or destruction).
    void Start();
    void Stop();

    // For a host in this process that says when it opens and closes the
    // port: while the port is closed, replies are thrown away, and closing
    // it throws away what the host has not read, as a real port does. A
    // host that never says so counts as always there.
    void HostOpened();
    void HostClosed();

    platform::TimePoint Now() const { return clock_.now(); }

    // Serving thread only (called by the computer).
    void SendToHost(platform::TimePoint start, const std::vector<std::uint8_t>& bytes) override;
    void NoiseToHost(platform::TimePoint at, std::uint8_t byte) override;

private:
    using Timed = platform::TimedByte; // `at`: when the byte has fully arrived at the host

    platform::Duration ByteTime() const;
    // Writes every byte that is due; false when the master would block.
    bool WriteDue(platform::TimePoint now);
    void ReadFromHost();
    void Echo(platform::TimePoint now, std::uint8_t byte);
    void HangUp();
    void Wake();
    void CloseAll();

    platform::FarEnd& computer_;
    platform::RealClock clock_;
    platform::UniqueFd master_;
    platform::UniqueFd slave_; // held open for the server's whole life
    platform::UniqueFd wakeRead_;
    platform::UniqueFd wakeWrite_;
    int error_ = 0;
    std::string slavePath_;
    std::function<bool()> hangUpWhen_;
    std::atomic<bool> hungUp_{false};

    std::mutex mutex_; // guards what follows: touched by HostOpened/HostClosed from other threads
    std::deque<Timed> toHost_;
    platform::TimePoint busyUntil_{0};
    bool hostPresent_ = true;

    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace sim
