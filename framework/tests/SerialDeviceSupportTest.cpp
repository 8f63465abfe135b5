/*
 * These tests seed a temporary registry with driver and modem entries, let CSerialDeviceSupport
 * identify the ports, and compare the resulting list. The comparison covers order, names and the
 * virtual flag together, so an extra, missing or misplaced port fails it. The temporary root has
 * to exist before anything is seeded or identified, because both work on the registry inside it.
 * One test also goes through the platform's own publishing of configured ports, and the last needs
 * no registry content.
 */
#include "framework/SerialDeviceSupport.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"

#include <gtest/gtest.h>

namespace {

// Loading adds to what is already there, so a test can seed several texts in turn. A failed ASSERT
// in this helper marks the test as failed but returns only from the helper, not from the test.
void Seed(const std::wstring& text) {
    platform::RegistryTextError error;
    ASSERT_EQ(platform::LoadRegistryText(text, &error), ERROR_SUCCESS) << error.message;
}

struct Listed {
    std::wstring port, name;
    bool isVirtual;
    // Compares all three members, so comparing two vectors of Listed checks content and order at
    // once.
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages. Each wide
// character is narrowed to one char, which suits the ASCII names used here.
void PrintTo(const Listed& listed, std::ostream* out) {
    *out << std::string(listed.port.begin(), listed.port.end()) << " "
         << std::string(listed.name.begin(), listed.name.end()) << " " << listed.isVirtual;
}

std::vector<Listed> List(CSerialDeviceSupport& ports) {
    std::vector<Listed> listed;
    for (int i = 0; i < ports.getcount(); ++i)
        listed.push_back({std::wstring(ports.getport(i).View()),
                          std::wstring(ports.getfriendlyname(i).View()), ports.isvirtual(i)});
    return listed;
}

// Drivers as the handheld publishes them: a serial card under "Drivers\PCMCIA\Serial" with
// device type 0, an infrared port of type 0 (not listed), a Bluetooth port known only by its
// "PnpId", a virtual multiplexer port, and broken entries that are skipped.
const wchar_t* const kDrivers = LR"([HKEY_LOCAL_MACHINE\Drivers\Active\01]
"Name"=sz:COM3:
"Key"=sz:Drivers\PCMCIA\Serial
[HKEY_LOCAL_MACHINE\Drivers\PCMCIA\Serial]
"DeviceType"=dword:00000000
"FriendlyName"=sz:PC Card Serial
[HKEY_LOCAL_MACHINE\Drivers\Active\02]
"Name"=sz:COM2:
"Key"=sz:Drivers\BuiltIn\IrDA
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\IrDA\Unimodem]
"DeviceType"=dword:00000000
"FriendlyName"=sz:Infrared Port
[HKEY_LOCAL_MACHINE\Drivers\Active\03]
"Name"=sz:COM1:
"Key"=sz:Drivers\BuiltIn\Serial1
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Serial1\Unimodem]
"DeviceType"=dword:00000001
"FriendlyName"=sz:Serial_Cable_on_COM1:
[HKEY_LOCAL_MACHINE\Drivers\Active\04]
"Name"=sz:COM6:
"PnpId"=sz:BT-Serial3F2A1
"Key"=sz:Drivers\BuiltIn\Bluetooth
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Bluetooth]
"DeviceType"=dword:00000003
[HKEY_LOCAL_MACHINE\Drivers\Active\05]
"Name"=sz:MUX1:
"Key"=sz:Drivers\BuiltIn\Mux1
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Mux1]
"DeviceType"=dword:00000001
"FriendlyName"=sz:Multiplexer 1
"VirtualPort"=dword:00000001
[HKEY_LOCAL_MACHINE\Drivers\Active\06]
"Key"=sz:Drivers\BuiltIn\NoName
[HKEY_LOCAL_MACHINE\Drivers\Active\07]
"Name"=sz:COM8:
"Key"=sz:Drivers\BuiltIn\Missing
[HKEY_LOCAL_MACHINE\Drivers\Active\08]
"Name"=sz:COM9:
[HKEY_LOCAL_MACHINE\Drivers\Active\09]
"Name"=sz:COM7:
"Key"=sz:Drivers\BuiltIn\Short
"PnpId"=sz:BT1
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Short]
"DeviceType"=dword:00000002
)";

} // namespace

