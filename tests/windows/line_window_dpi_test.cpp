// The line window at the scaling of its monitor: its frame, fonts, spaces and the tiles' words
// scaled from the 96 DPI design, no word cut off in any tile's look, and laid out anew when it
// moves to a monitor of another scaling. scripts/test-windows runs these at 96, 144 and 192 DPI
// too, on a screen large enough for the whole frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/line_window/tile_view.h"
#include "app/win32/display_scale.h"
#include "app/win32/line_window.h"
#include "link/win32/wide_text.h"
#include "updater_fixture.h"

namespace {

using app::line_window::TileLook;
using app::line_window::TileView;
using app::win32::kDesignDpi;
using app::win32::LineTile;
using app::win32::LineWindow;
using app::win32::scaled;
using windows_tests::clientPlace;
using windows_tests::textOf;

constexpr const wchar_t* kTestKey = L"Software\\QuorvandellUpdaterTests\\lineDpi";

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Silent : app::line_window::VerdictSounds {
  void play(app::line_window::VerdictSound) override {}
};

// Ports that are nowhere (COM200 up): four tiles, two by two in the opening frame.
struct Line {
  explicit Line(int ports = 4) : station({portsFrom(200, ports), nullptr, 10.0, secondsNow}) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    window = std::make_unique<LineWindow>(LineWindow::Setup{
        GetModuleHandleW(nullptr), station, sounds, app::win32::SoundSetting(kTestKey),
        "Версия ПО для обновления:8.5 (с защитой симисторов)",
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "", secondsNow,
        [](HWND) { return true; }});
    window->refresh();
  }
  ~Line() {
    window.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  }
  static std::vector<std::string> portsFrom(int first, int count) {
    std::vector<std::string> ports;
    for (int i = 0; i < count; ++i) ports.push_back("COM" + std::to_string(first + i));
    return ports;
  }
  HWND handle() const { return window->handle(); }
  line::StationThread station;
  Silent sounds;
  std::unique_ptr<LineWindow> window;
};

// A tile of every look with the longest words each of its fields has on a line.
struct Shown {
  const char* name;
  std::string title;
  TileView view;
};

std::vector<Shown> everyLook() {
  const auto view = [](TileLook look, std::string headline, std::string activity,
                       std::string device, std::string detail, int percent = -1,
                       std::string timeLeft = {}) {
    TileView v;
    v.look = look;
    v.headline = std::move(headline);
    v.activity = std::move(activity);
    v.device = std::move(device);
    v.detail = std::move(detail);
    v.percent = percent;
    v.timeLeft = std::move(timeLeft);
    return v;
  };
  const std::string title = "COM200 · адаптер A50285BI";
  return {
      {"waiting", title,
       view(TileLook::Waiting, "ОЖИДАНИЕ", "Подключите устройство", "",
            "Предыдущее: ✓ ОБНОВЛЕНО (Устройство A1: 8.4 → 8.5)")},
      {"writing", title,
       view(TileLook::Working, "ЗАПИСЬ 100 %", "Запись: 507 из 508 блоков — не отключайте",
            "Устройство A1: 8.4", "", 99, "нет ответа 12 с")},
      {"restart", title,
       view(TileLook::Working, "ПЕРЕЗАПУСК",
            "Записано; ожидание перезапуска устройства — не отключайте", "Устройство A1: 8.4 → …",
            "")},
      {"updated", title,
       view(TileLook::Updated, "✓ ОБНОВЛЕНО", "Готово: отключите устройство",
            "Устройство A1: 8.4 → 8.5", "")},
      {"failed", title,
       view(TileLook::Failed, "✗ ОШИБКА", "Ошибка записи: отключите устройство",
            "Устройство A1: 8.4", "порт перестал принимать данные после блока 507")},
      {"not ours", title,
       view(TileLook::NotOurs, "? НЕ НАШЕ", "Не наше устройство: отключите его", "",
            "ответ: «QUORVANDELL B7 12.1 EXTENDED RE…»")},
      {"interrupted", title,
       view(TileLook::Interrupted, "■ ПРЕРВАНО", "Запись прервана: отключите устройство",
            "Устройство A1: 8.4", "прервано после 250 блоков; порт освобождён")},
      {"unusable", title,
       view(TileLook::Unusable, "⚠ ПОРТ НЕДОСТУПЕН", "Порт нельзя использовать", "",
            "порт занят другой программой: C:\\Линия\\port-holder.exe (pid 19900)")},
      {"halted", title,
       view(TileLook::Attention, "⚠ ПРОВЕРЬТЕ",
            "Запись остановлена: снимите устройство, затем нажмите на плитку", "",
            "устройство снова и снова называет старую версию")},
  };
}

