#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
}

}  // namespace
