/*
 * Lists the present COM ports through Setup API functions looked up at run time. One pass over the
 * device set opens the registry key of each device, reads its "PortName", lets ComPortName bring
 * that to the COMn form and adds the device description. A device without a usable name is skipped
 * and the pass goes on. The function pointers are valid only while the library is loaded, so the
 * device set is destroyed before the library is freed.
 */
#include "comm/port_enumeration_win32.hpp"

#include <windows.h>
#include <setupapi.h>

#include <cwctype>
#include <initguid.h>
#include <devguid.h>

// The COM port device interface class, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
DEFINE_GUID(kComPortInterface, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73);

namespace {

using OpenDevRegKey = HKEY(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM);
using GetClassDevs = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using GetDeviceRegistryProperty = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
using DestroyDeviceInfoList = BOOL(WINAPI*)(HDEVINFO);
using EnumDeviceInfo = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);

// A REG_SZ value read into a 512-byte buffer, which need not hold its NUL.
std::wstring TextOf(const BYTE* data, DWORD size)
{
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    // The size counts bytes: "COM3" stored with its NUL is 10 bytes, so at most 5 units are looked
    // at and the text ends after 4.
    return std::wstring(text, wcsnlen(text, size / sizeof(wchar_t)));
}

// A name the library does not export gives null, which the caller has to test. F must match the
// real signature, as the casts check nothing.
template <typename F>
F Function(HMODULE library, const char* name)
{
    // GetProcAddress hands back a generic function pointer.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

} // namespace

std::optional<std::wstring> ComPortName(const std::wstring& value)
{
    // At least one character must follow the prefix, which also makes value[3] below a valid
    // index.
    if (value.size() <= 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::towupper(static_cast<wint_t>(value[i])) != static_cast<wint_t>(L"COM"[i])) return std::nullopt;
    if (value[3] < L'0' || value[3] > L'9') return std::nullopt;
    // The number as far as the digits go, as the system's own tools read it.
    unsigned long number = 0;
    for (std::size_t i = 3; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
        number = number * 10 + static_cast<unsigned long>(value[i] - L'0');
        if (number > 0x7FFFFFFF) return std::nullopt;
    }
    // Rebuilding the name from the number drops leading zeros and whatever follows the digits:
    // "com07x" gives 7 and so "COM7".
    return L"COM" + std::to_wstring(number);
}

bool EnumerateSerialPorts(SERIALPORTS& ports)
{
    ports.clear();
    HMODULE library = LoadLibraryW(L"SETUPAPI.DLL");
    if (!library) return false;

    const auto openDevRegKey = Function<OpenDevRegKey>(library, "SetupDiOpenDevRegKey");
    const auto getClassDevs = Function<GetClassDevs>(library, "SetupDiGetClassDevsW");
    const auto getProperty = Function<GetDeviceRegistryProperty>(library, "SetupDiGetDeviceRegistryPropertyW");
    const auto destroyList = Function<DestroyDeviceInfoList>(library, "SetupDiDestroyDeviceInfoList");
    const auto enumDevice = Function<EnumDeviceInfo>(library, "SetupDiEnumDeviceInfo");
    if (!openDevRegKey || !getClassDevs || !getProperty || !destroyList || !enumDevice) {
        FreeLibrary(library);
        // Set after FreeLibrary, which could otherwise replace the error code the caller is to
        // find.
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }

    // DIGCF_DEVICEINTERFACE makes the GUID count as an interface class, not a setup class;
    // DIGCF_PRESENT leaves out devices that are not plugged in.
    HDEVINFO devices = getClassDevs(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE) {
        FreeLibrary(library);
        return false;
    }

    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        // The Setup API rejects the structure unless its size is filled in first.
        device.cbSize = sizeof device;
        if (!enumDevice(devices, index, &device)) break;

        HKEY key = openDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (!key || key == INVALID_HANDLE_VALUE) continue;

        BYTE buffer[512];
        DWORD type = 0;
        DWORD size = sizeof buffer;
        // A value longer than the buffer makes the query fail, so that device is left out.
        const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer, &size) == ERROR_SUCCESS;
        const auto name = read && type == REG_SZ ? ComPortName(TextOf(buffer, size)) : std::nullopt;
        if (name) {
            std::wstring description;
            DWORD propertyType = 0;
            DWORD needed = 0;
            // The buffer can be reused because name already holds its own copy. A description that
            // cannot be read leaves an empty text, and the port is still listed.
            if (getProperty(devices, &device, SPDRP_DEVICEDESC, &propertyType, buffer, sizeof buffer, &needed) &&
                propertyType == REG_SZ)
                description = TextOf(buffer, std::min<DWORD>(needed, sizeof buffer));
            ports.emplace_back(*name, description);
        }
        RegCloseKey(key);
    }

    destroyList(devices);
    FreeLibrary(library);
    SortSerialPorts(ports);
    return true;
}
