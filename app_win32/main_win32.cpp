// kelvaro.exe: the desktop window on Windows.

#include <windows.h>

#include <objbase.h>

#include <cctype>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app_win32/main_window_win32.hpp"
#include "comm/errors.hpp"
#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "sim/host_ports.hpp"
#include "window/command_line.hpp"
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

std::vector<std::string> Arguments()
{
    const platform::ParamString line;
    std::vector<std::string> args;
    for (int i = 1; i < line.Count(); ++i) args.push_back(platform::ToUtf8(line.Item(i)));
    return args;
}

void Say(const std::string& text, UINT icon)
{
    MessageBoxW(nullptr, platform::FromUtf8(text).c_str(), window::kApplicationTitle, MB_OK | icon);
}

// A program without a console answers --help, --version and a command line
// in error in a message box, with the statuses the Linux window ends with.
// The status to end with; -1 to open the window.
int AnswerCommandLine(const window::LaunchRequest& launch)
{
    using Action = window::LaunchRequest::Action;
    switch (launch.action) {
    case Action::Help:
        Say(window::LaunchUsage(), MB_ICONINFORMATION);
        return window::kExitClosed;
    case Action::Version:
        if (const std::string version = window::LaunchVersion(window::ReadVersionLabels()); !version.empty()) {
            Say(version, MB_ICONINFORMATION);
            return window::kExitClosed;
        }
        Say("No version record in this program.", MB_ICONERROR);
        return window::kExitCannotStart;
    case Action::Refuse: {
        // As a sentence, with the usage under it.
        std::string refusal = launch.refusal;
        if (!refusal.empty()) refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
        Say(refusal + ".\n\n" + window::LaunchUsage(), MB_ICONERROR);
        return window::kExitBadCommandLine;
    }
    case Action::Open:
        break;
    }
    return -1;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    const window::LaunchRequest launch = window::ParseLaunch(Arguments());
    if (const int status = AnswerCommandLine(launch); status >= 0) return status;
    // The shell's calls (showing the backups folder in Explorer) want COM on the window's thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct ComEnd {
        bool started;
        ~ComEnd()
        {
            if (started) CoUninitialize();
        }
    } comEnd{SUCCEEDED(com)};
    try {
        const auto host = sim::MakeHostPorts();
        platform::Platform platform = host->platform();
        MainWindow::Register(instance);
        MainWindow window(instance, platform,
                          launch.simulators ? window::SimulatedPortEntries() : std::vector<window::PortEntry>{},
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
