// kelvaro.exe: the desktop window on Windows.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "app_win32/main_window_win32.hpp"
#include "comm/errors.hpp"
#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "sim/host_ports.hpp"
#include "window/port_list.hpp"
#include "window/texts.hpp"

namespace {

std::wstring CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const w_std::runtime_error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return platform::FromUtf8(e.what());
    } catch (...) {
        return L"Unknown Exception";
    }
}

// As the message box of an unexpected error says it: a full stop after a
// message that ends in a letter or a digit.
std::wstring ErrorBoxText(std::wstring message)
{
    if (!message.empty() && message.back() > L'.') message += L'.';
    return message;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    try {
        const auto host = sim::MakeHostPorts();
        platform::Platform platform = host->platform();
        MainWindow::Register(instance);
        MainWindow window(instance, platform,
                          window::SimulatorsWanted(platform::ParamString()) ? window::SimulatedPortEntries()
                                                                            : std::vector<window::PortEntry>{},
                          std::make_unique<RegistrySettingsStore>());
        window.Show(showCommand);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (window.PreTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } catch (...) {
        const std::wstring text = ErrorBoxText(CurrentExceptionMessage());
        MessageBoxW(nullptr, text.c_str(), window::kApplicationTitle, MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
