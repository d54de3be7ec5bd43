#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"

namespace cli {

// The window's controls without a window: they keep the state the flow gives them, so the
// command line drives the very same flow as the window does and reads its results here.
class HeadlessWindow {
 public:
  HeadlessWindow();

  app::WindowControls controls();

  // Hooks for the command line; each is called after the control changed.
  std::function<void()> writeEnabled;
  std::function<void()> closeRequested;

  int progress() const { return uploadProgress_.position; }
  std::string crcText() const { return crcEdit_.value; }
  std::string statusText() const { return statusEdit_.value; }
  bool successShown() const { return successLabel_.visible; }
  bool errorShown() const { return errorLabel_.visible; }

 private:
  struct Window : app::WindowControl {
    HeadlessWindow* owner;
    bool enabled = true;
    void setEnabled(bool e) override { enabled = e; }
    void close() override {
      if (owner->closeRequested) owner->closeRequested();
    }
  };
  struct Text : app::TextControl {
    bool visible = true;
    bool enabled = true;
    std::string value;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void setText(const std::string& t) override { value = t; }
    std::string text() const override { return value; }
  };
  struct Plain : app::Control {
    bool visible = true;
    bool enabled = true;
    std::function<void()> enabledHook;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override {
      enabled = e;
      if (e && enabledHook) enabledHook();
    }
  };
  struct PortList : app::PortListControl {
    bool visible = true;
    bool enabled = true;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void addEntry(const std::string&) override {}
  };
  struct Progress : app::ProgressControl {
    bool visible = true;
    bool enabled = true;
    int position = 0;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void setPosition(int p) override { position = p; }
  };

  Window mainWindow_;
  Plain writeButton_;
  Text statusEdit_;
  PortList portList_;
  Progress uploadProgress_;
  Plain editionLabel_;
  Text crcEdit_;
  Plain okButton_;
  Plain successLabel_;
  Plain errorLabel_;
  Plain errorImage_;
  Plain retryHintLabel_;
};

}  // namespace cli
