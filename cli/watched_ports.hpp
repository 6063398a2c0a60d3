#pragma once
// The terminal front end's view of the ports it opens: with --trace it
// writes every frame and modem-line change to standard error.

#include <cstdio>
#include <string>

#include "cli/terminal_text.hpp"
#include "platform/clock.hpp"
#include "platform/port_opener.hpp"

class WatchedPortOpener : public platform::PortOpener {
public:
    WatchedPortOpener(platform::PortOpener& inner, platform::Clock& clock, std::FILE* trace);

    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override;

    // Marks the start of the run: trace times count from here, and the trace
    // says so in its first line.
    void StartRun();

private:
    friend class WatchedHandle;

    // One trace line: the time since the start of the run, then the text.
    template <typename... Args>
    void Trace(const char* format, Args... args)
    {
        if (!trace_) return;
        std::string line = Formatted("[%10.3f ms] ", static_cast<double>((clock_.now() - epoch_).count()) / 1000.0);
        if constexpr (sizeof...(Args) == 0)
            line += format;
        else
            line += Formatted(format, args...);
        WriteLine(trace_, line);
    }
    template <typename... Args>
    static std::string Formatted(const char* format, Args... args)
    {
        const int n = std::snprintf(nullptr, 0, format, args...);
        if (n <= 0) return {};
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, args...);
        text.pop_back();
        return text;
    }

    platform::PortOpener& inner_;
    platform::Clock& clock_;
    std::FILE* trace_;
    platform::TimePoint epoch_{0};
};
