// The window on the operator's road: choosing a port, writing, the result panels, closing.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "updater_fixture.h"

namespace {

using namespace windows_tests;

// Drives the updater's window as an operator would and checks what its controls, the serial line
// and the device then hold. Each test builds its own Updater, so no state passes between them;
// from there, identify, a click on the write button and answerAll carry a run to its result panel.
// Control state is asserted right after a call, while effects that travel through the message
// queue, such as a port choice or closing, need pumpUntil before they can be seen.
TEST(UpdaterWindow, PortListKeepsItsOrderAndReportsAChoiceAfterTheChange) {
  Updater u;
  HWND list = u.c.portList;
  EXPECT_TRUE(hasStyle(list, CBS_DROPDOWN));
  EXPECT_FALSE(hasStyle(list, CBS_SORT));
  // For a drop-down combo box the window rectangle covers only the closed box, not the list that
  // drops from it.
  RECT box{};
  GetWindowRect(list, &box);
  EXPECT_EQ(box.bottom - box.top, 24) << "closed height";
  ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
  wchar_t entry[16] = {};
  SendMessageW(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_STREQ(entry, L"COM3");
  SendMessageW(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
  EXPECT_STREQ(entry, L"COM1");
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR) << "adding chose nothing";
  EXPECT_EQ(textOf(list), L"");

  // Nothing is selected yet, so the next port is entry 0, COM3; a sorted list would have opened
  // COM1.
  u.chooseNextPort();
  EXPECT_TRUE(u.line.log.empty()) << "the choice reaches the flow through the window's queue";
  ASSERT_TRUE(pumpUntil([&] { return !u.line.log.empty(); }, 5s));
  EXPECT_EQ(u.line.log, (std::vector<std::string>{"open COM3"}));
  EXPECT_EQ(u.line.written, "VERS");
}

TEST(UpdaterWindow, TheWholeRoadToSuccessAndOkClosesTheProgram) {
  Updater u;
  u.identify();
  EXPECT_TRUE(IsWindowEnabled(u.c.writeButton));
  EXPECT_FALSE(IsWindowEnabled(u.c.portList));
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(textOf(u.c.statusEdit).rfind(L"Устройство: ", 0), 0u);

  u.click(u.c.writeButton);
  EXPECT_FALSE(IsWindowEnabled(u.window.handle()));
  EXPECT_FALSE(IsWindowEnabled(u.c.writeButton));
  // The close box of the disabled window does nothing.
  SendMessageW(u.window.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(u.window.handle()));

  u.device.answerAll(u.line);
  EXPECT_EQ(u.device.image.size(), u.image.size());
  EXPECT_TRUE(IsWindowEnabled(u.window.handle()));
  for (HWND hidden : {u.c.portList, u.c.statusEdit, u.c.uploadProgress, u.c.writeButton,
                      u.c.editionLabel, u.c.errorLabel, u.c.errorImage, u.c.retryHintLabel}) {
    EXPECT_FALSE(shown(hidden));
  }
  EXPECT_TRUE(shown(u.c.successLabel));
  EXPECT_TRUE(shown(u.c.okButton));
  // A hidden progress bar still answers messages. Positions count from zero, so the last block
  // leaves it at kBlocks - 1.
  EXPECT_EQ(SendMessageW(u.c.uploadProgress, PBM_GETPOS, 0, 0), Updater::kBlocks - 1);

  const HWND window = u.window.handle();
  u.click(u.c.okButton);
  EXPECT_TRUE(IsWindow(window)) << "closing goes through the window's queue";
  bool quit = false;
  ASSERT_TRUE(pumpUntil(
      [&] {
        // Once seen, the quit stays noted and takeQuit is not called again, so the window's end
        // and the quit may come in either order.
        quit = quit || takeQuit();
        return !IsWindow(window) && quit;
      },
      5s));
  EXPECT_EQ(u.line.log.back(), "close") << "the closing event closed the port";
  EXPECT_EQ(u.device.afterFinal, "PUSK");
}

// The mean colour of a bitmap's pixels, each channel 0 to 255.
std::array<double, 3> meanColour(HDC dc, int left, int top, int width, int height) {
  std::array<double, 3> sum{};
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      // GetPixel gives CLR_INVALID outside the clipping region, which would add 255 to each
      // channel, so the rectangle must lie within the drawable area.
      const COLORREF c = GetPixel(dc, x, y);
      sum[0] += GetRValue(c);
      sum[1] += GetGValue(c);
      sum[2] += GetBValue(c);
    }
  }
  for (double& s : sum) s /= width * height;
  return sum;
}

TEST(UpdaterWindow, FailureShowsTheErrorPanelWithTheWholeSignReducedTo14x14) {
  Updater u;
  u.device.wrongCrcAt = 2;
  u.identify();
  u.click(u.c.writeButton);
  u.device.answerAll(u.line);
  EXPECT_TRUE(shown(u.c.errorLabel));
  EXPECT_TRUE(shown(u.c.retryHintLabel));
  EXPECT_TRUE(shown(u.c.errorImage));
  EXPECT_FALSE(shown(u.c.successLabel));
  EXPECT_EQ(SendMessageW(u.c.uploadProgress, PBM_GETPOS, 0, 0), 2);
  // The pixels are read back from the control itself, so it has to be visible and painted first.
  u.window.show();
  u.repaint();
  pumpFor(200ms);

  // The sign as stored, and as drawn.
  HBITMAP sign = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), L"BITMAP0", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(sign, nullptr);
  BITMAP info{};
  GetObjectW(sign, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 290);
  EXPECT_EQ(info.bmHeight, 290);
  HDC memory = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(memory, sign);
  const auto stored = meanColour(memory, 0, 0, 290, 290);
  // A bitmap still selected into a device context cannot be deleted, so the previous one goes back
  // first.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(sign);

  // From here this name hides the shown() helper, so visibility checks must come earlier.
  HDC shown = GetDC(u.c.errorImage);
  const auto drawn = meanColour(shown, 0, 0, 14, 14);
  for (int channel = 0; channel < 3; ++channel) {
    // Scaling blends pixels, so only the means are compared: a stored mean of 200 accepts 176 to
    // 224.
    EXPECT_NEAR(drawn[channel], stored[channel], 24.0) << "channel " << channel;
  }
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The sign fills columns 0 to 13, so column 14 is the first that must show the plain button
  // face.
  for (int y = 0; y < 14; ++y) EXPECT_EQ(GetPixel(shown, 14, y), face) << "strip, row " << y;
  ReleaseDC(u.c.errorImage, shown);
}

}  // namespace
