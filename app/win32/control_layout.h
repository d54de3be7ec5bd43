#pragma once

#include <windows.h>

#include <string>

#include "app/win32/control_font.h"
#include "flow/window_description.h"

namespace app::win32 {

// The command identifier a control reports to the window with.
inline constexpr int kFirstCommandId = 101;
constexpr int commandId(window::ControlId id) {
  return kFirstCommandId + static_cast<int>(id);
}
// The control a command identifier stands for; null for none of the window's.
const window::ControlDescription* describedBy(int commandId);

inline constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The system colour index (COLOR_...) of a role.
int systemColour(window::Colour role);

struct ControlHandles {
  HWND writeButton = nullptr;
  HWND statusEdit = nullptr;
  HWND portList = nullptr;
  HWND uploadProgress = nullptr;
  HWND editionLabel = nullptr;
  HWND crcEdit = nullptr;
  HWND crcReceivedLabel = nullptr;
  HWND crcLabel = nullptr;
  HWND okButton = nullptr;
  HWND successLabel = nullptr;
  HWND errorLabel = nullptr;
  HWND errorImage = nullptr;
  HWND retryHintLabel = nullptr;
};

// Creates the controls of the window's description in its order, each with its text and
// initial state, laid out as layOutControls() does; one created later lies above one created
// earlier.
ControlHandles createControls(HWND window, ControlFonts& fonts, const std::wstring& editionLabel);

// Puts every control in its place and gives it its font, both scaled to the DPI of `fonts`:
// the design's places at 96 DPI, labels sized to their texts in the scaled fonts, the result
// labels docked below each other across the client area (which must have its size for that
// DPI already).
void layOutControls(HWND window, ControlHandles& c, ControlFonts& fonts,
                    const std::wstring& editionLabel);

}  // namespace app::win32
