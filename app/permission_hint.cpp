/*
 * Puts a watch between the code that opens ports and the opener that makes the handles. MakeHandle
 * wraps each handle so that its Open reports back through Record, and PermissionHint turns such an
 * error number into advice for the user.
 */
#include "app/permission_hint.hpp"

#include <cerrno>

#include "platform/forwarding_handle.hpp"

namespace {

class WatchedHandle : public platform::ForwardingHandle {
public:
    // The watch is held by reference, so the OpenWatch must outlive the handles it has made.
    WatchedHandle(std::unique_ptr<platform::SerialHandle> inner, OpenWatch& watch)
        : ForwardingHandle(std::move(inner)), watch_(watch)
    {
    }
    bool Open(const std::string& path) override
    {
        const bool ok = ForwardingHandle::Open(path);
        // A success records 0, which wipes out an earlier failure.
        watch_.Record(path, ok ? 0 : LastError());
        return ok;
    }

private:
    OpenWatch& watch_;
};

} // namespace

std::unique_ptr<platform::SerialHandle> OpenWatch::MakeHandle(const std::string& path)
{
    auto handle = inner_.MakeHandle(path);
    if (!handle) {
        // Without a handle no Open will follow to report, so the failure is recorded here, as an
        // error that gets no permission hint.
        Record(path, ENOENT);
        return nullptr;
    }
    return std::make_unique<WatchedHandle>(std::move(handle), *this);
}

void OpenWatch::Record(const std::string& path, int error)
{
    std::lock_guard lock(mutex_);
    lastOpenPath_ = path;
    lastOpenError_ = error;
}

int OpenWatch::LastOpenError() const
{
    std::lock_guard lock(mutex_);
    return lastOpenError_;
}

std::string OpenWatch::LastOpenPath() const
{
    std::lock_guard lock(mutex_);
    return lastOpenPath_;
}

QString PermissionHint(int error, const std::string& path)
{
    if (error != EACCES && error != EPERM) return {};
    return QStringLiteral("Permission to open %1 was refused.\n\n"
                          "Serial ports are open to members of the \"dialout\" group. To join it, run\n"
                          "    sudo usermod -aG dialout $USER\n"
                          "then log out and back in, and try again.")
        .arg(QString::fromStdString(path));
}