// Driver 01 is COM3: and driver 03 is COM1:, so the expected order comes from the port name and
// not from the entry number. Entry 06 has no name, 07 points to a key that does not exist and 08
// has no key, so none of them appears. "BT-Serial3F2A1" loses its last five characters and becomes
// "BT-Serial".
TEST(SerialDeviceSupportTest, ListsDriverPortsSortedWithTheirNames) {
    platform::testing::TempDeviceRoot root;
    Seed(kDrivers);
    CSerialDeviceSupport ports;
    EXPECT_FALSE(ports.isportsidentified());
    ASSERT_TRUE(ports.identifyports());
    EXPECT_TRUE(ports.isportsidentified());
    EXPECT_EQ(List(ports), (std::vector<Listed>{
                               {L"COM1:", L"Serial_Cable_on_COM1:", false},
                               {L"COM3:", L"PC Card Serial", false},
                               {L"COM6:", L"BT-Serial", false},
                               // A "PnpId" shorter than its suffix names the port whole.
                               {L"COM7:", L"BT1", false},
                               {L"MUX1:", L"Multiplexer 1", true},
                           }));
    // The search is by friendly name and is case-sensitive. No match gives an empty port, not an
    // error.
    EXPECT_EQ(ports.findport(L"PC Card Serial"), L"COM3:");
    EXPECT_EQ(ports.findport(L"pc card serial"), L"");
    // Works on the text passed in. The list itself keeps the underscores, as the expectation above
    // shows.
    EXPECT_EQ(ports.underscore2space(L"Serial_Cable_on_COM1:"), L"Serial Cable on COM1:");
}

TEST(SerialDeviceSupportTest, ExternalModemsRenameOrAddPorts) {
    platform::testing::TempDeviceRoot root;
    Seed(kDrivers);
    // The phone's "com1:" matches COM1: despite the case, and both have type 1, so that port takes
    // the phone's name. COM3: is type 0 as a driver but type 2 as a modem and gets a second entry.
    // COM0: has no driver and is added. The entry without a port and the one of type 0 are left
    // out.
    Seed(LR"([HKEY_LOCAL_MACHINE\ExtModems\Phone]
"DeviceType"=dword:00000001
"Port"=sz:com1:
"FriendlyName"=sz:GSM Phone
[HKEY_LOCAL_MACHINE\ExtModems\OtherType]
"DeviceType"=dword:00000002
"Port"=sz:COM3:
"FriendlyName"=sz:Card Modem
[HKEY_LOCAL_MACHINE\ExtModems\Jacket]
"DeviceType"=dword:00000001
"Port"=sz:COM0:
"FriendlyName"=sz:Expansion Jacket
[HKEY_LOCAL_MACHINE\ExtModems\NoPort]
"DeviceType"=dword:00000001
"FriendlyName"=sz:Lost
[HKEY_LOCAL_MACHINE\ExtModems\Direct]
"DeviceType"=dword:00000000
"Port"=sz:COM5:
"FriendlyName"=sz:Null Modem
)");
    CSerialDeviceSupport ports;
    ASSERT_TRUE(ports.identifyports());
    // Both COM3: entries stay in the list, the driver's before the modem's, and the renamed port
    // keeps the driver's spelling "COM1:".
    EXPECT_EQ(List(ports), (std::vector<Listed>{
                               {L"COM0:", L"Expansion Jacket", false},
                               {L"COM1:", L"GSM Phone", false},
                               {L"COM3:", L"PC Card Serial", false},
                               {L"COM3:", L"Card Modem", false},
                               {L"COM6:", L"BT-Serial", false},
                               {L"COM7:", L"BT1", false},
                               {L"MUX1:", L"Multiplexer 1", true},
                           }));
}

