#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/line_window/new_verdicts.h"
#include "app/line_window/tile_pacing.h"
#include "app/win32/display_scale.h"
#include "app/win32/gdi_handles.h"
#include "app/win32/line_tile.h"
#include "app/win32/sound_setting.h"
#include "app/win32/verdict_beeps.h"
#include "line/station_thread.h"

namespace app::win32 {

// The production line for the operator: a tile per watched port in a grid that fills the
// window, the counts since the window opened, the edition, its image and the log, a warning
// across the top once the log cannot be written, a sound per verdict. It shows the station's
// machines and counts and holds no rules of its own: the station decides on its own thread, a
// timer shows its latest snapshot every tenth of a second, and the window sends it the
// operator's commands. It is designed in pixels of a 96 DPI screen and scales its frame, fonts
// and spaces to its monitor's DPI, anew when it moves to a monitor of another scaling.
class LineWindow {
 public:
  static constexpr const wchar_t* kClassName = L"QuorvandellLineWindow";
  static constexpr UINT kRefreshMilliseconds = 100;
  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // The outer sizes at 96 DPI: the frame it opens with, the smallest the operator can make it.
  static constexpr SIZE kDesignFrame{960, 640};
  static constexpr SIZE kDesignSmallest{480, 320};
  // The header's fonts, in pixels at 96 DPI.
  static constexpr int kCountsPixels = 28;
  static constexpr int kAboutPixels = 15;
  static constexpr int kWarningPixels = 18;

  struct Setup {
    HINSTANCE instance = nullptr;
    line::StationThread& station;
    line_window::VerdictSounds& sounds;
    SoundSetting soundSetting;
    std::string editionLabel;  // UTF-8
    std::string imageSha256;
    std::string logPath;  // UTF-8; empty: no log
    std::function<double()> now;
    // Asked before a close that would interrupt a transfer; true: interrupt and close.
    std::function<bool(HWND owner)> confirmStop;
  };

  explicit LineWindow(Setup setup);
  ~LineWindow();
  LineWindow(const LineWindow&) = delete;
  LineWindow& operator=(const LineWindow&) = delete;

  // Null once the window has closed.
  HWND handle() const { return window_; }
  void show();
  // What the timer does: the station's latest snapshot shown.
  void refresh();

  const std::vector<std::unique_ptr<LineTile>>& tiles() const { return tiles_; }
  HWND counts() const { return counts_; }
  HWND about() const { return about_; }
  HWND logWarning() const { return logWarning_; }
  HWND soundSwitch() const { return soundSwitch_; }
  // What to do, shown in the empty field until the first port appears.
  HWND emptyHint() const { return emptyHint_; }
  int columns() const { return columns_; }
  // The DPI the window is laid out for.
  UINT dpi() const { return dpi_; }
  // A close was asked for and confirmed: the window goes once the station has stopped.
  bool closing() const { return closing_; }

  // The operator's box: "interrupt and close" or "go on writing" (the default).
  static bool askOperator(HWND owner);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void layout();
  // A length of the design at the window's DPI.
  int px(int designPixels) const;
  // The header's fonts for `dpi`, given to the controls; the old ones go once let go.
  void setFonts(UINT dpi);
  void setIcons(UINT dpi);
  // The opening frame at the window's DPI, within the work area of its monitor.
  void placeFrame();
  // The window came to a monitor of another scaling: everything is laid out for it anew.
  void applyDpi(UINT dpi, const RECT& suggested);
  bool writing() const;
  void requestClose();
  void stop();
  void endSession();

  Setup s_;
  HWND window_ = nullptr;
  HWND logWarning_ = nullptr;
  HWND counts_ = nullptr;
  HWND about_ = nullptr;
  HWND soundSwitch_ = nullptr;
  HWND emptyHint_ = nullptr;
  GdiObject<HFONT> countsFont_;
  GdiObject<HFONT> aboutFont_;
  GdiObject<HFONT> warningFont_;
  GdiObject<HBRUSH> warningBrush_;
  IconHandle bigIcon_;
  IconHandle smallIcon_;
  std::vector<std::unique_ptr<LineTile>> tiles_;
  app::line_window::NewVerdicts newVerdicts_;
  app::line_window::ProgressFrames frames_;  // at which refresh a transfer's progress is shown
  std::string countsShown_;
  int columns_ = 0;
  UINT dpi_ = kDesignDpi;
  bool soundOn_ = true;
  bool closing_ = false;
  bool destroying_ = false;
  bool quietly_ = false;  // destroyed by its owner, not closed: the message loop goes on
};

}  // namespace app::win32
