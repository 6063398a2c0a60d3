#include "run/default_kit.hpp"

namespace {

// The given ports, with what goes out on them recorded; the devices keep
// the platform, so it lives as long as the kit.
struct RecordedPorts {
    explicit RecordedPorts(platform::Platform& given) : opener(given.ports, *sent), platform{given.clock, opener} {}

    std::shared_ptr<platform::SentBytes> sent = std::make_shared<platform::SentBytes>();
    platform::SentBytesOpener opener;
    platform::Platform platform;
};

} // namespace

DeviceKit MakeDefaultKit(platform::Platform& platform)
{
    DeviceKit kit;
    const auto ports = std::make_shared<RecordedPorts>(platform);
    kit.sent = ports->sent;
    for (const Family& family : Families()) {
        kit.Of(family).make = [ports, make = family.makeDevice](const wchar_t* path, const CancelFlag* cancel,
                                                               int retries) {
            return make(ports->platform, path, cancel, retries);
        };
        kit.Of(family).erase = family.erase;
        kit.Of(family).check = family.check;
    }
    return kit;
}
