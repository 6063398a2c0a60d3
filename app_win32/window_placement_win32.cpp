/*
 * Lists the monitors, checks a saved window position against them and builds a window placement at
 * a given position.
 */
#include "app_win32/window_placement_win32.hpp"

std::vector<MonitorAreas> SystemMonitors()
{
    std::vector<MonitorAreas> monitors;
    // The callback runs before this call returns, so it may fill the local vector through the
    // pointer.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info))
                reinterpret_cast<std::vector<MonitorAreas>*>(data)->push_back(
                    {info.rcMonitor, info.rcWork, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

POINT OnScreenPosition(POINT saved, const std::vector<MonitorAreas>& monitors)
{
    // Each monitor's workspace starts at its own work area.
    for (const MonitorAreas& m : monitors) {
        // With a 40-pixel taskbar on top of a 1080-pixel screen, a saved y of 1050 is 1090 on the
        // screen and so off it.
        const POINT screen{saved.x + m.work.left - m.monitor.left, saved.y + m.work.top - m.monitor.top};
        if (PtInRect(&m.monitor, screen)) return saved;
    }
    for (const MonitorAreas& m : monitors)
        if (m.primary) return {m.monitor.left, m.monitor.top}; // the work area's top left
    return {0, 0};
}

WINDOWPLACEMENT PlacementAt(HWND window, POINT position, UINT showCommand)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    RECT& normal = placement.rcNormalPosition;
    // Shifts both corners by the same amount, which keeps the size.
    OffsetRect(&normal, position.x - normal.left, position.y - normal.top);
    placement.flags = 0;
    placement.showCmd = showCommand;
    return placement;
}
