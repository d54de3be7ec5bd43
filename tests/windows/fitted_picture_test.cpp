/*
 * Checks how a picture is fitted into a box, first as arithmetic and then as pixels. The first
 * test compares the rectangles fitCentered returns with worked cases. The second has drawFitted
 * paint into a memory bitmap and reads the pixels back, so it needs no window.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "app/win32/fitted_picture.h"

namespace {

using app::win32::fitCentered;

TEST(FittedPicture, KeepsTheAspectAndCentres) {
  const struct {
    SIZE picture, box;
    RECT place;
  } cases[] = {
      {{290, 290}, {15, 14}, {0, 0, 14, 14}},  // the error sign: the half pixel rounds away
      {{290, 290}, {16, 14}, {1, 0, 15, 14}},
      {{100, 50}, {20, 20}, {0, 5, 20, 15}},
      {{50, 100}, {20, 20}, {5, 0, 15, 20}},
      {{10, 10}, {40, 20}, {10, 0, 30, 20}},  // enlarged as well
      {{0, 10}, {15, 14}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const RECT got = fitCentered(c.picture, c.box);
    EXPECT_EQ(got.left, c.place.left);
    EXPECT_EQ(got.top, c.place.top);
    EXPECT_EQ(got.right, c.place.right);
    EXPECT_EQ(got.bottom, c.place.bottom);
  }
}

// A memory bitmap of one colour, 32 bits per pixel.
HBITMAP solidBitmap(int width, int height, COLORREF colour) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixels = static_cast<DWORD*>(bits);
  // COLORREF keeps red in the lowest byte, while a 32-bit DIB pixel keeps blue there, so the two
  // swap places: RGB(10, 200, 30) becomes 0x0AC81E.
  const DWORD bgr = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  for (int i = 0; i < width * height; ++i) pixels[i] = bgr;
  return bitmap;
}

TEST(FittedPicture, DrawsTheWholePictureScaledAndFillsTheStrips) {
  const COLORREF red = RGB(200, 0, 0);
  const COLORREF face = RGB(10, 200, 30);
  HBITMAP picture = solidBitmap(290, 290, red);
  HBITMAP canvas = solidBitmap(15, 14, RGB(255, 255, 255));
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, canvas);
  HBRUSH background = CreateSolidBrush(face);

  app::win32::drawFitted(dc, RECT{0, 0, 15, 14}, picture, background);
  for (int y = 0; y < 14; ++y) {
    // The picture is one colour, so scaling cannot blend in another and an exact match is fair.
    // Columns 0 to 13 are picture, column 14 is background.
    for (int x = 0; x < 14; ++x) EXPECT_EQ(GetPixel(dc, x, y), red) << x << "," << y;
    EXPECT_EQ(GetPixel(dc, 14, y), face) << "strip at row " << y;
  }

  // The canvas has to leave the device context before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(dc, previous);
  DeleteObject(background);
  DeleteDC(dc);
  DeleteObject(canvas);
  DeleteObject(picture);
}

}  // namespace
