#include "comm/port_enumeration_posix.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute without trailing white space; nothing
// when it cannot be read or holds no text.
std::optional<std::string> ReadAttribute(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0 || text.size() > 4096) break;
        text.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

bool Present(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The name of what a sysfs link points to, when it points to something.
std::optional<std::string> LinkTarget(const fs::path& link)
{
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    if (ec) return std::nullopt;
    return target.filename().string();
}

// The hardware behind a tty's device. Since Linux 6.5 the serial core puts
// its own devices of the bus "serial-base" (a port under a controller)
// between a serial tty and the hardware; those are stepped over.
fs::path HardwareDevice(const fs::path& device, const fs::path& root)
{
    fs::path dir = device;
    while (dir != root && dir.has_parent_path() && dir != dir.root_path() &&
           LinkTarget(dir / "subsystem") == std::optional<std::string>("serial-base")) {
        dir = dir.parent_path();
    }
    return dir;
}

// USB product and manufacturer of the nearest directory at or above the
// device that has either; nothing when there is none up to the sysfs root.
// A directory that has them but lets neither be read gives "".
std::optional<std::string> UsbDescription(const fs::path& device, const fs::path& root)
{
    for (fs::path dir = device; !dir.empty(); dir = dir.parent_path()) {
        if (dir == root || dir == dir.root_path()) break;
        const bool hasProduct = Present(dir / "product");
        const bool hasMaker = Present(dir / "manufacturer");
        if (!hasProduct && !hasMaker) continue;
        const auto product = hasProduct ? ReadAttribute(dir / "product") : std::nullopt;
        const auto maker = hasMaker ? ReadAttribute(dir / "manufacturer") : std::nullopt;
        if (product && maker) return *product + " (" + *maker + ")";
        if (product) return *product;
        if (maker) return *maker;
        return std::string();
    }
    return std::nullopt;
}

} // namespace

bool EnumerateSerialPorts(SERIALPORTS& ports) { return EnumerateSerialPorts(ports, "/sys"); }

bool EnumerateSerialPorts(SERIALPORTS& ports, const std::string& sysRoot, const std::string& devPrefix)
{
    ports.clear();
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return false;
    const fs::path classDir = root / "class" / "tty";

    std::vector<std::string> names;
    fs::directory_iterator it(classDir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        names.push_back(it->path().filename().string());
    }
    if (ec) return false;

    for (const std::string& name : names) {
        const fs::path entry = classDir / name;
        // Virtual consoles, pseudo-terminals and the like have no device.
        const fs::path device = fs::canonical(entry / "device", ec);
        if (ec) continue;
        const auto driver = LinkTarget(HardwareDevice(device, root) / "driver");

        // A USB adapter is usable only with its driver bound.
        if ((StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) && !driver) continue;
        // The serial core marks a port where no UART answered with type 0
        // (PORT_UNKNOWN): that is how the phantom ttyS ports that the 8250
        // driver merely reserves show up. Such a port cannot be used.
        if (ReadAttribute(entry / "type") == std::optional<std::string>("0")) continue;

        std::string description;
        if (const auto usb = UsbDescription(device, root)) {
            description = *usb;
        } else if (driver) {
            description = *driver;
        }
        ports.emplace_back(platform::FromUtf8(devPrefix + name), platform::FromUtf8(description));
    }

    SortSerialPorts(ports);
    return true;
}

std::map<std::string, std::vector<std::string>> SerialPortLinks(const std::string& byIdDir)
{
    std::map<std::string, std::vector<std::string>> links;
    std::error_code ec;
    fs::directory_iterator it(byIdDir, ec);
    if (ec) return links;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The links are relative ("../../ttyUSB0"); the tty's name is enough,
        // and reading the link rather than following it keeps to this folder.
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || target.filename().empty()) {
            ec.clear();
            continue;
        }
        links[target.filename().string()].push_back(it->path().string());
    }
    for (auto& [name, paths] : links) std::sort(paths.begin(), paths.end());
    return links;
}
