// The window at the scaling of its monitor: every place, font, picture and icon scaled from
// the 96 DPI design, text never clipped, and laid out anew when it moves to a monitor of
// another scaling. Run at the prefix's own DPI too (scripts/test-windows sets 96 and 144).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/win32/display_scale.h"
#include "app/win32/error_pictures.h"
#include "flow/window_description.h"
#include "updater_fixture.h"

namespace {

using namespace windows_tests;
using app::win32::scaled;
namespace window = app::window;

SIZE clientSize(HWND w) {
  RECT client{};
  GetClientRect(w, &client);
  return SIZE{client.right, client.bottom};
}

// The outer size of the window around a client area at `dpi`, as the system frames it.
SIZE framed(SIZE client, UINT dpi) {
  RECT box{0, 0, client.cx, client.cy};
  AdjustWindowRectExForDpi(&box, app::win32::kWindowStyle, FALSE, 0, dpi);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

// The client area at `dpi`: the one the designed outer size leaves at 96 DPI, scaled.
SIZE designClientAt(UINT dpi) {
  const SIZE frame = framed(SIZE{0, 0}, app::win32::kDesignDpi);
  return SIZE{scaled(window::kFrame.outerWidth - frame.cx, dpi),
              scaled(window::kFrame.outerHeight - frame.cy, dpi)};
}

HWND controlOf(const app::win32::ControlHandles& c, window::ControlId id) {
  const HWND all[] = {c.writeButton,   c.statusEdit,   c.portList,         c.uploadProgress,
                      c.editionLabel,  c.crcEdit,      c.crcReceivedLabel, c.crcLabel,
                      c.okButton,      c.successLabel, c.errorLabel,       c.errorImage,
                      c.retryHintLabel};
  return all[static_cast<int>(id)];
}

// The text's size in the control's font; wrapped at the control's width where it may wrap.
SIZE textExtent(HWND control, bool wraps) {
  const std::wstring text = textOf(control);
  const RECT inside = [&] {
    RECT r{};
    GetClientRect(control, &r);
    return r;
  }();
  HDC dc = GetDC(control);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{0, 0, wraps ? inside.right : 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

int iconWidth(HWND w, WPARAM which) {
  const auto icon = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, which, 0));
  ICONINFO parts{};
  if (icon == nullptr || !GetIconInfo(icon, &parts)) return 0;
  BITMAP colour{};
  GetObjectW(parts.hbmColor, sizeof colour, &colour);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  return colour.bmWidth;
}

// Everything the window shows, as it must be at `dpi`.
void expectLaidOutFor(const Updater& u, UINT dpi) {
  HWND w = u.window.handle();
  RECT frame{};
  GetWindowRect(w, &frame);
  const SIZE outer = framed(designClientAt(dpi), dpi);
  EXPECT_EQ(frame.right - frame.left, outer.cx);
  EXPECT_EQ(frame.bottom - frame.top, outer.cy);
  EXPECT_EQ(iconWidth(w, ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, dpi));
  EXPECT_EQ(iconWidth(w, ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, dpi));

  for (const window::ControlDescription& d : window::controls()) {
    SCOPED_TRACE(d.name);
    HWND control = controlOf(u.c, d.id);
    const RECT place = clientPlace(control);
    const window::Place want = scaled(d.place, dpi);
    EXPECT_EQ(place.left, d.sizing == window::Sizing::DockedTop ? 0 : want.left);
    if (d.sizing == window::Sizing::Given) {
      // The combo box's window is its closed height; the list drops below it.
      EXPECT_EQ(place.top, want.top);
      EXPECT_EQ(place.right - place.left, want.width);
      EXPECT_EQ(place.bottom - place.top, want.height);
    } else {
      EXPECT_EQ(place.top, d.sizing == window::Sizing::FitsText ? want.top : place.top);
    }

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, -MulDiv(d.points, static_cast<int>(dpi), 72));

    // No text is cut off: it fits inside the control as shown (buttons with room for their
    // edges; the list and the pictures show no text of their own here).
    if (d.kind == window::Kind::Picture || d.kind == window::Kind::PortList ||
        d.kind == window::Kind::Progress) {
      continue;
    }
    RECT inside{};
    GetClientRect(control, &inside);
    const bool wraps = d.kind == window::Kind::Label && d.sizing != window::Sizing::FitsText;
    const SIZE text = textExtent(control, wraps);
    EXPECT_LE(text.cx, inside.right) << "text " << text.cx << " wide";
    EXPECT_LE(text.cy, inside.bottom) << "text " << text.cy << " high";
  }
  // The result texts stack below each other, whatever their fonts' heights.
  EXPECT_EQ(clientPlace(u.c.retryHintLabel).top, clientPlace(u.c.errorLabel).bottom);
}

// The system draws the frame at the window's real DPI, so the client area is the design's,
// scaled, only here: a DPI change sent by a test leaves the frame as the system draws it.
// UPDATER_TEST_DPI names the DPI the script gave the system.
TEST(UpdaterWindowDpi, LaidOutForTheDpiOfItsMonitor) {
  Updater u;
  const UINT dpi = GetDpiForWindow(u.window.handle());
  if (const char* given = std::getenv("UPDATER_TEST_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(given)));
  }
  expectLaidOutFor(u, dpi);
  const SIZE client = clientSize(u.window.handle());
  EXPECT_EQ(client.cx, designClientAt(dpi).cx);
  EXPECT_EQ(client.cy, designClientAt(dpi).cy);
}

TEST(UpdaterWindowDpi, FollowsItsMonitorsScalingAndComesBackToTheDesign) {
  Updater u;
  HWND w = u.window.handle();
  const UINT start = GetDpiForWindow(w);
  std::vector<RECT> before;
  for (const window::ControlDescription& d : window::controls()) {
    before.push_back(clientPlace(controlOf(u.c, d.id)));
  }
  RECT frameBefore{};
  GetWindowRect(w, &frameBefore);

  for (const UINT dpi : {120u, 144u, 168u, 192u, start}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    // Where the system would put it on the other monitor; the size is the window's own.
    RECT suggested{300, 250, 300 + scaled(window::kFrame.outerWidth, dpi),
                   250 + scaled(window::kFrame.outerHeight, dpi)};
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(w, &frame);
    EXPECT_EQ(frame.left, 300);
    EXPECT_EQ(frame.top, 250);
    expectLaidOutFor(u, dpi);
  }

  // Back at its first DPI, every control is where it was, to the pixel, and so is the
  // frame's size.
  RECT frameAfter{};
  GetWindowRect(w, &frameAfter);
  EXPECT_EQ(frameAfter.right - frameAfter.left, frameBefore.right - frameBefore.left);
  EXPECT_EQ(frameAfter.bottom - frameAfter.top, frameBefore.bottom - frameBefore.top);
  std::size_t i = 0;
  for (const window::ControlDescription& d : window::controls()) {
    SCOPED_TRACE(d.name);
    const RECT now = clientPlace(controlOf(u.c, d.id));
    EXPECT_TRUE(EqualRect(&now, &before[i++]));
  }
}

TEST(UpdaterWindowDpi, TheErrorSignIsDrawnAtTheSizeShownWherePossible) {
  const std::vector<int> sides{14, 17, 21, 25, 28, 290};
  const struct {
    int side;
    int picked;
  } cases[] = {
      {14, 14},   {17, 17},  {21, 21}, {25, 25}, {28, 28},  // 100 to 200 %: drawn at that size
      {16, 17},   {29, 290},                                // between: shrunk from the next larger
      {400, 290},                                           // larger than any: the largest
      {10, 14},
  };
  for (const auto& c : cases) {
    const int at = app::win32::ErrorPictures::pick(sides, c.side);
    ASSERT_GE(at, 0) << c.side;
    EXPECT_EQ(sides[static_cast<std::size_t>(at)], c.picked) << c.side;
  }
  EXPECT_EQ(app::win32::ErrorPictures::pick({}, 14), -1);

  // The program's own pictures, picked for the sizes the window shows.
  const app::win32::ErrorPictures pictures(GetModuleHandleW(nullptr));
  for (const UINT dpi : {96u, 120u, 144u, 168u, 192u}) {
    const window::Place box = scaled(window::control(window::ControlId::ErrorImage).place, dpi);
    const int side = std::min(box.width, box.height);
    BITMAP info{};
    ASSERT_NE(GetObjectW(pictures.forSide(side), sizeof info, &info), 0) << dpi;
    EXPECT_EQ(info.bmWidth, side) << dpi << " DPI";
  }
}

}  // namespace
