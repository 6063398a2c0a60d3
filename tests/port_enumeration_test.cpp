// The port listing on a small fake sysfs tree laid out as Linux lays out the
// real one: class/tty/<name> links into devices/, a `device` link from the
// tty to its hardware, a `driver` link from the hardware to its driver.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "comm/port_enumeration_posix.hpp"

namespace fs = std::filesystem;

namespace {

using Pairs = SERIALPORTS;

class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("kelvaro-sysfs-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root); }

    void Write(const fs::path& rel, const std::string& text)
    {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    void Link(const fs::path& rel, const fs::path& targetRel)
    {
        const fs::path at = root / rel;
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(fs::relative(root / targetRel, at.parent_path()), at);
    }
    void Driver(const fs::path& device, const std::string& bus, const std::string& name)
    {
        const fs::path drv = fs::path("bus") / bus / "drivers" / name;
        fs::create_directories(root / drv);
        Link(device / "driver", drv);
    }
    // A tty as Linux shows it: its class directory under the device, the
    // class/tty link to it and (with a device) the link back to the device.
    fs::path Tty(const std::string& name, const fs::path& device, const std::string& type = "")
    {
        const fs::path classDir = device / "tty" / name;
        fs::create_directories(root / classDir);
        Link(fs::path("class") / "tty" / name, classDir);
        Link(classDir / "device", device);
        if (!type.empty()) Write(classDir / "type", type + "\n");
        return classDir;
    }
    void VirtualTty(const std::string& name)
    {
        const fs::path classDir = fs::path("devices") / "virtual" / "tty" / name;
        fs::create_directories(root / classDir);
        Link(fs::path("class") / "tty" / name, classDir);
    }

    fs::path root;
};

const fs::path kUsb = "devices/pci0000:00/0000:00:14.0/usb1";

} // namespace

TEST_F(FakeSysfs, ListsRealSerialPortsInOrdinalOrderWithTheirDescriptions)
{
    // The root hub has a product too: the nearest USB device must win.
    Write(kUsb / "product", "xHCI Host Controller\n");

    Write(kUsb / "1-1" / "product", "QX-20 USB UART\n");
    Write(kUsb / "1-1" / "manufacturer", "Quillon\n");
    Driver(kUsb / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "qx_serial");
    Tty("ttyUSB0", kUsb / "1-1/1-1:1.0/ttyUSB0");

    Write(kUsb / "1-2" / "product", "USB-Serial Controller\n");
    Driver(kUsb / "1-2/1-2:1.0/ttyUSB1", "usb-serial", "tidewater_usb");
    Tty("ttyUSB1", kUsb / "1-2/1-2:1.0/ttyUSB1");

    Write(kUsb / "1-3" / "manufacturer", "Harbourboard (www.harbourboard.example)\n");
    Driver(kUsb / "1-3/1-3:1.0", "usb", "cdc_acm");
    Tty("ttyACM0", kUsb / "1-3/1-3:1.0");

    // USB adapter whose product cannot be read (a dangling link) and that
    // has no manufacturer: listed, with an empty description.
    fs::create_directories(root / kUsb / "1-5");
    fs::create_symlink("nowhere", root / kUsb / "1-5" / "product");
    Driver(kUsb / "1-5/1-5:1.0/ttyUSB3", "usb-serial", "reefline-uart");
    Tty("ttyUSB3", kUsb / "1-5/1-5:1.0/ttyUSB3");

    // USB adapter with no driver bound: not usable, left out.
    Write(kUsb / "1-4" / "product", "Unbound\n");
    fs::create_directories(root / kUsb / "1-4/1-4:1.0/ttyUSB2");
    Tty("ttyUSB2", kUsb / "1-4/1-4:1.0/ttyUSB2");

    // Built-in 8250 ports, the old layout: the tty's device is the platform
    // device. ttyS2 and ttyS10 are there (type 4, 16550A); ttyS3 is a
    // phantom (type 0, PORT_UNKNOWN).
    const fs::path s8250 = "devices/platform/serial8250";
    Driver(s8250, "platform", "serial8250");
    Tty("ttyS2", s8250, "4");
    Tty("ttyS10", s8250, "4");
    Tty("ttyS3", s8250, "0");

    // Since Linux 6.5: serial-base port and controller devices between the
    // tty and the hardware. ttyS0 is on a PNP device, ttyS4 a phantom.
    const fs::path pnp = "devices/pnp0/00:04";
    Driver(pnp, "pnp", "serial");
    fs::create_directories(root / "bus/serial-base");
    Driver(pnp / "00:04:0", "serial-base", "ctrl");
    Link(pnp / "00:04:0" / "subsystem", "bus/serial-base");
    Driver(pnp / "00:04:0/00:04:0.0", "serial-base", "port");
    Link(pnp / "00:04:0/00:04:0.0" / "subsystem", "bus/serial-base");
    Tty("ttyS0", pnp / "00:04:0/00:04:0.0", "4");
    const fs::path phantom = s8250 / "serial8250:0/serial8250:0.4";
    Driver(s8250 / "serial8250:0", "serial-base", "ctrl");
    Link(s8250 / "serial8250:0" / "subsystem", "bus/serial-base");
    Driver(phantom, "serial-base", "port");
    Link(phantom / "subsystem", "bus/serial-base");
    Tty("ttyS4", phantom, "0");

    // A port with a device but neither a driver nor USB strings: empty text.
    fs::create_directories(root / "devices/pci0000:00/0000:00:16.3");
    Tty("ttyS5", "devices/pci0000:00/0000:00:16.3", "4");

    // Virtual consoles and the pty multiplexer have no device: left out.
    VirtualTty("tty1");
    VirtualTty("ptmx");
    VirtualTty("console");

    Pairs ports = {{L"stale", L"entry"}, {L"/dev/ttyS0", L"old"}};
    ASSERT_TRUE(EnumerateSerialPorts(ports, root.string()));
    const Pairs expected = {
        {L"/dev/ttyACM0", L"Harbourboard (www.harbourboard.example)"},
        {L"/dev/ttyS0", L"serial"},
        {L"/dev/ttyS10", L"serial8250"},
        {L"/dev/ttyS2", L"serial8250"},
        {L"/dev/ttyS5", L""},
        {L"/dev/ttyUSB0", L"QX-20 USB UART (Quillon)"},
        {L"/dev/ttyUSB1", L"USB-Serial Controller"},
        {L"/dev/ttyUSB3", L""},
    };
    EXPECT_EQ(ports, expected);
}

TEST_F(FakeSysfs, NamesUseTheGivenDevPrefix)
{
    Driver("devices/platform/serial8250", "platform", "serial8250");
    Tty("ttyS1", "devices/platform/serial8250", "4");
    Pairs ports;
    ASSERT_TRUE(EnumerateSerialPorts(ports, root.string(), "/tmp/fake-dev/"));
    EXPECT_EQ(ports, (Pairs{{L"/tmp/fake-dev/ttyS1", L"serial8250"}}));
}

TEST_F(FakeSysfs, NoSerialPortsGiveAnEmptyListAndSuccess)
{
    VirtualTty("tty1");
    Pairs ports = {{L"COM1", L""}};
    EXPECT_TRUE(EnumerateSerialPorts(ports, root.string()));
    EXPECT_TRUE(ports.empty());
}

TEST_F(FakeSysfs, MissingTtyClassFailsWithTheListEmptied)
{
    fs::remove_all(root / "class" / "tty");
    Pairs ports = {{L"/dev/ttyS0", L"left over"}};
    EXPECT_FALSE(EnumerateSerialPorts(ports, root.string()));
    EXPECT_TRUE(ports.empty());

    Write("class/tty", "not a directory\n");
    ports = {{L"/dev/ttyS0", L"left over"}};
    EXPECT_FALSE(EnumerateSerialPorts(ports, root.string()));
    EXPECT_TRUE(ports.empty());

    ports = {{L"/dev/ttyS0", L"left over"}};
    EXPECT_FALSE(EnumerateSerialPorts(ports, (root / "no-such-sysfs").string()));
    EXPECT_TRUE(ports.empty());
}

TEST(PortSort, OrdinalByNameThenDescriptionKeepingDuplicates)
{
    Pairs ports = {
        {L"/dev/ttyS2", L""},         {L"/dev/ttyUSB1", L"b"}, {L"/dev/ttyS10", L""},
        {L"/dev/ttyUSB0", L"z"},      {L"/dev/ttyUSB0", L"a"}, {L"/dev/ttyS1", L"x"},
        {L"/dev/ttyUSB0", L"a"},      {L"/dev/ttyS", L""},
    };
    SortSerialPorts(ports);
    const Pairs expected = {
        {L"/dev/ttyS", L""},     {L"/dev/ttyS1", L"x"},   {L"/dev/ttyS10", L""},   {L"/dev/ttyS2", L""},
        {L"/dev/ttyUSB0", L"a"}, {L"/dev/ttyUSB0", L"a"}, {L"/dev/ttyUSB0", L"z"}, {L"/dev/ttyUSB1", L"b"},
    };
    EXPECT_EQ(ports, expected);
}

TEST(PortListing, ThisMachineListsOnlyDevicePaths)
{
    SERIALPORTS ports = {{L"stale", L""}};
    if (!EnumerateSerialPorts(ports)) {
        EXPECT_TRUE(ports.empty());
        GTEST_SKIP() << "no sysfs tty class here";
    }
    for (const auto& [name, description] : ports) EXPECT_EQ(name.rfind(L"/dev/tty", 0), 0u) << name.size();
}

TEST_F(FakeSysfs, StableLinksByTheTtyTheyLeadTo)
{
    // Laid out as udev does it: relative links two folders up into /dev.
    const fs::path byId = root / "dev" / "serial" / "by-id";
    fs::create_directories(byId);
    fs::create_symlink("../../ttyUSB0", byId / "usb-Quillon_QX-20_USB_UART_A1-if00-port0");
    fs::create_symlink("../../ttyACM0", byId / "usb-Maker_Cable_2-if00");
    fs::create_symlink("../../ttyACM0", byId / "usb-Maker_Cable_1-if00");
    // Left in place by a cable that has gone: still listed by its name, and
    // dropped when the ports are shown, since no port has that name.
    fs::create_symlink("../../ttyUSB7", byId / "usb-Gone-if00");
    Write("dev/serial/by-id/not-a-link", "x");

    const auto links = SerialPortLinks(byId.string());
    const std::map<std::string, std::vector<std::string>> expected = {
        {"ttyACM0", {(byId / "usb-Maker_Cable_1-if00").string(), (byId / "usb-Maker_Cable_2-if00").string()}},
        {"ttyUSB0", {(byId / "usb-Quillon_QX-20_USB_UART_A1-if00-port0").string()}},
        {"ttyUSB7", {(byId / "usb-Gone-if00").string()}},
    };
    EXPECT_EQ(links, expected);
    EXPECT_TRUE(SerialPortLinks((root / "no-such-folder").string()).empty());
}
