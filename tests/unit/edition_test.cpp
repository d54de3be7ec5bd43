#include <gtest/gtest.h>

#include <cstdio>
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
// system's own tool.
TEST(Edition, ImageHashIsTheFilesSha256) {
#ifdef _WIN32
  GTEST_SKIP() << "the Linux build checks the hash against the system's sha256sum";
#else
  const std::string command = std::string("sha256sum '") + GUARD_IMAGE_FILE + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char digest[65] = {};
  ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
  pclose(pipe);
  EXPECT_STREQ(firmware::imageSha256(), digest);
#endif
}

}  // namespace
