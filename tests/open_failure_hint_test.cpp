#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/open_failure_hint.hpp"

TEST(OpenFailureHint, SaysWhyInTheSystemsWords)
{
    using platform::OpenFailureHint;
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/ttyUSB7").find("/dev/ttyUSB7: no such device"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EBUSY, "/dev/ttyUSB0").find("busy"), std::string::npos);
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/").find("no port given"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(0, "/dev/ttyUSB0"), "");
}
