/*
 * Checks how port names are read from a registry key and which of them count as free. Each listing
 * test fills a key under the current user and passes that root and path to the functions, so the
 * machine's own serial ports play no part. The tests share one path and rely on running one after
 * another.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "link/win32/port_listing.h"

namespace {

using serial::win32::listFreePorts;
using serial::win32::listPorts;

// A listing of our own under the current user, shaped like SERIALCOMM; removed again.
class ListingKey {
 public:
  static constexpr const char* kPath = "Software\\QuorvandellUpdaterTests\\SERIALCOMM";

  ListingKey() {
    // Clears what a run that ended early may have left, so only this test's values are listed.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuorvandellUpdaterTests");
    RegCreateKeyExA(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
  }
  ~ListingKey() {
    // Closed first: a deleted key lingers while a handle to it is open.
    RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuorvandellUpdaterTests");
  }
  void text(const char* name, const std::string& data) {
    RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
  }
  void number(const char* name, DWORD data) {
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  }

 private:
  HKEY key_ = nullptr;
};

// "NUL" is a device every system can open exclusively; COM250 exists nowhere here.
TEST(PortListing, KeepsTheRegistryOrderAndLeavesOutWhatCannotBeOpened) {
  ListingKey key;
  key.text("\\Device\\Serial0", "NUL");
  key.text("\\Device\\Serial1", "COM250");
  // A repeated name after the one that fails to open: neither dropping duplicates nor stopping at
  // COM250 would pass.
  key.text("\\Device\\Serial2", "NUL");
  EXPECT_EQ(listPorts(HKEY_CURRENT_USER, ListingKey::kPath),
            (std::vector<std::string>{"NUL", "COM250", "NUL"}));
  EXPECT_EQ(listFreePorts(HKEY_CURRENT_USER, ListingKey::kPath),
            (std::vector<std::string>{"NUL", "NUL"}));
}

TEST(PortListing, EndsAtTheFirstValueThatIsNotAPlainString) {
  ListingKey key;
  key.text("\\Device\\Serial0", "NUL");
  key.number("\\Device\\Serial1", 3);
  // Skipping the number instead of ending there would list this second "NUL" too.
  key.text("\\Device\\Serial2", "NUL");
  EXPECT_EQ(listPorts(HKEY_CURRENT_USER, ListingKey::kPath), (std::vector<std::string>{"NUL"}));
  EXPECT_EQ(listFreePorts(HKEY_CURRENT_USER, ListingKey::kPath), (std::vector<std::string>{"NUL"}));
}

TEST(PortListing, NothingWithoutTheKey) {
  EXPECT_TRUE(listPorts(HKEY_CURRENT_USER, "Software\\QuorvandellUpdaterTests\\None").empty());
}

TEST(PortListing, OpensTheNameExactlyAsGivenThroughTheDevicePath) {
  // Win32 opens ports above COM9 only with this prefix.
  EXPECT_EQ(serial::win32::devicePath("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(serial::win32::devicePath("com7"), "\\\\.\\com7");
}

}  // namespace
