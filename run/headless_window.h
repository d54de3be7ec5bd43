#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flow/controls.h"
#include "flow/window_description.h"

namespace run {

// The window's controls without a window: they start as the window's description says and
// keep the state the flow gives them, so the command line drives the very same flow as the
// window does. Nothing reads them back but the flow itself (the CRC holder): the command line
// learns what happened from the flow's events.
class HeadlessWindow {
 public:
  HeadlessWindow();

  app::WindowControls controls();

  // The flow asks the window to close («OK»): the command line ends the port's run.
  std::function<void()> closeRequested;

 private:
  using Id = app::window::ControlId;

  struct Window : app::WindowControl {
    HeadlessWindow* owner;
    bool enabled = true;
    void setEnabled(bool e) override { enabled = e; }
    void close() override {
      if (owner->closeRequested) owner->closeRequested();
    }
  };
  struct Text : app::TextControl {
    explicit Text(Id id)
        : visible(app::window::control(id).visible),
          enabled(app::window::control(id).enabled),
          value(app::window::control(id).text) {}
    bool visible;
    bool enabled;
    std::string value;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void setText(const std::string& t) override { value = t; }
    std::string text() const override { return value; }
  };
  struct Plain : app::Control {
    explicit Plain(Id id)
        : visible(app::window::control(id).visible), enabled(app::window::control(id).enabled) {}
    bool visible;
    bool enabled;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
  };
  struct PortList : app::PortListControl {
    explicit PortList(Id id)
        : visible(app::window::control(id).visible), enabled(app::window::control(id).enabled) {}
    bool visible;
    bool enabled;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void addEntry(const std::string&) override {}
  };
  struct Progress : app::ProgressControl {
    explicit Progress(Id id)
        : visible(app::window::control(id).visible), enabled(app::window::control(id).enabled) {}
    bool visible;
    bool enabled;
    int position = 0;
    void setVisible(bool v) override { visible = v; }
    void setEnabled(bool e) override { enabled = e; }
    void setPosition(int p) override { position = p; }
  };

  Window mainWindow_;
  Plain writeButton_{Id::WriteButton};
  Text statusEdit_{Id::StatusEdit};
  PortList portList_{Id::PortList};
  Progress uploadProgress_{Id::UploadProgress};
  Plain editionLabel_{Id::EditionLabel};
  Text crcEdit_{Id::CrcEdit};
  Plain okButton_{Id::OkButton};
  Plain successLabel_{Id::SuccessLabel};
  Plain errorLabel_{Id::ErrorLabel};
  Plain errorImage_{Id::ErrorImage};
  Plain retryHintLabel_{Id::RetryHintLabel};
};

}  // namespace run
