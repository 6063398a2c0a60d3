// kelvaro: the desktop window.

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/main_window.hpp"
#include "platform/port_restore_posix.hpp"
#include "sim/host_ports.hpp"
#include "window/command_line.hpp"

namespace {

// Qt's own options, let through to it (it takes each with one dash or two).
using QtValue = window::ToolkitOption::Value;
constexpr window::ToolkitOption kQtOptions[] = {
    {"-platform", QtValue::Next},        {"-platformpluginpath", QtValue::Next}, {"-platformtheme", QtValue::Next},
    {"-plugin", QtValue::Next},          {"-display", QtValue::Next},            {"-session", QtValue::Next},
    {"-style", QtValue::NextOrJoined},   {"-stylesheet", QtValue::NextOrJoined}, {"-qwindowgeometry", QtValue::Next},
    {"-qwindowicon", QtValue::Next},     {"-qwindowtitle", QtValue::Next},       {"-geometry", QtValue::Next},
    {"-title", QtValue::Next},           {"-icon", QtValue::Next},               {"-name", QtValue::Next},
    {"-visual", QtValue::Next},          {"-reverse", QtValue::None},            {"-widgetcount", QtValue::None},
    {"-nograb", QtValue::None},          {"-dograb", QtValue::None},             {"-testability", QtValue::None},
};
constexpr window::Toolkit kQt{"Qt",
                              "The options every Qt program takes, such as -platform, -style and -display,\n"
                              "work as usual, with one dash or two.",
                              kQtOptions};

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// --help, --version and a command line in error are answered before Qt
// starts, and so is the want of a display, which Qt would answer with an
// abort and a page of advice. The status to end with; -1 to go on.
int AnswerBeforeQt(const window::LaunchRequest& launch)
{
    using Action = window::LaunchRequest::Action;
    switch (launch.action) {
    case Action::Help:
        std::fputs(window::LaunchUsage(kQt).c_str(), stdout);
        return window::kExitClosed;
    case Action::Version:
        if (const std::string version = window::LaunchVersion(window::ReadVersionLabels()); !version.empty()) {
            std::fputs(version.c_str(), stdout);
            return window::kExitClosed;
        }
        std::fputs("kelvaro: no version record in this program\n", stderr);
        return window::kExitCannotStart;
    case Action::Refuse:
        std::fprintf(stderr, "%s\n", window::LaunchRefusal(launch).c_str());
        return window::kExitBadCommandLine;
    case Action::Open:
        break;
    }
    const std::vector<std::string>& given = launch.toolkitOptions;
    const bool platformGiven = Named("QT_QPA_PLATFORM") || std::ranges::find(given, "-platform") != given.end();
    if (!platformGiven && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
        std::fputs("kelvaro: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "kelvaro-cli works without one\n",
                   stderr);
        return window::kExitCannotStart;
    }
    return -1;
}

// A display that is named but cannot be reached, or a platform that cannot
// be loaded, makes Qt give up while it starts, with the same abort. Its
// messages are held back meanwhile: should it give up, the first says why in
// one line and the program ends as without a display; otherwise they are
// let out as Qt would have written them.
struct HeldMessage {
    std::string text;
    std::string formatted;
};
std::vector<HeldMessage> g_startMessages;
QtMessageHandler g_qtHandler = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_startMessages.push_back({message.toStdString(), qFormatLogMessage(type, context, message).toStdString()});
        return;
    }
    std::string why = g_startMessages.empty() ? message.toStdString() : g_startMessages.front().text;
    why = why.substr(0, why.find('\n'));
    std::fprintf(stderr, "kelvaro: cannot open the window: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(window::kExitCannotStart);
}

void HoldQtStartMessages() { g_qtHandler = qInstallMessageHandler(&HoldStartMessage); }

void LetOutQtStartMessages()
{
    qInstallMessageHandler(g_qtHandler);
    for (const HeldMessage& held : g_startMessages) std::fprintf(stderr, "%s\n", held.formatted.c_str());
    g_startMessages.clear();
}

