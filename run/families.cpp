/*
 * Keeps one constant table that ties each family's numbers, device class and procedures together,
 * and finds a row by type index or model code with a scan that gives null when nothing matches.
 */
#include "run/families.hpp"

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"
#include "erase/erase_type3.hpp"

namespace {

template <typename DeviceClass>
std::unique_ptr<oAPI::Device> Make(platform::Platform& platform, const wchar_t* path, const CancelFlag* cancel,
                                   int retries)
{
    return std::make_unique<DeviceClass>(platform, path, cancel, retries);
}

// The lookups hand out pointers into this one table, and DeviceKit::Of turns a row's address into
// the index of its kit entry, so a copied row must not be passed there. A null identity function
// is tested before the call in Perform.
const std::array<Family, kFamilyCount> kFamilies{{
    {1, 0, Device_Type1_Control::kModel, 6, Device_Type1_Control::kNotFound, &Make<Device_Type1_Control>, &EraseType1,
     &CheckType1, nullptr, "Tidewatch 100, Tidewatch 200, Tidewatch Air, Reefline, Reefline Nitrox"},
    {2, 1, Device_TypeD_Control::kModel, 3, Device_TypeD_Control::kNotFound, &Make<Device_TypeD_Control>, &EraseType2,
     &CheckType2, &Type2Identity, "Deepmark, Deepmark Pro"},
    {3, 2, Device_TypeC2V2_Control::kModel, 3, Device_TypeC2V2_Control::kNotFound, &Make<Device_TypeC2V2_Control>,
     &EraseType3, &CheckType3, &Type3Identity, "Abyssal, Abyssal Tec"},
}};

} // namespace

const std::array<Family, kFamilyCount>& Families() { return kFamilies; }

const Family* FamilyOfTypeIndex(int typeIndex)
{
    for (const Family& f : kFamilies)
        if (f.typeIndex == typeIndex) return &f;
    return nullptr;
}

const Family* FamilyOfModel(int modelCode)
{
    for (const Family& f : kFamilies)
        if (f.modelCode == modelCode) return &f;
    return nullptr;
}
