#pragma once

#include <windows.h>

#include <string>

#include "flow/controls.h"

namespace app::win32 {

// The flow's controls over real Win32 controls. Every chain runs on the window thread, so
// each operation is a direct call that has taken effect when it returns.
class HwndControl : public Control {
 public:
  HwndControl() = default;
  explicit HwndControl(HWND control) : control_(control) {}
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  HWND handle() const { return control_; }

 protected:
  HWND control_ = nullptr;
};

// An edit: the text is replaced whole and the caret stays where it was.
class HwndText : public TextControl {
 public:
  HwndText() = default;
  explicit HwndText(HWND edit) : edit_(edit) {}
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  void setText(const std::string& text) override;
  std::string text() const override;

 private:
  HWND edit_ = nullptr;
};

// A drop-down combo box whose entries keep the order they were added in.
class HwndPortList : public PortListControl {
 public:
  HwndPortList() = default;
  explicit HwndPortList(HWND combo) : combo_(combo) {}
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  void addEntry(const std::string& text) override;

 private:
  HWND combo_ = nullptr;
};

class HwndProgress : public ProgressControl {
 public:
  HwndProgress() = default;
  explicit HwndProgress(HWND bar) : bar_(bar) {}
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  void setPosition(int position) override;

 private:
  HWND bar_ = nullptr;
};

// The top-level window: disabled, it takes no input at all; close() starts the closing
// sequence through the window's own queue.
class HwndWindow : public WindowControl {
 public:
  HwndWindow() = default;
  explicit HwndWindow(HWND window) : window_(window) {}
  void setEnabled(bool enabled) override;
  void close() override;

 private:
  HWND window_ = nullptr;
};

}  // namespace app::win32
