// The gadget's UDC file is all the simulator touches of configfs; a folder of plain files
// stands in for it here (the real-driver rig binds real gadgets).
#include "usb_gadget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace devsim {
namespace {

namespace fs = std::filesystem;

class UsbGadgetTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("usb_gadget_test." + std::to_string(::getpid()) + "." +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "gadget");
    fs::create_directories(root_ / "udc");
  }
  void TearDown() override { fs::remove_all(root_); }

  void SetUdc(const std::string& text) { std::ofstream(root_ / "gadget" / "UDC") << text; }
  std::string Udc() const {
    std::ifstream in(root_ / "gadget" / "UDC");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  UsbGadget Make() const {
    return UsbGadget((root_ / "gadget").string(), (root_ / "udc").string());
  }

  fs::path root_;
};

TEST_F(UsbGadgetTest, ABoundGadgetLeavesTheBusAndComesBackToItsOwnController) {
  fs::create_directories(root_ / "udc" / "another_udc.0");
  SetUdc("dummy_udc.1\n");
  UsbGadget gadget = Make();
  EXPECT_TRUE(gadget.bound());
  EXPECT_EQ(gadget.controller(), "dummy_udc.1");
  ASSERT_TRUE(gadget.Unplug());
  // A newline alone unbinds; an empty write would never reach the kernel.
  EXPECT_EQ(Udc(), "\n");
  EXPECT_FALSE(gadget.bound());
  ASSERT_TRUE(gadget.Plug());
  EXPECT_EQ(Udc(), "dummy_udc.1\n");
}

TEST_F(UsbGadgetTest, AnUnboundGadgetIsForTheSystemsFirstController) {
  fs::create_directories(root_ / "udc" / "dummy_udc.1");
  fs::create_directories(root_ / "udc" / "dummy_udc.0");
  SetUdc("\n");
  UsbGadget gadget = Make();
  EXPECT_FALSE(gadget.bound());
  EXPECT_EQ(gadget.controller(), "dummy_udc.0");
  ASSERT_TRUE(gadget.Plug());
  EXPECT_EQ(Udc(), "dummy_udc.0\n");
}

TEST_F(UsbGadgetTest, NoGadgetOrNoControllerIsSaidAtTheStart) {
  SetUdc("");
  EXPECT_THROW(Make(), std::runtime_error);
  fs::remove(root_ / "gadget" / "UDC");
  EXPECT_THROW(Make(), std::system_error);
}

}  // namespace
}  // namespace devsim