HFONT fontOf(HWND control) {
  return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
}

// The height of a font in pixels (the em, as the window asks for it).
int fontPixels(HFONT handle) {
  LOGFONTW font{};
  if (GetObjectW(handle, sizeof font, &font) == 0) return 0;
  return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

int fontPixels(HWND control) {
  return fontPixels(fontOf(control));
}

SIZE sizeOf(const RECT& r) {
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE clientSize(HWND w) {
  RECT client{};
  GetClientRect(w, &client);
  return SIZE{client.right, client.bottom};
}

// `text` in `font`: one line, or wrapped at `width`.
SIZE textExtent(HFONT font, int width, const std::wstring& text, bool wraps) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  RECT box{0, 0, wraps ? width : 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

SIZE textExtent(HWND control, const std::wstring& text, bool wraps) {
  return textExtent(fontOf(control), clientSize(control).cx, text, wraps);
}

int ascentOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return metrics.tmAscent;
}

// `text` is shown whole in `room` in `font`: it fits, wrapped where the place wraps.
void expectWhole(HFONT font, SIZE room, const std::wstring& text, bool wraps, const char* what) {
  if (text.empty()) return;
  const SIZE need = textExtent(font, room.cx, text, wraps);
  EXPECT_LE(need.cx, room.cx) << what << " is cut off at the side: " << need.cx << " > " << room.cx;
  EXPECT_LE(need.cy, room.cy) << what << " is cut off below: " << need.cy << " > " << room.cy;
}

void expectWhole(HWND control, const std::wstring& text, bool wraps, const char* what) {
  expectWhole(fontOf(control), clientSize(control), text, wraps, what);
}

// Everything a tile says can be read whole, and its fields stay inside it.
void expectWholeTile(const LineTile& tile) {
  using Field = LineTile::Field;
  const TileView& v = tile.view();
  const struct {
    Field field;
    const char* what;
  } fields[] = {{Field::Title, "the title"},
                {Field::Activity, "the activity"},
                {Field::Device, "the device"},
                {Field::TimeLeft, "the time left"},
                {Field::Detail, "the detail"}};
  for (const auto& f : fields) {
    const LineTile::Place p = tile.fieldPlace(f.field);
    expectWhole(p.font, sizeOf(p.box), serial::win32::wideOf(tile.text(f.field)), p.wraps, f.what);
  }
  // The headline's symbol is drawn as a square of the font's ascent, a third of it apart from
  // the words.
  const LineTile::Place headline = tile.fieldPlace(Field::Headline);
  std::wstring words = serial::win32::wideOf(v.headline);
  const std::string symbol = app::line_window::symbolText(app::line_window::tileSymbol(v.look));
  int symbolWidth = 0;
  if (!symbol.empty()) {
    words = words.substr(serial::win32::wideOf(symbol).size() + 1);
    const int size = std::min<int>(ascentOf(headline.font), sizeOf(headline.box).cy);
    symbolWidth = size + size / 3;
  }
  const SIZE need = textExtent(headline.font, 0, words, false);
  EXPECT_LE(symbolWidth + need.cx, sizeOf(headline.box).cx) << "the headline is cut off";
  EXPECT_LE(need.cy, sizeOf(headline.box).cy) << "the headline is cut off below";
  const SIZE inside = clientSize(tile.handle());
  for (int i = 0; i < LineTile::kFields; ++i) {
    const RECT at = tile.fieldPlace(static_cast<Field>(i)).box;
    EXPECT_GE(at.left, 0);
    EXPECT_GE(at.top, 0);
    EXPECT_LE(at.right, inside.cx);
    EXPECT_LE(at.bottom, inside.cy);
  }
}

void expectHeaderWhole(const LineWindow& w, UINT dpi) {
  expectWhole(w.counts(), textOf(w.counts()), false, "the counts");
  expectWhole(w.about(), textOf(w.about()), false, "the edition, image and log");
  // The switch's words beside its box, which the system draws about a font's height wide.
  const SIZE switchWords = textExtent(w.soundSwitch(), textOf(w.soundSwitch()), false);
  EXPECT_LE(switchWords.cx + scaled(24, dpi), clientSize(w.soundSwitch()).cx);
  EXPECT_LE(switchWords.cy, clientSize(w.soundSwitch()).cy);
}

// What must be whole at a size: the header's words only where the window is as wide as it
// opens (a narrower one cuts the edition's line short on purpose), the tiles' where it is not
// smaller than the design (on a screen too small for the frame, say).
struct Whole {
  bool header;
  bool tiles;
};

// The header in the fonts of the design scaled to `dpi`, the tiles below it and in the window,
// and what must be whole whole, the tiles in every look.
void expectLaidOutFor(Line& line, UINT dpi, Whole whole) {
  LineWindow& w = *line.window;
  EXPECT_EQ(w.dpi(), dpi);
  EXPECT_EQ(fontPixels(w.counts()), scaled(LineWindow::kCountsPixels, dpi));
  EXPECT_EQ(fontPixels(w.about()), scaled(LineWindow::kAboutPixels, dpi));
  EXPECT_EQ(fontPixels(w.soundSwitch()), scaled(LineWindow::kWarningPixels, dpi));
  if (whole.header) expectHeaderWhole(w, dpi);
  const RECT about = clientPlace(w.about());
  const SIZE client = clientSize(w.handle());
  for (const auto& tile : w.tiles()) {
    const RECT box = clientPlace(tile->handle());
    EXPECT_GE(box.top, about.bottom);
    EXPECT_LE(box.right, client.cx);
    EXPECT_LE(box.bottom, client.cy);
  }
  if (!whole.tiles) return;
  // Shown the way the station would show them; the next step would show the station's again.
  for (const Shown& s : everyLook()) {
    SCOPED_TRACE(s.name);
    for (const auto& tile : w.tiles()) {
      tile->show(s.title, s.view);
      expectWholeTile(*tile);
    }
  }
}

// What grows with the scaling, measured once at one DPI.
struct Sizes {
  SIZE client;
  int counts, about, sound;
  std::vector<RECT> tiles;
  std::vector<int> titles, bodies, headlines;
};

Sizes measure(const LineWindow& w) {
  Sizes s{clientSize(w.handle()),
          fontPixels(w.counts()),
          fontPixels(w.about()),
          fontPixels(w.soundSwitch()),
          {},
          {},
          {},
          {}};
  for (const auto& tile : w.tiles()) {
    s.tiles.push_back(clientPlace(tile->handle()));
    s.titles.push_back(fontPixels(tile->fieldPlace(LineTile::Field::Title).font));
    s.bodies.push_back(fontPixels(tile->fieldPlace(LineTile::Field::Activity).font));
    s.headlines.push_back(fontPixels(tile->fieldPlace(LineTile::Field::Headline).font));
  }
  return s;
}

// At `dpi` the lengths are those at 96 DPI scaled, give or take the pixels lost in dividing the
// field into tiles and the tiles into lines.
void expectScaledFrom(const Sizes& design, const Sizes& now, UINT dpi) {
  const auto expectNear = [dpi](int at96, int got, const char* what) {
    const int want = scaled(at96, dpi);
    EXPECT_NEAR(got, want, 2 + want / 50) << what << " (" << at96 << " at 96 DPI)";
  };
  expectNear(design.counts, now.counts, "the counts' font");
  expectNear(design.about, now.about, "the edition's font");
  expectNear(design.sound, now.sound, "the sound switch's font");
  ASSERT_EQ(design.tiles.size(), now.tiles.size());
  for (std::size_t i = 0; i < design.tiles.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "tile " << i);
    expectNear(design.tiles[i].left, now.tiles[i].left, "left");
    expectNear(design.tiles[i].top, now.tiles[i].top, "top");
    expectNear(sizeOf(design.tiles[i]).cx, sizeOf(now.tiles[i]).cx, "width");
    expectNear(sizeOf(design.tiles[i]).cy, sizeOf(now.tiles[i]).cy, "height");
    expectNear(design.titles[i], now.titles[i], "the title's font");
    expectNear(design.bodies[i], now.bodies[i], "the body's font");
    expectNear(design.headlines[i], now.headlines[i], "the headline's font");
  }
}

// The frame at `dpi` from the one at 96: the client area scaled, the frame as the system draws
// it at that DPI.
SIZE framed(SIZE designOuter, UINT dpi) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, LineWindow::kStyle, FALSE, 0, kDesignDpi);
  RECT box{0, 0, scaled(designOuter.cx - (frame.right - frame.left), dpi),
           scaled(designOuter.cy - (frame.bottom - frame.top), dpi)};
  AdjustWindowRectExForDpi(&box, LineWindow::kStyle, FALSE, 0, dpi);
  return sizeOf(box);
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

