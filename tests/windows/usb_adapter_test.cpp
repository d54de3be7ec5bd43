// The USB adapter behind a port, read through the system's device API from devices the test
// writes into the prefix's device tree as Windows keeps it: each device's instance under Enum
// with its class and Device Parameters, and the COM port interface its driver registered under
// Control\DeviceClasses, active while the device is present.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "link/win32/usb_adapter_devices.h"

namespace serial {

// A comparison that fails shows the adapter, not its bytes.
void PrintTo(const UsbAdapter& a, std::ostream* os) {
  *os << '"' << a.vendorProduct << "\" \"" << a.serial << "\" "
      << (a.latencyMs ? std::to_string(*a.latencyMs) + " ms" : "no timer");
}

}  // namespace serial

namespace {

using serial::UsbAdapter;
using serial::win32::AdapterTable;
using serial::win32::PortDevice;

constexpr const char* kEnum = "System\\CurrentControlSet\\Enum\\";
constexpr const char* kPortsClass = "{4d36e978-e325-11ce-bfc1-08002be10318}";
constexpr const char* kComPortInterface = "{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

void setText(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void setNumber(const std::string& path, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// The port devices written by a test, removed again when it ends.
class DeviceTree {
 public:
  // What became of the COM port interface a device's driver registered.
  enum class Interface {
    Active,    // the adapter is plugged in
    Inactive,  // it was plugged in once; the system keeps its device and its interface
    None,      // the driver registers none: only the Ports class lists the device
  };

  ~DeviceTree() {
    for (const std::string& instance : instances_) remove(instance);
  }

  void port(const std::string& instance, const std::string& port,
            Interface interfaceState = Interface::Active) {
    remove(instance);
    instances_.push_back(instance);
    setText(kEnum + instance, "ClassGUID", kPortsClass);
    setText(kEnum + instance + "\\Device Parameters", "PortName", port);
    if (interfaceState == Interface::None) return;
    const std::string key = interfaceKey(instance);
    setText(key, "DeviceInstance", instance);
    std::string link = "\\\\?\\" + instance + "#" + kComPortInterface;
    std::replace(link.begin() + 4, link.end(), '\\', '#');
    setText(key + "\\#", "SymbolicLink", link);
    if (interfaceState == Interface::Active) setNumber(key + "\\#\\Control", "Linked", 1);
  }

  void latency(const std::string& instance, DWORD ms) {
    setNumber(kEnum + instance + "\\Device Parameters", "LatencyTimer", ms);
  }

 private:
  static std::string interfaceKey(std::string instance) {
    std::replace(instance.begin(), instance.end(), '\\', '#');
    return std::string("System\\CurrentControlSet\\Control\\DeviceClasses\\") + kComPortInterface +
           "\\##?#" + instance + "#" + kComPortInterface;
  }

  // The instance's keys, and its device's and bus's keys once nothing else is under them.
  static void remove(const std::string& instance) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, interfaceKey(instance).c_str());
    std::string path = kEnum + instance;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    for (int level = 0; level < 2; ++level) {
      path.erase(path.rfind('\\'));
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());  // fails while it holds other keys
    }
  }

  std::vector<std::string> instances_;
};

using Interface = DeviceTree::Interface;

// The adapter of each port as the program's table reads it from the present devices.
UsbAdapter adapterOn(const std::string& port) {
  AdapterTable table(serial::win32::presentPortDevices);
  table.listed({port});
  return table.adapterOf(port);
}

TEST(UsbAdapter, FoundByThePortItsDeviceParametersName) {
  DeviceTree tree;
  tree.port("USB\\VID_2341&PID_0043\\75833353035351E0B1A1", "COM3");
  tree.port("USB\\VID_10C4&PID_EA60\\6&2B3C5A1&0&2", "COM4", Interface::None);  // a made-up name
  tree.port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "COM5");
  tree.port("USB\\VID_2341&PID_8036&MI_00\\7&1C2D3E4F&0&0000", "COM6");  // a composite device
  tree.port("ACPI\\PNP0501\\1", "COM1");  // a built-in port is on no USB
  const struct {
    const char* port;
    const char* id;
    const char* serial;
  } cases[] = {
      {"COM3", "2341:0043", "75833353035351E0B1A1"},
      {"com4", "10c4:ea60", ""},
      {"COM5", "0403:6001", "A50285BI"},
      {"COM6", "2341:8036", ""},
      {"COM1", "", ""},
      {"COM9", "", ""},
  };
  for (const auto& c : cases) {
    const UsbAdapter a = adapterOn(c.port);
    EXPECT_EQ(a.vendorProduct, c.id) << c.port;
    EXPECT_EQ(a.serial, c.serial) << c.port;
  }
}

