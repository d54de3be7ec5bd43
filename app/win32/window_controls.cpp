/*
 * Carries the flow's control operations to Win32 windows, converting text from code page 1251 to
 * UTF-16 on the way in and back on the way out. Showing and enabling go through two shared
 * helpers.
 */
#include "app/win32/window_controls.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/cp1251_text.h"

namespace app::win32 {
namespace {

// Showing a control must not take the focus or activate anything.
void show(HWND control, bool visible) {
  ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}
void enable(HWND control, bool enabled) {
  EnableWindow(control, enabled ? TRUE : FALSE);
}

}  // namespace

void HwndControl::setVisible(bool visible) {
  show(control_, visible);
}
void HwndControl::setEnabled(bool enabled) {
  enable(control_, enabled);
}

void HwndText::setVisible(bool visible) {
  show(edit_, visible);
}
void HwndText::setEnabled(bool enabled) {
  enable(edit_, enabled);
}

void HwndText::setText(const std::string& text) {
  DWORD start = 0;
  DWORD end = 0;
  // Replacing the text loses the selection, so it is read first and put back cut to the new
  // length: a selection from 10 to 12 in a text now 4 long becomes a caret at 4.
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SetWindowTextW(edit_, fromCp1251(text).c_str());
  const auto length = static_cast<DWORD>(GetWindowTextLengthW(edit_));
  SendMessageW(edit_, EM_SETSEL, std::min(start, length), std::min(end, length));
}

std::string HwndText::text() const {
  const int length = GetWindowTextLengthW(edit_);
  // One unit more for the null that GetWindowTextW writes. The resize then drops it and any slack,
  // since the reported length may exceed what is copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(edit_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return toCp1251(text);
}

void HwndPortList::setVisible(bool visible) {
  show(combo_, visible);
}
void HwndPortList::setEnabled(bool enabled) {
  enable(combo_, enabled);
}

void HwndPortList::addEntry(const std::string& text) {
  SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fromCp1251(text).c_str()));
}

void HwndProgress::setVisible(bool visible) {
  show(bar_, visible);
}
void HwndProgress::setEnabled(bool enabled) {
  enable(bar_, enabled);
}
void HwndProgress::setPosition(int position) {
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void HwndWindow::setEnabled(bool enabled) {
  enable(window_, enabled);
}
void HwndWindow::close() {
  // Posted rather than sent, so the caller's current message is finished before the closing
  // sequence begins.
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace app::win32
