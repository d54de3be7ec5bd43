// What each edition's program file carries, read from the .exe files themselves.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_file.h"

namespace {

using windows_tests::besideThisTest;
using Program = windows_tests::ProgramFile;

// A file that cannot be opened gives an empty string, not an error, so callers have to tell that
// case apart themselves.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Edition {
  const char* name;
  const wchar_t* program;
  const char* imageFile;
  const char* label;       // what its window shows
  const char* otherLabel;  // what the other edition's window shows
};

const char* const kGuardLabel = "Версия ПО для обновления:8.5 (с защитой симисторов)";
const char* const kNoguardLabel = "Версия ПО для обновления:8.5 (без защиты симисторов)";

std::string readFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test below runs once per Edition given at the end, reading that edition's .exe beside the
// test program.
class EditionProgram : public testing::TestWithParam<Edition> {};

TEST_P(EditionProgram, CarriesItsOwnLabelOnly) {
  const std::string file = readFile(besideThisTest(GetParam().program));
  // Without this stop, a missing program would pass the check that the other label is absent,
  // since nothing is found in an empty string.
  ASSERT_FALSE(file.empty());
  // The search compares raw bytes, so the label must be stored in the program in the same encoding
  // as this file's narrow literals.
  EXPECT_NE(file.find(GetParam().label), std::string::npos);
  EXPECT_EQ(file.find(GetParam().otherLabel), std::string::npos);
}

TEST_P(EditionProgram, CarriesItsImageInRussianAndThePictures) {
  const Program program(besideThisTest(GetParam().program));
  ASSERT_NE(program.get(), nullptr);

  // The language is part of the lookup, so the image is asked for under its Russian entry, not
  // just by number and type.
  const std::string image = program.resource(MAKEINTRESOURCEW(100), L"STREAM0",
                                             MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  EXPECT_EQ(image.size(), 130048u);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images in full.
  EXPECT_TRUE(image == readFile(GetParam().imageFile)) << "the edition's image, byte for byte";

  // Zero sizes without LR_DEFAULTSIZE load the bitmap at its stored size, and LR_CREATEDIBSECTION
  // keeps its stored colour depth instead of converting it to the screen's. The checks below
  // therefore see the resource itself.
  HBITMAP sign = static_cast<HBITMAP>(
      LoadImageW(program.get(), L"BITMAP0", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(sign, nullptr);
  BITMAP info{};
  GetObjectW(sign, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 290);
  EXPECT_EQ(info.bmHeight, 290);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteObject(sign);

  // The sign drawn at the sizes the window shows it at 100 to 200 % scaling.
  for (const int side : {14, 17, 21, 25, 28}) {
    // The side is part of the resource name, as in ERRORSIGN14, so each size is a bitmap of its
    // own.
    const std::wstring name = L"ERRORSIGN" + std::to_wstring(side);
    HBITMAP drawn = static_cast<HBITMAP>(
        LoadImageW(program.get(), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(drawn, nullptr) << side;
    BITMAP at{};
    GetObjectW(drawn, sizeof at, &at);
    EXPECT_EQ(at.bmWidth, side);
    EXPECT_EQ(at.bmHeight, side);
    DeleteObject(drawn);
  }

  // The small and the large icon at 100, 125, 150 and 200 %, each drawn at its size.
  for (const int size : {16, 20, 24, 32, 40, 48, 64}) {
    HICON icon = static_cast<HICON>(LoadImageW(program.get(), L"ASMA", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colour{};
    GetObjectW(parts.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    // GetIconInfo makes new copies of both bitmaps, which the caller must delete; DestroyIcon does
    // not free them.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
  }
}

// The two labels swap places between the editions, so each program is searched for its own label
// and for the one it must not carry. The lambda puts the edition's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Both, EditionProgram,
                         testing::Values(Edition{"guard", L"updater-guard.exe", GUARD_IMAGE_FILE,
                                                 kGuardLabel, kNoguardLabel},
                                         Edition{"noguard", L"updater-noguard.exe",
                                                 NOGUARD_IMAGE_FILE, kNoguardLabel, kGuardLabel}),
                         [](const auto& edition) { return std::string(edition.param.name); });

}  // namespace
