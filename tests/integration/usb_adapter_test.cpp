// The USB adapter behind a node, from a sysfs tree of the test's own: the tty's device link
// leads to the adapter's interface, and the USB device with its ids is a folder above.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "link/posix/usb_adapter_sysfs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// /class/tty/NAME/device -> the device folder, as the kernel links it.
void tty(const fs::path& root, const std::string& name, const fs::path& device) {
  fs::create_directories(root / "devices" / device);
  fs::create_directories(root / "class/tty" / name);
  fs::create_symlink(fs::path("../../../devices") / device, root / "class/tty" / name / "device");
}

TEST(UsbAdapter, ReadFromTheUsbDeviceAboveTheTtysInterface) {
  integration::TempDir dir;
  const fs::path root = dir.path();
  write(root / "devices/pci0/usb1/1-1/idVendor", "0403");
  write(root / "devices/pci0/usb1/1-1/idProduct", "6001");
  write(root / "devices/pci0/usb1/1-1/serial", "A50285BI");
  tty(root, "ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
  write(root / "devices/pci0/usb1/1-2/idVendor", "2341");
  write(root / "devices/pci0/usb1/1-2/idProduct", "0043");
  tty(root, "ttyACM0", "pci0/usb1/1-2/1-2:1.0");
  tty(root, "ttyS0", "platform/serial8250");
  const std::string classFolder = (root / "class/tty").string();

  const struct {
    const char* node;
    const char* id;
    const char* serial;
  } cases[] = {
      {"/dev/ttyUSB0", "0403:6001", "A50285BI"},
      {"/dev/ttyACM0", "2341:0043", ""},  // an adapter without a serial number
      {"/dev/ttyS0", "", ""},             // not on USB
      {"/dev/pts/3", "", ""},             // no such tty in the class
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const serial::UsbAdapter a = serial::usbAdapterInSysfs(c.node, classFolder);
    EXPECT_EQ(a.vendorProduct, c.id) << c.node;
    EXPECT_EQ(a.serial, c.serial) << c.node;
  }
}

// ftdi_sio shows its latency timer on the tty's USB serial port; other drivers have none.
TEST(UsbAdapter, AnFtdiAdaptersLatencyTimerFromItsPort) {
  integration::TempDir dir;
  const fs::path root = dir.path();
  for (const char* usb : {"1-1", "1-2", "1-3"}) {
    write(root / "devices/usb1" / usb / "idVendor", "0403");
    write(root / "devices/usb1" / usb / "idProduct", "6001");
  }
  tty(root, "ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
  write(root / "devices/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16");
  tty(root, "ttyUSB1", "usb1/1-2/1-2:1.0/ttyUSB1");
  write(root / "devices/usb1/1-2/1-2:1.0/ttyUSB1/latency_timer", "1");
  tty(root, "ttyUSB2", "usb1/1-3/1-3:1.0/ttyUSB2");  // a driver without the setting
  const std::string classFolder = (root / "class/tty").string();

  EXPECT_EQ(serial::usbAdapterInSysfs("/dev/ttyUSB0", classFolder).latencyMs, 16);
  EXPECT_EQ(serial::usbAdapterInSysfs("/dev/ttyUSB1", classFolder).latencyMs, 1);
  EXPECT_EQ(serial::usbAdapterInSysfs("/dev/ttyUSB2", classFolder).latencyMs, std::nullopt);
}

}  // namespace
