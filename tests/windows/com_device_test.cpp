// zep.exe's choice of COM port, which is plain text and so runs on the build machine too.
#include <gtest/gtest.h>

#include "windows/com_device.h"

namespace {

struct NameCase {
    const char* given;
    const char* path;    // what CreateFile opens
    const char* display; // what the messages show
};

// COM1 to COM9 would open by their plain names too, COM10 and above only as \\.\COMn: every
// COMn goes as \\.\COMn; any other name is a device path of the user's own, left alone.
const NameCase name_cases[] = {
    {"COM3", "\\\\.\\COM3", "COM3"},
    {"com12", "\\\\.\\COM12", "COM12"},
    {"\\\\.\\COM12", "\\\\.\\COM12", "COM12"},
    {"\\\\.\\com7", "\\\\.\\COM7", "COM7"},
    {"COM255", "\\\\.\\COM255", "COM255"},
    {"COM256", "COM256", "COM256"},
    {"COM0", "COM0", "COM0"},
    {"COM03", "COM03", "COM03"},
    {"COM", "COM", "COM"},
    {"COM3:", "COM3:", "COM3:"},
    {"\\\\.\\CNCA0", "\\\\.\\CNCA0", "\\\\.\\CNCA0"},
};

TEST(ComDevice, NamesAPortAsCreateFileOpensItAndAsUsersKnowIt) {
    for (const NameCase& c : name_cases) {
        EXPECT_EQ(winhost::com_device_path(c.given), c.path) << c.given;
        EXPECT_EQ(winhost::com_display_name(winhost::com_device_path(c.given)), c.display)
            << c.given;
    }
}

TEST(ComDevice, DeviceOptionWinsOverEnvironmentWhichWinsOverTheComSwitch) {
    front::PortChoice com4;
    com4.com_port = 4;
    std::string error;
    EXPECT_EQ(winhost::choose_com_device("COM12", "COM7", com4, error), "\\\\.\\COM12");
    EXPECT_EQ(winhost::choose_com_device("", "com7", com4, error), "\\\\.\\COM7");
    EXPECT_EQ(winhost::choose_com_device("", "", com4, error), "\\\\.\\COM4");
    EXPECT_EQ(winhost::choose_com_device("", nullptr, front::PortChoice(), error), "\\\\.\\COM2");
    EXPECT_EQ(error, "");

    front::PortChoice address; // /A= names a port that is none of COM1 to COM4
    address.com_port = 5;
    address.base_address = 0x2A8;
    EXPECT_EQ(winhost::choose_com_device("", nullptr, address, error), "");
    EXPECT_EQ(error, "a port at address 0x2A8 has no COM port of its own: name one with "
                     "--device=COMn or ZEP_DEVICE");
}

TEST(ComDevice, ListsPortsInTheOrderUsersCountThemWithTheBusyOnesMarked) {
    std::vector<winhost::ComPortEntry> ports = {{"COM10", "\\Device\\VCP0", false},
                                                {"CNCA0", "", false},
                                                {"COM2", "\\Device\\Serial1", true},
                                                {"COM1", "\\Device\\Serial0", false}};
    winhost::sort_com_ports(ports);
    EXPECT_EQ(winhost::com_port_listing(ports), "COM1    \\Device\\Serial0\n"
                                                "COM2    \\Device\\Serial1  (busy)\n"
                                                "COM10   \\Device\\VCP0\n"
                                                "CNCA0\n");
    EXPECT_EQ(winhost::com_port_listing({}), "no COM ports\n");
}

} // namespace
