#pragma once
// When a port is refused for want of permission, the window says how to get
// access: the run itself only reports that the port was not found. The ports
// the run opens go through OpenWatch, which keeps why the last open failed.

#include <QString>

#include <memory>
#include <mutex>
#include <string>

#include "platform/port_opener.hpp"

class OpenWatch : public platform::PortOpener {
public:
    explicit OpenWatch(platform::PortOpener& inner) : inner_(inner) {}

    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // The system's error number of the last failed open, 0 when the last open
    // succeeded, and the path it was for. Safe from any thread.
    int LastOpenError() const;
    std::string LastOpenPath() const;

    void Record(const std::string& path, int error);

private:
    platform::PortOpener& inner_;
    mutable std::mutex mutex_;
    int lastOpenError_ = 0;
    std::string lastOpenPath_;
};

// How to get access to the port when the error says it was refused for
// permission; empty for any other error.
QString PermissionHint(int error, const std::string& path);
