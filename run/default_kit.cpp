#include "run/default_kit.hpp"

#include "device/type1_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"

DeviceKit MakeDefaultKit(platform::Platform& platform)
{
    DeviceKit kit;
    kit.type1 = [&platform](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::make_unique<Device_Type1_Control>(platform, path, cancel, retries);
    };
    kit.typeD = [&platform](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::make_unique<Device_TypeD_Control>(platform, path, cancel, retries);
    };
    kit.eraseType1 = &EraseType1;
    kit.eraseType2 = &EraseType2;
    return kit;
}
