// The port table: which names exist, in which order, and which device each one opens. A
// name is only ever matched against the table, never turned into a path.
#include "link/posix/port_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/posix/kernel_tty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using serial::PortTable;
using Entries = std::vector<PortTable::Entry>;

struct NumberCase {
  std::string name;
  int number;
};

// Each family adds a fixed base to the kernel's number: ttyS 1, ttyUSB 33, ttyACM 97 and ttyAMA
// 161, so ttyUSB63 gives 96, just below ttyACM0. Zero means no port name. ttyS01 gets zero as
// well, or it would share number 2 with ttyS1.
TEST(PortTableNaming, KernelDevicesMapOntoFixedRanges) {
  const NumberCase cases[] = {
      {"ttyS0", 1},      {"ttyS31", 32},  {"ttyS32", 0},     {"ttyUSB0", 33}, {"ttyUSB63", 96},
      {"ttyUSB64", 0},   {"ttyACM0", 97}, {"ttyACM63", 160}, {"ttyACM64", 0}, {"ttyAMA0", 161},
      {"ttyAMA15", 176}, {"ttyAMA16", 0}, {"ttyS01", 0},     {"ttyUSB", 0},   {"tty0", 0},
      {"console", 0},    {"ptmx", 0},     {"ttyS1x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serial::kernelDevicePortNumber(c.name), c.number) << c.name;
  }
}

// All links lead to one plain file, which is enough because the table lists links by name and does
// not judge what they lead to. target is built from dir, so dir must be declared first.
struct PortFolder : ::testing::Test {
  integration::TempDir dir;
  std::string target = dir.file("target");

  PortFolder() { std::ofstream(target) << "x"; }
  void link(const std::string& name) { fs::create_symlink(target, dir.file(name)); }
};

// The listed name is put into capitals while the path keeps the link's own spelling, so "com3"
// becomes COM3 with the path .../com3. Order goes by number; sorted as text, COM12 would come
// before COM3.
TEST_F(PortFolder, ListsSymbolicLinksNamedLikePortsInPortOrder) {
  for (const char* name : {"COM12", "com3", "Com7", "COM07", "LPT1", "COM300", "COM7x", "COM 1"}) {
    link(name);
  }
  // This file and the folder below have proper port names, so only their not being symbolic links
  // keeps them out.
  std::ofstream(dir.file("COM9")) << "a plain file is no port";
  fs::create_directory(dir.file("COM4"));
  const PortTable table = PortTable::fromFolder(dir.path());
  EXPECT_EQ(table.entries(), (Entries{{"COM3", dir.file("com3")},
                                      {"COM7", dir.file("Com7")},
                                      {"COM12", dir.file("COM12")}}));
}

TEST_F(PortFolder, NamesMatchWholeAndWithoutRegardToLetterCase) {
  link("COM7");
  // With this folder in place, "sub/../COM7" is a path that really leads to the link. It must
  // still find nothing, which shows that the name is compared and not joined to the folder.
  fs::create_directory(dir.file("sub"));
  const PortTable table = PortTable::fromFolder(dir.path());
  const std::pair<std::string, bool> cases[] = {
      {"COM7", true},
      {"com7", true},
      {"cOm7", true},
      {"COM7 ", false},
      {"COM7x", false},
      {" COM7", false},
      {"COM07", false},
      {"COM", false},
      {"", false},
      {"COM7/", false},
      {"sub/../COM7", false},
      {"./COM7", false},
      {"COM8", false},
      {dir.file("COM7"), false},
  };
  for (const auto& [name, found] : cases) {
    const auto device = table.deviceFor(name);
    EXPECT_EQ(device.has_value(), found) << "'" << name << "'";
    if (device) {
      EXPECT_EQ(*device, dir.file("COM7"));
    }
  }
}

// Needs a file system that tells letter case apart, so that both links can exist. Only the name is
// checked, not which of the two links supplied the path.
TEST_F(PortFolder, OneNumberTwiceGivesOnePort) {
  link("com5");
  link("COM5");
  const Entries entries = PortTable::fromFolder(dir.path()).entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "COM5");
}

// One table object is asked before and after the link is made; a list cached at construction would
// fail the second half.
TEST_F(PortFolder, IsReadAnewOnEveryLookUp) {
  const PortTable table = PortTable::fromFolder(dir.path());
  EXPECT_TRUE(table.entries().empty());
  EXPECT_FALSE(table.deviceFor("COM2"));
  link("COM2");
  EXPECT_EQ(table.entries(), (Entries{{"COM2", dir.file("COM2")}}));
  EXPECT_EQ(table.deviceFor("com2"), dir.file("COM2"));
}

TEST(PortTableFolder, AMissingFolderHasNoPorts) {
  EXPECT_TRUE(PortTable::fromFolder("/nonexistent/updater-ports").entries().empty());
}

// Builds the part of sysfs that the table reads: a folder per device with device/driver inside it.
// The class folder is passed in, so the tests need no real hardware, and the /dev paths are only
// compared as text.
struct FakeSysfs : ::testing::Test {
  integration::TempDir root;
  std::string classDir = root.file("class-tty");
  std::string driver = root.file("drivers/serial");

