#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/win32/control_font.h"
#include "app/win32/control_layout.h"
#include "app/win32/display_scale.h"
#include "app/win32/error_pictures.h"
#include "app/win32/gdi_handles.h"
#include "app/win32/mm_tick_source.h"
#include "app/win32/task_queue.h"
#include "app/win32/window_controls.h"
#include "flow/controls.h"
#include "flow/main_scheme.h"

namespace app::win32 {

// The updater's main window with its controls, created hidden. Its thread runs every chain:
// the operator's actions, the serial link's notifications (through tasks()) and the
// writer's ticks (through ticks()) all arrive as messages of this window.
class UpdaterWindow {
 public:
  static constexpr const wchar_t* kClassName = L"QuorvandellUpdaterWindow";
  // Posted after a change of the port list's selection; wParam is the selected index.
  static constexpr UINT kEntryChosenMessage = WM_APP + 3;

  UpdaterWindow(HINSTANCE instance, const std::wstring& editionLabel);
  ~UpdaterWindow();
  UpdaterWindow(const UpdaterWindow&) = delete;
  UpdaterWindow& operator=(const UpdaterWindow&) = delete;

  HWND handle() const { return window_; }
  const ControlHandles& handles() const { return handles_; }
  WindowControls controls();
  WindowTaskQueue& tasks() { return *tasks_; }
  MmTickSource& ticks() { return *ticks_; }

  // The flow that the window's events go to; null for none.
  void connect(MainScheme* scheme) { scheme_ = scheme; }
  void show();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void command(int id, int code);
  void entryChosen(WPARAM index);
  void close();
  LRESULT controlColour(HDC dc, HWND control);
  void drawErrorImage(const DRAWITEMSTRUCT& item);
  // Sizes the frame for `dpi` with its top left corner at `left`, `top`.
  void placeFrame(UINT dpi, int left, int top);
  void setIcons(UINT dpi);
  // The window came to a monitor of another scaling: everything is laid out for it anew.
  void applyDpi(UINT dpi, const RECT& suggested);

  HINSTANCE instance_;
  std::wstring editionText_;
  ControlFonts fonts_{kDesignDpi};
  ErrorPictures errorPictures_;
  IconHandle bigIcon_;
  IconHandle smallIcon_;
  HWND window_ = nullptr;
  ControlHandles handles_;
  std::unique_ptr<WindowTaskQueue> tasks_;
  std::unique_ptr<MmTickSource> ticks_;
  MainScheme* scheme_ = nullptr;
  bool closing_ = false;

  HwndWindow mainWindow_;
  HwndControl writeButton_;
  HwndText statusEdit_;
  HwndPortList portList_;
  HwndProgress uploadProgress_;
  HwndControl editionLabel_;
  HwndText crcEdit_;
  HwndControl okButton_;
  HwndControl successLabel_;
  HwndControl errorLabel_;
  HwndControl errorImage_;
  HwndControl retryHintLabel_;
};

}  // namespace app::win32
