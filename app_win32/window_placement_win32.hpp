#pragma once
// Where the window opens: its saved normal position, in the workspace
// coordinates that the system's window placement uses. Their 0,0 is the top
// left of the monitor's work area, so a taskbar at the top or left of the
// screen sets them apart from screen coordinates by its size; the position is
// read and given back in them alone, and turned into screen coordinates only
// to see whether it still lies on a monitor.

#include <windows.h>

#include <functional>
#include <vector>

struct MonitorAreas {
    RECT monitor; // in screen coordinates
    RECT work;    // the part that no taskbar or toolbar takes
    bool primary;
};

// The monitors as the system has them now; tests give their own, since
// under Wine the work area is always the whole screen.
using MonitorList = std::function<std::vector<MonitorAreas>()>;
std::vector<MonitorAreas> SystemMonitors();

// The normal position to give back, in workspace coordinates: `saved` while
// it lies on one of the monitors, otherwise the top left of the primary
// monitor's work area.
POINT OnScreenPosition(POINT saved, const std::vector<MonitorAreas>& monitors);

// The window's placement with its normal position moved to `position`
// (workspace coordinates), its normal size kept, to be shown with `showCommand`.
WINDOWPLACEMENT PlacementAt(HWND window, POINT position, UINT showCommand);
