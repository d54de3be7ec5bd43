#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/main_scheme.h"
#include "elements/cp1251.h"
#include "fake_clock.h"
#include "fake_serial.h"

namespace testing_support {

// Controls that keep their state and log every operation as "Name.op=value", in order.
struct ControlLog {
  std::vector<std::string> ops;
};

template <class Interface>
class Fake : public Interface {
 public:
  Fake(ControlLog& log, std::string name, bool visibleAtStart, bool enabledAtStart)
      : log_(log), name_(std::move(name)), visible(visibleAtStart), enabled(enabledAtStart) {}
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
  FakeText(ControlLog& log, std::string name, bool visibleAtStart, std::string text,
           bool logText = true)
      : Fake(log, std::move(name), visibleAtStart, true),
        value(std::move(text)),
        logText_(logText) {}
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
  explicit FakePortList(ControlLog& log) : Fake(log, "PortList", true, true) {}
  void addEntry(const std::string& t) override {
    entries.push_back(t);
    log_.ops.push_back("PortList.add=" + t);
  }
  std::vector<std::string> entries;
};

class FakeProgress : public Fake<app::ProgressControl> {
 public:
  explicit FakeProgress(ControlLog& log) : Fake(log, "UploadProgress", true, true) {}
  void setPosition(int p) override { position = p; }
  int position = 0;
};

class FakeMainWindow : public app::WindowControl {
 public:
  explicit FakeMainWindow(ControlLog& log) : log_(log) {}
  void setEnabled(bool e) override {
    enabled = e;
    log_.ops.push_back(std::string("MainWindow.enabled=") + (e ? "1" : "0"));
  }
  void close() override {
    log_.ops.push_back("MainWindow.close");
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
  FakeControl writeButton{log, "WriteButton", true, false};
  FakeText statusEdit{log, "StatusEdit", true,
                      elements::cp1251::fromUtf8("Выберите порт с подключённым устройством.")};
  FakePortList portList{log};
  FakeProgress uploadProgress{log};
  FakeControl editionLabel{log, "EditionLabel", true, true};
  FakeText crcEdit{log, "CrcEdit", false, "FFFF", false};
  FakeControl okButton{log, "OkButton", false, true};
  FakeControl successLabel{log, "SuccessLabel", false, true};
  FakeControl errorLabel{log, "ErrorLabel", false, true};
  FakeControl errorImage{log, "ErrorImage", false, true};
  FakeControl retryHintLabel{log, "RetryHintLabel", false, true};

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
