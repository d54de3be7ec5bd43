// What the window shells take from the window's description without checking it themselves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "firmware/firmware_image.h"
#include "flow/window_description.h"
#include "writer/firmware_writer.h"

namespace {

using app::window::ControlId;

// The shells and the fake windows look a control up by its id; the table is in creation order.
TEST(WindowDescription, EveryControlIsFoundByItsOwnIdUnderItsOwnName) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < app::window::kControlCount; ++i) {
    const app::window::ControlDescription& d = app::window::controls()[i];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(static_cast<std::size_t>(d.id), i);
    EXPECT_EQ(&app::window::control(d.id), &d);
    EXPECT_TRUE(names.insert(d.name).second) << "two controls share a name";
  }
  EXPECT_EQ(names.count(app::window::kFrame.name), 0u);
}

// The bar is full exactly when the writer reports its last accepted reply for an edition's image.
TEST(WindowDescription, ProgressRangeEndsAtTheWritersLastProgress) {
  const std::vector<std::uint8_t> image(firmware::kImageSize);
  testing_support::FakeClock clock;
  const writer::FirmwareWriter w(image, clock);
  EXPECT_EQ(app::window::control(ControlId::UploadProgress).maximum, w.blocks() - 1);
}

}  // namespace