// Ctrl-C and kill play the Exit button: the window's thread is woken through
// this pipe and closes the window as a click would (the run stops at its next
// safe point, the port goes back, the settings are saved). A second one ends
// the program at once, giving the port back first.
int g_wake[2] = {-1, -1};
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_stops{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    if (++g_stops >= 2 || g_wake[1] < 0) {
        platform::RestoreOpenPortsNow();
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    g_stopSignal.store(signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_wake[1], &byte, 1);
    errno = savedErrno;
}

void CatchStopSignals()
{
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Qt ends the program with exit() from inside its event loop when the display
// goes away. A run may still be going on its own thread then, and tearing the
// program's objects down under it can crash it; the port is given back and
// the program ends at once, with the status Qt gives it.
std::atomic<bool> g_inEventLoop{false};

void EndAtOnceIfInEventLoop()
{
    if (!g_inEventLoop.load()) return;
    platform::RestoreOpenPortsNow();
    ::_exit(1);
}

// A window destroyed by another program (a window manager's "destroy", a
// script) leaves Qt none the wiser; losing the window counts as closing it.
class LostWindowWatch : public QAbstractNativeEventFilter {
public:
    LostWindowWatch(TForm1& window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || seen_) return false;
        // The X protocol's DestroyNotify: the code in the first byte (its top
        // bit only says the event was sent by a client), then the window
        // whose structure is watched and the window destroyed.
        struct DestroyNotify {
            std::uint8_t responseType;
            std::uint8_t pad0;
            std::uint16_t sequence;
            std::uint32_t event;
            std::uint32_t window;
        };
        constexpr std::uint8_t kDestroyNotify = 17;
        const auto* e = static_cast<const DestroyNotify*>(message);
        if ((e->responseType & 0x7F) != kDestroyNotify) return false;
        if (!window_.testAttribute(Qt::WA_WState_Created) || e->window != window_.winId()) return false;
        seen_ = true;
        QMetaObject::invokeMethod(&window_, &TForm1::B_ExitClick, Qt::QueuedConnection);
        return false;
    }

private:
    TForm1& window_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    const window::LaunchRequest launch = window::ParseLaunch(std::vector<std::string>(argv + 1, argv + argc), kQt);
    if (const int status = AnswerBeforeQt(launch); status >= 0) return status;
    HoldQtStartMessages();
    // Settings live under this organisation and application name.
    QCoreApplication::setOrganizationName(QStringLiteral("WEDRA"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaro"));
    // Ended by the session, by a request for a core or by a library that
    // gives up: the port is given back first.
    static const int kFatal[] = {SIGHUP, SIGQUIT, SIGABRT};
    platform::RestorePortsOnSignals(kFatal, 3);
    // Qt ends the program with exit() when the display goes away; a write
    // to a display that has gone must come back as an error for Qt to see,
    // not end the program before the port is given back.
    platform::RestorePortsAtExit();
    std::atexit(&EndAtOnceIfInEventLoop);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN); // a file-size limit fails a report's write rather than ending the program
    KelvaroApplication app(argc, argv);
    LetOutQtStartMessages();
    // Desktops match the window to its menu entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));
    int status = 0;
    try {
        const auto host = sim::MakeHostPorts();
        platform::Platform platform = host->platform();
        TForm1 window(platform, launch.simulators ? window::SimulatedPortEntries() : std::vector<window::PortEntry>{});
        // Closing the window ends the program, even when the window itself is
        // already gone.
        QObject::connect(&window, &TForm1::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        LostWindowWatch lostWindow(window);
        app.installNativeEventFilter(&lostWindow);

        CatchStopSignals();
        std::unique_ptr<QSocketNotifier> wake;
        if (g_wake[0] >= 0) {
            wake = std::make_unique<QSocketNotifier>(g_wake[0], QSocketNotifier::Read);
            QObject::connect(wake.get(), &QSocketNotifier::activated, &window, [&window] {
                char bytes[16];
                while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
                }
                window.B_ExitClick();
            });
        }

        window.show();
        g_inEventLoop.store(true);
        status = app.exec();
        g_inEventLoop.store(false);
        app.removeNativeEventFilter(&lostWindow);
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage(std::current_exception()));
        return 1;
    }
    // Ended by a signal: with the port given back and the settings saved, the
    // program ends as that signal says, so whoever sent it sees it did.
    if (const int signal = g_stopSignal.load(); signal != 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    return status;
}