  FakeSysfs() {
    fs::create_directories(classDir);
    fs::create_directories(driver);
  }
  // Without a driver the device folder is still made, as for a slot the kernel lists but nothing
  // serves.
  void device(const std::string& name, bool withDriver) {
    fs::create_directories(classDir + "/" + name + "/device");
    if (withDriver) fs::create_directory_symlink(driver, classDir + "/" + name + "/device/driver");
  }
  // The 8250 driver's report of the chip it found in a slot; 0: none.
  void uartType(const std::string& name, const std::string& type) {
    std::ofstream(classDir + "/" + name + "/type") << type << "\n";
  }
};

// All five devices have a driver, so only the type of 0 removes ttyS2 and ttyS3. A missing type
// file must not count as 0, or ttyUSB0 would be lost.
TEST_F(FakeSysfs, LegacySlotsWithoutAUartAreLeftOut) {
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0"}) device(name, true);
  uartType("ttyS0", "4");  // a 16550A
  uartType("ttyS1", "4");
  uartType("ttyS2", "0");
  uartType("ttyS3", "0");
  // ttyUSB0 has no such attribute: only the UART driver reports a chip.
  EXPECT_EQ(PortTable::fromSysfs(classDir, "/dev").entries(),
            (Entries{{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}, {"COM33", "/dev/ttyUSB0"}}));
}

// The flags in brackets contain blanks, so the number of words differs from line to line and only
// the last one is reliable. netcon0 ends in a bracket instead of major:minor and is skipped.
TEST(KernelConsoles, AreReadAsDeviceNumbersFromTheirLastWord) {
  integration::TempDir dir;
  const std::string file = dir.file("consoles");
  std::ofstream(file) << "tty0                 -WU (E  p  )    4:1\n"
                         "ttyS0                -W- (EC p a)    4:64\n"
                         "netcon0              -W- (E     )\n"
                         "ttyUSB0              -W- (E  p a)  188:0\n";
  EXPECT_EQ(serial::activeConsoles(file),
            (std::vector<dev_t>{makedev(4, 1), makedev(4, 64), makedev(188, 0)}));
  EXPECT_TRUE(serial::activeConsoles(dir.file("none")).empty());
}

// The numbers follow from the bases: ttyACM2 is 97 + 2 = 99 and ttyAMA15 is 161 + 15 = 176. ttyS0
// has no type file here and is still listed.
TEST_F(FakeSysfs, PortsWithADriverGetTheirFixedNames) {
  device("ttyS0", true);
  device("ttyS1", false);  // a slot without hardware behind it
  device("ttyUSB0", true);
  device("ttyACM2", true);
  device("ttyAMA15", true);
  device("ttyUSB64", true);                     // beyond the named range
  device("tty0", true);                         // a virtual console, not a serial port
  fs::create_directories(classDir + "/ttyS5");  // no device at all
  const PortTable table = PortTable::fromSysfs(classDir, "/dev");
  EXPECT_EQ(table.entries(), (Entries{{"COM1", "/dev/ttyS0"},
                                      {"COM33", "/dev/ttyUSB0"},
                                      {"COM99", "/dev/ttyACM2"},
                                      {"COM176", "/dev/ttyAMA15"}}));
  EXPECT_EQ(table.deviceFor("com33"), "/dev/ttyUSB0");
  // COM2 would be ttyS1, which has no driver, so looking it up fails just as listing it does.
  EXPECT_FALSE(table.deviceFor("COM2"));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied because a later setenv may
  // invalidate what getenv returned; the name is kept only as a pointer and must outlive this
  // object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means that the variable was not set, which is different from being set to an empty
  // string.
  std::optional<std::string> old_;
};

TEST_F(PortFolder, TheEnvironmentNamesTheFolderThatReplacesTheSystemTable) {
  link("COM9");
  ScopedEnv env("UPDATER_PORTS_DIR", dir.path().c_str());
  EXPECT_EQ(PortTable::fromEnvironment().entries(), (Entries{{"COM9", dir.file("COM9")}}));
}

TEST(PortTableEnvironment, WithoutTheVariableTheKernelsDevicesAreUsed) {
  ScopedEnv env("UPDATER_PORTS_DIR", nullptr);
  // On a machine without serial ports the loop has nothing to check and the test passes; rfind
  // with position 0 tests for the prefix.
  for (const auto& entry : PortTable::fromEnvironment().entries()) {
    EXPECT_EQ(entry.devicePath.rfind("/dev/tty", 0), 0u) << entry.devicePath;
  }
  // An empty value must act like an unset variable, not name a folder. The two guards are undone
  // in reverse order, so the value from before the test comes back last.
  ScopedEnv empty("UPDATER_PORTS_DIR", "");
  for (const auto& entry : PortTable::fromEnvironment().entries()) {
    EXPECT_EQ(entry.devicePath.rfind("/dev/tty", 0), 0u) << entry.devicePath;
  }
}

}  // namespace
