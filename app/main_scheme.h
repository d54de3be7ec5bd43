#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/controls.h"
#include "elements/event_delivery.h"
#include "elements/hub.h"
#include "link/serial_port.h"
#include "probe/device_probe.h"
#include "writer/firmware_writer.h"

namespace app {

// What a front end may watch besides its controls: the raw values behind them, for a
// reason to show or log. Called synchronously, before the controls react.
class FlowObserver {
 public:
  virtual ~FlowObserver() = default;
  // The probe judged an open report or a reply as no device: empty, the chunk, or word 1.
  virtual void notFound(const elements::Value& /*why*/) {}
  // Every chunk routed to the probe, before it is judged.
  virtual void replyReceived(const std::string& /*chunk*/) {}
  // Every chunk the writer judged.
  virtual void chunkReceived(const std::string& /*chunk*/) {}
  // The writer's failure: the rejected reply's hex text, Integer 3 after a silence, or
  // Integer 0 when the line did not take a write whole.
  virtual void transferFailed(const elements::Value& /*reason*/) {}
  // The writer's success, with the final reply's hex text.
  virtual void transferSucceeded(const std::string& /*hex*/) {}
  // The open port's line hung up: the device or its adapter went away. The flow itself does
  // not react; the writer's silence rule still ends a transfer.
  virtual void lineGone() {}
};

// The main window's flow: owns the serial port element, the device probe, the firmware
// writer and the small elements that join them to the window's controls. The only place
// the operator's road is written; the window shells and tests only feed it events.
class MainScheme {
 public:
  MainScheme(WindowControls controls, std::unique_ptr<serial::SerialBackend> serialBackend,
             std::span<const std::uint8_t> image, writer::TickSource& tickSource);
  ~MainScheme();
  MainScheme(const MainScheme&) = delete;
  MainScheme& operator=(const MainScheme&) = delete;

  // The start step: delivery goes on and the window's created event lists the ports.
  // The shell shows the window afterwards.
  void start();
  // Events of the window and its controls.
  void portEntryChosen(const std::string& entryText);
  void writeClicked();
  void okClicked();
  // The window's closing event: closes the port, then delivery goes off for good.
  void windowClosing();
  // A tick of the writer's 1000 ms clock.
  void tick();

  // At most one observer; null for none. Set it before start().
  void setObserver(FlowObserver* observer) { observer_ = observer; }

  const elements::EventDelivery& delivery() const { return delivery_; }
  const serial::SerialPort& serialPort() const { return serialPort_; }
  const probe::DeviceProbe& deviceProbe() const { return probe_; }

 private:
  void link(elements::Output& from, elements::Input to);
  void buildLinks();

  WindowControls c_;
  elements::EventDelivery delivery_;
  FlowObserver* observer_ = nullptr;

  // Non-visual elements, in creation order; destroyed in reverse.
  elements::THIHub SendJoin{1};
  probe::DeviceProbe probe_;
  writer::FirmwareWriter writer_;
  elements::THICommutator ReplyRouter{2};
  serial::SerialPort serialPort_;
  elements::THIHub WriteClickFan{4};
  elements::THIHub DeviceFoundFan{3};
  elements::THIDoData PortListLock{elements::Value::integer(0)};
  elements::THIHub PortCloseJoin{1};
  elements::THIHub WriteEnableJoin{1};
  elements::THIEventFromData ChosenPort;
  elements::THIHub PortChosenFan{3};
  elements::THIHub FinishJoin{2};
  elements::THIDoData HideValue{elements::Value::integer(0)};
  elements::THIDoData ShowValue{elements::Value::integer(1)};
  elements::THIHub HideMainFan{5};
  elements::THIHub WindowEnableJoin{1};
  elements::THIHub FinishShowFan{2};
  elements::THIHub SuccessFan{3};
  elements::THIDoData SuccessShow{elements::Value::integer(1)};
  elements::THIDoData ErrorShow;
  elements::THIHub FailureFan{2};
  elements::THIHub ErrorPanelFan{3};
  elements::THIEventFromData ErrorPanelAllowed;
  elements::THIDoData SuccessMark{elements::Value::integer(0)};

  // Inputs of the window's own events, linked like any other point.
  elements::Output windowCreated_;
  elements::Output windowClosing_;
  elements::Output writeButtonClicked_;
  elements::Output okButtonClicked_;
  elements::Output portListEntryChosen_;
  elements::Output tickTimerTick_;
};

}  // namespace app
