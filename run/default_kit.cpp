#include "run/default_kit.hpp"

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"
#include "erase/erase_type3.hpp"

namespace {
template <typename DeviceClass>
DeviceKit::Maker MakerOf(platform::Platform& platform)
{
    return [&platform](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::make_unique<DeviceClass>(platform, path, cancel, retries);
    };
}
} // namespace

DeviceKit MakeDefaultKit(platform::Platform& platform)
{
    DeviceKit kit;
    kit.type1 = MakerOf<Device_Type1_Control>(platform);
    kit.typeD = MakerOf<Device_TypeD_Control>(platform);
    kit.typeC2V2 = MakerOf<Device_TypeC2V2_Control>(platform);
    kit.eraseType1 = &EraseType1;
    kit.eraseType2 = &EraseType2;
    kit.eraseType3 = &EraseType3;
    return kit;
}