// At the DPI the system gives it (UPDATER_TEST_DPI names the one the script set): the frame of
// the design, scaled, unless the screen's work area is smaller; the smallest size the operator
// can give it scaled too. The line window's road runs it on a screen that takes the whole frame
// at every DPI it tries.
TEST(LineWindowDpi, OpensLaidOutForTheDpiOfItsMonitor) {
  Line line;
  HWND w = line.handle();
  const UINT dpi = GetDpiForWindow(w);
  if (const char* given = std::getenv("UPDATER_TEST_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(given)));
  }
  RECT frame{};
  GetWindowRect(w, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor));
  const SIZE work = sizeOf(monitor.rcWork);
  const SIZE want = framed(LineWindow::kDesignFrame, dpi);
  EXPECT_EQ(sizeOf(frame).cx, std::min(want.cx, work.cx));
  EXPECT_EQ(sizeOf(frame).cy, std::min(want.cy, work.cy));
  RECT inWork{};
  EXPECT_TRUE(IntersectRect(&inWork, &frame, &monitor.rcWork) && EqualRect(&inWork, &frame))
      << "the frame leaves the work area";
  EXPECT_EQ(iconWidth(w, ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, dpi));
  EXPECT_EQ(iconWidth(w, ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, dpi));

  MINMAXINFO limits{};
  SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const SIZE smallest = framed(LineWindow::kDesignSmallest, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, smallest.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, smallest.cy);
  const bool asDesigned = sizeOf(frame).cx == want.cx && sizeOf(frame).cy == want.cy;
  expectLaidOutFor(line, dpi, Whole{asDesigned, asDesigned});
}

