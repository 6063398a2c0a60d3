// kelvaro: the desktop window.

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/application.hpp"
#include "app/main_window.hpp"
#include "platform/port_restore_posix.hpp"
#include "sim/host_ports.hpp"

namespace {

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
    // Desktops match the window to its menu entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));
    int status = 0;
    try {
        const auto host = sim::MakeHostPorts();
        platform::Platform platform = host->platform();
        TForm1 window(platform, window::SimulatorsWanted(platform::ParamString()) ? window::SimulatedPortEntries()
                                                                                  : std::vector<window::PortEntry>{});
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