TEST(SerialDeviceSupportTest, WithoutActiveDriversNothingChanges) {
    platform::testing::TempDeviceRoot root;
    CSerialDeviceSupport ports;
    EXPECT_EQ(ports.findport(L"Anything"), L"") << "identifies first";
    // The flag says that identification was attempted, not that it found anything: it is set
    // although identifyports returns false here.
    EXPECT_TRUE(ports.isportsidentified());
    EXPECT_FALSE(ports.identifyports());
    EXPECT_EQ(ports.getcount(), 0);
}

TEST(SerialDeviceSupportTest, ConfiguredSerialPortsArePublished) {
    platform::testing::TempDeviceRoot root;
    ASSERT_TRUE(platform::SetSerialPortDevice(L"COM4:", "/dev/ttyUSB0"));
    ASSERT_TRUE(platform::SetSerialPortDevice(L"COM2:", "/dev/pts/9"));
    // An entry that is already active, numbered 00, must survive the publishing. MUX1: in the
    // expected list shows that the new entries did not overwrite it.
    Seed(LR"([HKEY_LOCAL_MACHINE\Drivers\Active\00]
"Name"=sz:MUX1:
"Key"=sz:Drivers\BuiltIn\Mux1
[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Mux1]
"DeviceType"=dword:00000001
"FriendlyName"=sz:Multiplexer 1
"VirtualPort"=dword:00000001
)");
    ASSERT_TRUE(platform::PublishSerialPorts());
    ASSERT_TRUE(platform::PublishSerialPorts()) << "a second run adds nothing";
    CSerialDeviceSupport ports;
    ASSERT_TRUE(ports.identifyports());
    EXPECT_EQ(List(ports), (std::vector<Listed>{
                               {L"COM2:", L"Serial Cable on COM2:", false},
                               {L"COM4:", L"Serial Cable on COM4:", false},
                               {L"MUX1:", L"Multiplexer 1", true},
                           }));

    // A port no longer configured leaves the list.
    ASSERT_TRUE(platform::SetSerialPortDevice(L"COM2:", ""));
    ASSERT_TRUE(platform::PublishSerialPorts());
    // The same object is used again, so the list must be rebuilt and not appended to: three ports
    // become two.
    ASSERT_TRUE(ports.identifyports());
    EXPECT_EQ(ports.getcount(), 2);
    EXPECT_EQ(ports.getport(0), L"COM4:");
}

TEST(SerialDeviceSupportTest, RealPortOfThePortSwitch) {
    platform::testing::TempDeviceRoot root;
    CSerialDeviceSupport ports;
    // Both outputs start with old text. The seeded key holds only "Port", so after the successful
    // call the name must have been cleared and not left at "old".
    CString name = L"old", port = L"old";
    EXPECT_FALSE(ports.getrealport(name, port));
    Seed(LR"([HKEY_LOCAL_MACHINE\Software\Quorvane\Lanebraid]
"Port"=sz:COM1:
)");
    EXPECT_TRUE(ports.getrealport(name, port));
    EXPECT_EQ(port, L"COM1:");
    EXPECT_TRUE(name.IsEmpty());
}

// The number comes from the text alone, so no ports are identified first. Only a single digit
// between "COM" and the colon counts. Text of another length gives -1, as with "COM10:" or "COM1",
// and the right length without a digit gives -2.
TEST(SerialDeviceSupportTest, PortNumbers) {
    CSerialDeviceSupport ports;
    struct Case {
        const wchar_t* port;
        int number;
    } cases[] = {{L"COM1:", 1},  {L"COM9:", 9}, {L"COM0:", 0}, {L"COM10:", -1},
                 {L"COMx:", -2}, {L"", -1},     {L"COM1", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ports.convertport2int(c.port), c.number) << c.port;
}
