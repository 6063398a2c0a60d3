#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/open_failure_hint.hpp"
#include "platform/port_path.hpp"

TEST(OpenFailureHint, SaysWhyInTheSystemsWords)
{
    using platform::OpenFailureHint;
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/ttyUSB7").find("/dev/ttyUSB7: no such device"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EBUSY, "/dev/ttyUSB0").find("busy"), std::string::npos);
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/").find("no port given"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(0, "/dev/ttyUSB0"), "");
}

TEST(OpenFailureHint, PortNamesAreShownSafely)
{
    struct Row {
        const char* name;
        std::string port;
        int error;
        std::string hint; // the start of the hint
    };
    const Row rows[] = {
        {"newline escaped", "/dev/tty\nUSB0", ENOENT, "/dev/tty\\nUSB0: no such device"},
        {"control and tab escaped", std::string("/dev/a\x01\tb"), ENOENT, "/dev/a\\x01\\tb: no such device"},
        // A backslash is no separator here: escaped, so that the escapes read one way.
        {"backslash escaped", "/dev/a\\x01", ENOENT, "/dev/a\\\\x01: no such device"},
        {"very long name cut", "/dev/" + std::string(5000, 'x'), ENOENT, "/dev/" + std::string(59, 'x') + "...: no such"},
        {"unknown simulated computer", "/dev/sim:type9", ENOENT,
         "sim:type9: no such simulated computer; there are sim:type1, sim:type2 and sim:type3."},
        {"simulated computer with a malformed identity", "/dev/sim:type2:0A1", ENOENT,
         "sim:type2:0A1: no such simulated computer"},
        {"simulated computer whose identity has the wrong length", "sim:type1:0A1B2C3D", ENOENT,
         "sim:type1:0A1B2C3D: no such simulated computer"},
        {"not a serial port", "/dev/null", ENOTTY, "/dev/null: not a serial port."},
        {"own terminal", "/dev/tty", ENOTTY, "/dev/tty: not a serial port but the terminal this program runs in."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string hint = platform::OpenFailureHint(row.error, row.port);
        EXPECT_EQ(hint.rfind(row.hint, 0), 0u) << hint;
        EXPECT_EQ(hint.find('\n'), std::string::npos);
        EXPECT_LT(hint.size(), 200u);
    }
}
