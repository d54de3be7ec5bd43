#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "elements/event_delivery.h"
#include "elements/hub.h"
#include "flow/chain_thread_check.h"
#include "flow/controls.h"
#include "flow/flow_events.h"
#include "link/serial_port.h"
#include "probe/device_probe.h"
#include "writer/firmware_writer.h"

namespace app {

// The main window's flow: owns the serial port element, the device probe, the firmware
// writer and the small elements that join them to the window's controls. The only place
// the operator's road is written; the window shells and the command line only feed it events,
// and the command line learns what happened from the observer's events.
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

  // Any thread: a write that the line does not take gives up now, so that a stop asked for
  // by the operator or the system is not held up by a stalled line.
  void abortTransfers() { serialPort_.abortTransfers(); }

  // At most one observer; null for none. Set it before start().
  void setObserver(FlowObserver* observer) { observer_ = observer; }

 private:
  void link(elements::Output& from, elements::Input to);
  template <class Event>
  void report(void (FlowObserver::*what)(const Event&), const Event& event) const {
    if (observer_) (observer_->*what)(event);
  }
  void reportFailure(const Failure& failure) const { report(&FlowObserver::failed, failure); }

  void linkStart();
  void linkPortChoice();
  void linkReplies();
  void linkIdentification();
  void linkTransfer();
  void linkEnd();
  void linkClosing();

  void portOpened(const elements::Value& portNumber);
  void failed(const elements::Value& reason);
  Failure transferFailure(const elements::Value& reason) const;

  WindowControls c_;
  elements::EventDelivery delivery_;
  ChainThreadCheck onChainThread_;
  FlowObserver* observer_ = nullptr;
  std::string probedReply_;  // the chunk the probe judged last, for the observer
  bool probedReplyCut_ = false;

  // Non-visual elements, in creation order; destroyed in reverse. Hubs give their outputs
  // in index order, which is the order things happen in on the screen and on the line.
  probe::DeviceProbe probe_;
  writer::FirmwareWriter writer_;
  elements::THICommutator ReplyRouter{2};
  serial::SerialPort serialPort_;
  elements::THIHub WriteClickFan{4};
  elements::THIHub DeviceFoundFan{3};
  elements::THIDoData PortListLock{elements::Value::integer(0)};
  elements::THIEventFromData ChosenPort;
  elements::THIHub PortChosenFan{3};
  elements::THIHub FinishJoin{2};
  elements::THIDoData HideValue{elements::Value::integer(0)};
  elements::THIDoData ShowValue{elements::Value::integer(1)};
  elements::THIHub HideMainFan{5};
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