// Windows gives a port's name to the next adapter plugged in once the last one has gone; the
// old one's device keeps naming it, and its interface stays registered, inactive. Only the
// adapter present now is the port's, with its own latency timer.
TEST(UsbAdapter, ThePresentAdapterOfAPortNotOneThatWasPluggedInBefore) {
  DeviceTree tree;
  tree.port("FTDIBUS\\VID_0403+PID_6001+AB0OLD01A\\0000", "COM7", Interface::Inactive);
  tree.latency("FTDIBUS\\VID_0403+PID_6001+AB0OLD01A\\0000", 1);
  tree.port("FTDIBUS\\VID_0403+PID_6015+DN05NEWBA\\0000", "COM7");
  tree.latency("FTDIBUS\\VID_0403+PID_6015+DN05NEWBA\\0000", 16);
  tree.port("USB\\VID_1A86&PID_7523\\5&1A2B3C&0&3", "COM8", Interface::Inactive);
  tree.port("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "COM9");

  const UsbAdapter now = adapterOn("COM7");
  EXPECT_EQ(now.vendorProduct, "0403:6015");
  EXPECT_EQ(now.serial, "DN05NEWB");
  EXPECT_EQ(now.latencyMs, 16);

  // Only a device that has gone names COM8: no adapter is behind it now.
  EXPECT_EQ(adapterOn("COM8"), UsbAdapter{});

  // An FTDI adapter whose latency timer was never set has the driver's default, unknown here.
  const UsbAdapter unset = adapterOn("COM9");
  EXPECT_EQ(unset.serial, "A50285BI");
  EXPECT_EQ(unset.latencyMs, std::nullopt);

  const std::vector<PortDevice> present = serial::win32::presentPortDevices();
  EXPECT_EQ(std::count_if(present.begin(), present.end(),
                          [](const PortDevice& d) { return d.port == "COM7"; }),
            1);
}

// Where the system names a port's parents, the USB device among them names the adapter.
TEST(UsbAdapter, TheNearestWholeUsbDeviceAboveThePortNamesTheAdapter) {
  const struct {
    const char* what;
    PortDevice device;
    UsbAdapter adapter;
  } cases[] = {
      {"an FTDI port below its adapter",
       {"COM5",
        {"FTDIBUS\\VID_0403+PID_6010+FT4XQ2ZBB\\0000", "USB\\VID_0403&PID_6010\\FT4XQ2ZB",
         "USB\\ROOT_HUB30\\4&2E3F&0&0"},
        16},
       {"0403:6010", "FT4XQ2ZB", 16}},
      {"one interface of a composite device",
       {"COM6", {"USB\\VID_2341&PID_8036&MI_00\\7&1C2D&0&0000", "USB\\VID_2341&PID_8036\\HIDPC"}},
       {"2341:8036", "HIDPC"}},
      {"a composite device without a serial number",
       {"COM6",
        {"USB\\VID_2341&PID_8036&MI_00\\7&1C2D&0&0000", "USB\\VID_2341&PID_8036\\6&3A&0&1"}},
       {"2341:8036", ""}},
      {"an FTDI adapter without a serial number, parents unknown",
       {"COM5", {"FTDIBUS\\VID_0403+PID_6001+5&2A&0&2A\\0000"}},
       {"0403:6001", ""}},
      {"a port on a PCI card",
       {"COM3", {"PCI\\VEN_1415&DEV_C158\\4&1B&0&00E4", "ACPI\\PNP0A08\\0"}},
       {}},
      {"no ids at all", {"COM3", {}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(serial::win32::adapterOf(c.device), c.adapter) << c.what;
}

// The devices are read once for each list of ports the system shows, not at each lookup.
TEST(UsbAdapter, TheDevicesAreReadAnewOnlyWhenThePortListChanges) {
  int reads = 0;
  std::string pluggedIn;  // the serial number of the adapter on COM5 the devices show, if any
  AdapterTable table([&] {
    ++reads;
    std::vector<PortDevice> devices{{"COM6", {"ACPI\\PNP0501\\2"}}};
    if (!pluggedIn.empty()) devices.push_back({"COM5", {"USB\\VID_0403&PID_6001\\" + pluggedIn}});
    return devices;
  });
  EXPECT_EQ(table.adapterOf("COM5"), UsbAdapter{}) << "nothing is read before a list is shown";

  const struct {
    const char* what;
    std::vector<std::string> listed;
    const char* pluggedIn;
    int reads;           // the reads so far
    const char* serial;  // what the table says of COM5 then
  } steps[] = {
      {"COM5 and COM6 listed", {"COM5", "COM6"}, "A50285BI", 1, "A50285BI"},
      {"the same list", {"COM5", "COM6"}, "A50285BI", 1, "A50285BI"},
      {"the devices changed, the list not", {"COM5", "COM6"}, "FT9NEW01", 1, "A50285BI"},
      {"the adapter pulled", {"COM6"}, "", 2, ""},
      {"another adapter given COM5", {"COM5", "COM6"}, "FT9NEW01", 3, "FT9NEW01"},
      {"COM7 listed before its device is present",
       {"COM5", "COM6", "COM7"},
       "FT9NEW01",
       4,
       "FT9NEW01"},
      {"COM7 looked for once more", {"COM5", "COM6", "COM7"}, "FT9NEW01", 5, "FT9NEW01"},
      {"and not again: no device names it", {"COM5", "COM6", "COM7"}, "FT9NEW01", 5, "FT9NEW01"},
      {"a port listed before its adapter", {"COM5", "COM6"}, "", 6, ""},
      {"the adapter present by the next listing", {"COM5", "COM6"}, "A50285BI", 7, "A50285BI"},
  };
  for (const auto& s : steps) {
    pluggedIn = s.pluggedIn;
    table.listed(s.listed);
    EXPECT_EQ(reads, s.reads) << s.what;
    EXPECT_EQ(table.adapterOf("com5").serial, s.serial) << s.what;
  }
}

}  // namespace
