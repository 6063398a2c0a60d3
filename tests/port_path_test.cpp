#include <gtest/gtest.h>

#include "platform/port_path.hpp"

TEST(PortPath, FromPortText)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* path;
    };
    const Row rows[] = {
        {L"/dev/ttyUSB0", L"/dev/ttyUSB0"}, {L"COM1", L"/dev/ttyS0"},     {L"com12", L"/dev/ttyS11"},
        {L"COM0", L"/dev/COM0"},            {L"COMX", L"/dev/COMX"},      {L"sim:type1", L"sim:type1"},
        {L"sim:type3", L"sim:type3"},       {L"sim:type4", L"/dev/sim:type4"}, {L"", L"/dev/"},
        {L"ttyACM0", L"/dev/ttyACM0"},     {L"./fifo", L"./fifo"},       {L"../run/ttyV0", L"../run/ttyV0"},
        {L".hidden", L"/dev/.hidden"},     {L"pts/3", L"/dev/pts/3"},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::PortPathFromText(r.text), r.path) << r.text;
}
