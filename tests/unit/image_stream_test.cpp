/*
 * Checks that the stream hands out its bytes in order, then yields zero with its position held at
 * the length, and reads from a private copy.
 */
#include <gtest/gtest.h>

#include "writer/image_stream.h"

namespace {

TEST(ImageStream, ReadsForwardOnceAndGivesZeroPastTheEnd) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x11, 0x13, 0xFF};
  writer::ImageStream s(bytes);
  for (std::uint8_t expected : bytes) EXPECT_EQ(s.readByte(), expected);
  EXPECT_EQ(s.position(), 4u);
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_EQ(s.position(), 4u);
}

TEST(ImageStream, KeepsItsOwnCopy) {
  std::vector<std::uint8_t> bytes = {1, 2};
  writer::ImageStream s(bytes);
  bytes[0] = 9;
  EXPECT_EQ(s.readByte(), 1);
}

}  // namespace