// Moved to monitors of other scalings (the system's message is sent here as it would come),
// and back: at each DPI the frame is where and as large as the system suggests, everything in
// it scaled from its size at 96 DPI and whole; back at the first DPI, everything is as it was.
// One port, in a window the operator made small, so that at twice the scaling it still fits
// the test's screen (a frame is never made larger than the screen).
TEST(LineWindowDpi, FollowsItsMonitorsScalingAndComesBackAsItWas) {
  Line line(1);
  HWND w = line.handle();
  const UINT start = line.window->dpi();
  const SIZE operatorSize{scaled(500, start), scaled(380, start)};
  SetWindowPos(w, nullptr, 0, 0, operatorSize.cx, operatorSize.cy,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  const SIZE operatorClient = clientSize(w);
  const Sizes before = measure(*line.window);
  Sizes design{};
  for (const UINT dpi : {96u, 120u, 144u, 168u, 192u, start}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    // Where the system would put it, with the client area scaled. The system goes on drawing
    // the frame at the window's real DPI here, so the frame around it is that one.
    RECT suggested{0, 0, MulDiv(operatorClient.cx, dpi, start),
                   MulDiv(operatorClient.cy, dpi, start)};
    AdjustWindowRectExForDpi(&suggested, LineWindow::kStyle, FALSE, 0, start);
    OffsetRect(&suggested, 20 - suggested.left, 10 - suggested.top);
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(w, &frame);
    EXPECT_TRUE(EqualRect(&frame, &suggested));
    const Sizes now = measure(*line.window);
    if (dpi == kDesignDpi) {
      design = now;
    } else {
      expectScaledFrom(design, now, dpi);
    }
    expectLaidOutFor(line, dpi, Whole{false, true});
  }
  const Sizes after = measure(*line.window);
  EXPECT_EQ(after.client.cx, before.client.cx);
  EXPECT_EQ(after.client.cy, before.client.cy);
  for (std::size_t i = 0; i < before.tiles.size(); ++i) {
    EXPECT_TRUE(EqualRect(&after.tiles[i], &before.tiles[i])) << "tile " << i;
    EXPECT_EQ(after.bodies[i], before.bodies[i]) << "tile " << i;
    EXPECT_EQ(after.headlines[i], before.headlines[i]) << "tile " << i;
  }
}

}  // namespace
