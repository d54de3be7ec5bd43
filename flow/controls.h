#pragma once

#include <string>

namespace app {

// What the main flow needs of the window's controls. A shell implements these with real
// widgets; every operation takes effect before it returns. Texts are code page 1251.
class Control {
 public:
  virtual ~Control() = default;
  virtual void setVisible(bool visible) = 0;
  virtual void setEnabled(bool enabled) = 0;
};

class TextControl : public Control {
 public:
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
};

class PortListControl : public Control {
 public:
  // Appends an entry; neither the selection nor the edit text changes.
  virtual void addEntry(const std::string& text) = 0;
};

class ProgressControl : public Control {
 public:
  virtual void setPosition(int position) = 0;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // A disabled window takes no mouse or keyboard input, its close box included.
  virtual void setEnabled(bool enabled) = 0;
  // Starts the closing sequence: the shell calls MainScheme::windowClosing, then closes.
  virtual void close() = 0;
};

// The controls the main flow drives, each owned by the shell.
struct WindowControls {
  WindowControl& mainWindow;
  Control& writeButton;
  TextControl& statusEdit;
  PortListControl& portList;
  ProgressControl& uploadProgress;
  Control& editionLabel;
  TextControl& crcEdit;
  Control& okButton;
  Control& successLabel;
  Control& errorLabel;
  Control& errorImage;
  Control& retryHintLabel;
};

}  // namespace app
