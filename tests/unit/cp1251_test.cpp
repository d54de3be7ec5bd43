/*
 * Checks the conversion between UTF-8 and code page 1251 in both directions, including a character
 * the code page lacks.
 */
#include <gtest/gtest.h>

#include "elements/cp1251.h"

namespace {

TEST(Cp1251, RoundTripsEveryByteOfTheCodePage) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != 0x98) all += static_cast<char>(b);  // the one hole of the code page
  }
  EXPECT_EQ(elements::cp1251::fromUtf8(elements::cp1251::toUtf8(all)), all);
}

TEST(Cp1251, KnownLetters) {
  EXPECT_EQ(elements::cp1251::fromUtf8("Ёё№"), "\xA8\xB8\xB9");
  EXPECT_EQ(elements::cp1251::toUtf8("\xC0\xFF"), "Ая");
  // One question mark stands for the whole character, not one for each of its three UTF-8 bytes.
  EXPECT_EQ(elements::cp1251::fromUtf8("日"), "?");
}

}  // namespace
