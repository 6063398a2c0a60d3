// kelvaro: the desktop window.

#include <csignal>

#include "app/application.hpp"
#include "app/main_window.hpp"
#include "platform/clock.hpp"
#include "platform/port_restore.hpp"
#include "platform/posix_serial.hpp"
#include "sim/simulated_ports.hpp"

int main(int argc, char** argv)
{
    // Settings live under this organisation and application name.
    QCoreApplication::setOrganizationName(QStringLiteral("WEDRA"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaro"));
    KelvaroApplication app(argc, argv);
    // Desktops match the window to its menu entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));
    // Ended by the session or by kill: the port gets its settings back first.
    static const int kFatal[] = {SIGHUP, SIGTERM, SIGQUIT};
    platform::RestorePortsOnSignals(kFatal, 3);
    try {
        platform::RealClock clock;
        platform::PosixPortOpener posix(clock);
        sim::SimulatedPortOpener ports(posix, clock);
        platform::Platform platform{clock, ports};

        TForm1 window(platform);
        window.show();
        return app.exec();
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage(std::current_exception()));
        return 1;
    }
}
