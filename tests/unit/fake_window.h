#pragma once

#include <memory>
#include <string>
#include <vector>

#include "elements/cp1251.h"
#include "fake_clock.h"
#include "fake_serial.h"
#include "flow/controls.h"
#include "flow/main_scheme.h"
#include "flow/window_description.h"

namespace testing_support {

// Controls that keep their state and log every operation as "Name.op=value", in order.
struct ControlLog {
  std::vector<std::string> ops;
};

using ControlId = app::window::ControlId;

// Starts with the name and first state that the window's description gives the control.
template <class Interface>
class Fake : public Interface {
 public:
  Fake(ControlLog& log, ControlId id)
      : log_(log),
        name_(app::window::control(id).name),
        visible(app::window::control(id).visible),
        enabled(app::window::control(id).enabled) {}
  void setVisible(bool v) override {
    visible = v;
    log_.ops.push_back(name_ + ".visible=" + (v ? "1" : "0"));
  }
  void setEnabled(bool e) override {
    enabled = e;
    log_.ops.push_back(name_ + ".enabled=" + (e ? "1" : "0"));
  }

 protected:
  ControlLog& log_;
  std::string name_;

 public:
  bool visible;
  bool enabled;
};

using FakeControl = Fake<app::Control>;

class FakeText : public Fake<app::TextControl> {
 public:
  FakeText(ControlLog& log, ControlId id, bool logText = true)
      : Fake(log, id), value(app::window::control(id).text), logText_(logText) {}
  void setText(const std::string& t) override {
    value = t;
    if (logText_) log_.ops.push_back(name_ + ".text=" + elements::cp1251::toUtf8(t));
  }
  std::string text() const override { return value; }
  std::string value;

 private:
  bool logText_;
};

class FakePortList : public Fake<app::PortListControl> {
 public:
  explicit FakePortList(ControlLog& log) : Fake(log, ControlId::PortList) {}
  void addEntry(const std::string& t) override {
    entries.push_back(t);
    log_.ops.push_back(name_ + ".add=" + t);
  }
  std::vector<std::string> entries;
};

class FakeProgress : public Fake<app::ProgressControl> {
 public:
  explicit FakeProgress(ControlLog& log) : Fake(log, ControlId::UploadProgress) {}
  void setPosition(int p) override { position = p; }
  int position = 0;
};

class FakeMainWindow : public app::WindowControl {
 public:
  explicit FakeMainWindow(ControlLog& log) : log_(log) {}
  void setEnabled(bool e) override {
    enabled = e;
    log_.ops.push_back(std::string(app::window::kFrame.name) + ".enabled=" + (e ? "1" : "0"));
  }
  void close() override {
    log_.ops.push_back(std::string(app::window::kFrame.name) + ".close");
    closeRequested = true;
  }
  bool enabled = true;
  bool closeRequested = false;

 private:
  ControlLog& log_;
};

// A whole window of fake controls in their initial states, with a scheme around them
// over a scripted line. The CRC holder's writes are not logged: there is one per byte.
struct FakeWindow {
  ControlLog log;
  FakeMainWindow mainWindow{log};
  FakeControl writeButton{log, ControlId::WriteButton};
  FakeText statusEdit{log, ControlId::StatusEdit};
  FakePortList portList{log};
  FakeProgress uploadProgress{log};
  FakeControl editionLabel{log, ControlId::EditionLabel};
  FakeText crcEdit{log, ControlId::CrcEdit, false};
  FakeControl okButton{log, ControlId::OkButton};
  FakeControl successLabel{log, ControlId::SuccessLabel};
  FakeControl errorLabel{log, ControlId::ErrorLabel};
  FakeControl errorImage{log, ControlId::ErrorImage};
  FakeControl retryHintLabel{log, ControlId::RetryHintLabel};

  FakeLine line;
  FakeClock clock;
  std::unique_ptr<app::MainScheme> scheme;

  // Over the scripted line and the fake clock.
  explicit FakeWindow(std::span<const std::uint8_t> image)
      : FakeWindow(image, std::make_unique<FakeBackend>(line), clock) {}
  // Over any serial backend and clock, for tests of the real links.
  FakeWindow(std::span<const std::uint8_t> image, std::unique_ptr<serial::SerialBackend> backend,
             writer::TickSource& tickSource) {
    scheme = std::make_unique<app::MainScheme>(
        app::WindowControls{mainWindow, writeButton, statusEdit, portList, uploadProgress,
                            editionLabel, crcEdit, okButton, successLabel, errorLabel, errorImage,
                            retryHintLabel},
        std::move(backend), image, tickSource);
  }
  // What the shell does when the window closes: the closing event, then the window goes.
  void closeWindow() { scheme->windowClosing(); }
  std::string status() const { return elements::cp1251::toUtf8(statusEdit.value); }
};

}  // namespace testing_support
