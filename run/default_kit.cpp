#include "run/default_kit.hpp"

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type3.hpp"

DeviceKit MakeDefaultKit(platform::Platform& platform)
{
    DeviceKit kit;
    kit.type1 = [&platform](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::make_unique<Device_Type1_Control>(platform, path, cancel, retries);
    };
    kit.eraseType1 = &EraseType1;
    kit.typeC2V2 = [&platform](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::make_unique<Device_TypeC2V2_Control>(platform, path, cancel, retries);
    };
    kit.eraseType3 = &EraseType3;
    return kit;
}
