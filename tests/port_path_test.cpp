/*
 * Pins down how port text turns into a path and how names of simulated computers are told from
 * real ports. The first two tests walk tables, so a new case is a new row. The last one checks the
 * hint for a simulated name that failed to match and so became a system path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/port_path.hpp"

TEST(PortPath, FromPortText)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* path;
    };
    // COM numbers count from 1 and ttyS numbers from 0, so com12 gives ttyS11. COM0 has no such
    // partner and is treated like a plain name, which gets /dev/ in front. Text starting with /,
    // ./ or ../ stays as it is, but .hidden does not count as a relative path.
    const Row rows[] = {
        {L"/dev/ttyUSB0", L"/dev/ttyUSB0"}, {L"COM1", L"/dev/ttyS0"},     {L"com12", L"/dev/ttyS11"},
        {L"COM0", L"/dev/COM0"},            {L"COMX", L"/dev/COMX"},      {L"sim:type1", L"sim:type1"},
        {L"sim:type3", L"sim:type3"},       {L"sim:type4", L"/dev/sim:type4"}, {L"", L"/dev/"},
        {L"ttyACM0", L"/dev/ttyACM0"},     {L"./fifo", L"./fifo"},       {L"../run/ttyV0", L"../run/ttyV0"},
        {L".hidden", L"/dev/.hidden"},     {L"pts/3", L"/dev/pts/3"},
        {L"sim:type2:0a1B2c3D", L"sim:type2:0a1B2c3D"}, {L"sim:type2:", L"/dev/sim:type2:"},
        {L"sim:type2:0A1", L"/dev/sim:type2:0A1"},        {L"sim:type2:0G", L"/dev/sim:type2:0G"},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::PortPathFromText(r.text), r.path) << r.text;
}

TEST(PortPath, SimulatedNamesWithAnIdentity)
{
    struct Row {
        const char* path;
        int type; // 0: not a simulated computer's name
        std::vector<std::uint8_t> identity;
    };
    // Two hex digits make one byte, so 0a1B2c3D gives four bytes; eight bytes is the longest
    // identity accepted here.
    const Row rows[] = {
        {"sim:type1", 1, {}},
        {"sim:type3:0a1B2c3D", 3, {0x0A, 0x1B, 0x2C, 0x3D}},
        {"sim:type1:FFFF", 1, {0xFF, 0xFF}},
        {"sim:type2:0A1B2C3D4E5F6A7B", 2, {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x6A, 0x7B}},
        {"sim:type2:0A1B2C3D4E5F6A7B8C", 0, {}}, // longer than any family's
        {"sim:type2:", 0, {}},
        {"sim:type2:0A 1B", 0, {}},
        {"sim:type2-0A1B", 0, {}},
        {"sim:type0:0A1B", 0, {}},
        {"sim:type23", 0, {}},
        {"Sim:type2", 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        const auto name = platform::ParseSimulatedName(r.path);
        EXPECT_EQ(platform::SimulatedTypeOfPath(r.path), r.type);
        // Both functions must agree: type 0 exactly where no name is parsed.
        ASSERT_EQ(name.has_value(), r.type != 0);
        if (name) {
            EXPECT_EQ(name->identity, r.identity);
        }
    }
}

// A simulated computer's name that names none ends up as a system path on
// either system; the hint says what the names are.
TEST(PortPath, ANameOfNoSimulatedComputerGetsTheNamesInItsHint)
{
    for (const std::string path : {"sim:type9", "/dev/sim:type2:0A1", "\\\\.\\sim:type1:0A1B2C3D"}) {
        SCOPED_TRACE(path);
        const std::string hint = platform::NoSuchSimulatedComputer(path);
        const std::string name = path.substr(path.find("sim:"));
        EXPECT_EQ(hint.rfind(name + ": no such simulated computer; there are sim:type1, sim:type2 and sim:type3.", 0),
                  0u)
            << hint;
    }
    EXPECT_EQ(platform::NoSuchSimulatedComputer("/dev/ttyS0"), "");
    // Outside /dev/ the same text is an ordinary file path, so it gets no hint.
    EXPECT_EQ(platform::NoSuchSimulatedComputer("/tmp/sim:type9"), "");
}
