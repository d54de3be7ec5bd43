#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "firmware/firmware_image.h"

namespace {

TEST(Edition, CarriesItsImageFileByteForByteAndItsLabel) {
  std::ifstream in(GUARD_IMAGE_FILE, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto image = firmware::image();
  ASSERT_EQ(image.size(), firmware::kImageSize);
  EXPECT_EQ(std::string(image.begin(), image.end()), file);
  EXPECT_STREQ(firmware::editionLabel(), "Версия ПО для обновления:8.5 (с защитой симисторов)");
  EXPECT_STREQ(firmware::editionName(), "guard");
  EXPECT_STREQ(firmware::editionVersion(), "8.5");
}

// The hash the records carry is the one an engineer gets from the release image with the
// system's own tool (sha256sum, run when the tests were configured).
TEST(Edition, ImageHashIsTheFilesSha256) {
  EXPECT_STREQ(firmware::imageSha256(), GUARD_IMAGE_SHA256);
}

}  // namespace
