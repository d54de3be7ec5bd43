#pragma once

#include <windows.h>

#include <string>

namespace app::win32 {

// Command identifiers of the controls that report to the window.
enum ControlId : int {
  kWriteButtonId = 101,
  kStatusEditId,
  kPortListId,
  kUploadProgressId,
  kEditionLabelId,
  kCrcEditId,
  kCrcReceivedLabelId,
  kCrcLabelId,
  kOkButtonId,
  kSuccessLabelId,
  kErrorLabelId,
  kErrorImageId,
  kRetryHintLabelId,
};

// The window's outer frame, in screen pixels.
inline constexpr int kWindowLeft = 200;
inline constexpr int kWindowTop = 200;
inline constexpr int kWindowWidth = 503;
inline constexpr int kWindowHeight = 162;
inline constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The upload progress runs over the block replies: 0 to 507.
inline constexpr int kProgressMaximum = 507;

struct ControlFonts {
  HFONT normal;      // 8 pt
  HFONT result;      // 10 pt, the error texts
  HFONT resultBold;  // 10 pt bold, the success text
};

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

// Creates the controls in their fixed order, each in its place with its text, font and
// initial state; one created later lies above one created earlier.
ControlHandles createControls(HWND window, const ControlFonts& fonts,
                              const std::wstring& editionLabel);

}  // namespace app::win32
