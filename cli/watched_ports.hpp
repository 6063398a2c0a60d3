#pragma once
// The terminal front end's view of the ports it opens: it remembers why the
// last open failed (for the hint line), and with --trace writes every frame
// and modem-line change to standard error.

#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"

class WatchedPortOpener : public platform::PortOpener {
public:
    WatchedPortOpener(platform::PortOpener& inner, platform::Clock& clock, std::FILE* trace);

    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // The system's error number of the last failed open (0 when none failed),
    // and the path it was for.
    int LastOpenError() const { return lastOpenError_; }
    const std::string& LastOpenPath() const { return lastOpenPath_; }

private:
    friend class WatchedHandle;
    platform::PortOpener& inner_;
    platform::Clock& clock_;
    std::FILE* trace_;
    int lastOpenError_ = 0;
    std::string lastOpenPath_;
};
