/*
 * Wires window events, serial port, probe, writer and controls into one event flow, then feeds it
 * from the shell's calls. Choosing a port closes the previous one and starts the probe; a found
 * device locks the port list and passes its value to the write button; a click starts the
 * transfer, whose end swaps the working controls for the OK button and a result. Links pass
 * through the gate of delivery_, which start() switches on and windowClosing() switches off. The
 * observer hears raw values ahead of the controls.
 */
#include "app/main_scheme.h"

namespace app {

using elements::Input;
using elements::Value;

namespace {

// The capture refers to the control itself, not to the parameter, so the returned input stays
// usable after this call, for as long as the control lives.
Input setVisible(Control& c) {
  return [&c](const Value& v) { c.setVisible(v.isTrue()); };
}
Input setEnabled(Control& c) {
  return [&c](const Value& v) { c.setEnabled(v.isTrue()); };
}
Input setText(TextControl& c) {
  return [&c](const Value& v) { c.setText(v.text()); };
}

}  // namespace

MainScheme::MainScheme(WindowControls controls,
                       std::unique_ptr<serial::SerialBackend> serialBackend,
                       std::span<const std::uint8_t> image, writer::TickSource& tickSource)
    : c_(controls), writer_(image, tickSource), serialPort_(std::move(serialBackend)) {
  buildLinks();
}

// The port is closed before the elements go, so that no receive thread outlives them and no
// notification reaches an element that is already gone.
MainScheme::~MainScheme() {
  delivery_.switchOff();
  // A direct call on the element, not an event through a gated link, so it does not depend on the
  // delivery just switched off.
  serialPort_.doClosePort(Value());
}

void MainScheme::link(elements::Output& from, Input to) {
  from.link(delivery_.gate(std::move(to)));
}

void MainScheme::buildLinks() {
  using elements::DataSource;
  link(windowCreated_, [this](const Value& v) { serialPort_.doEnumPorts(v); });
  link(windowClosing_, PortCloseJoin.input());
  link(writeButtonClicked_, WriteClickFan.input());
  link(portListEntryChosen_, PortChosenFan.input());
  link(SendJoin.out(0), [this](const Value& v) { serialPort_.doSend(v); });
  // Probe and writer share SendJoin, so both reach the port through the same doSend.
  link(probe_.onSend, SendJoin.input());
  link(probe_.onStatus, setText(c_.statusEdit));
  link(probe_.onOpenPort, [this](const Value& v) { serialPort_.doOpenPort(v); });
  link(probe_.onFound, DeviceFoundFan.input());
  link(writer_.onProgress,
       [this](const Value& v) { c_.uploadProgress.setPosition(v.toInteger()); });
  link(writer_.onTransmit, SendJoin.input());
  link(writer_.onSuccess, [this](const Value& v) {
    if (observer_) observer_->transferSucceeded(v.text());
    SuccessFan.doEvent(v);
  });
  link(writer_.onFailure, [this](const Value& v) {
    if (observer_) observer_->transferFailed(v);
    FailureFan.doEvent(v);
  });
  // Not part of the window's flow; only an observer listens here.
  link(writer_.onReceived, [this](const Value& v) {
    if (observer_) observer_->chunkReceived(v.text());
  });
  link(probe_.onNotFound, [this](const Value& v) {
    if (observer_) observer_->notFound(v);
  });
  link(serialPort_.onLineGone, [this](const Value&) {
    if (observer_) observer_->lineGone();
  });
  link(writer_.onCrc, setText(c_.crcEdit));
  // The CRC field itself holds the state: onCrc writes its text there, and the writer reads it
  // back through this source when it needs it, so no second copy has to be kept in step.
  writer_.CrcText().link(
      delivery_.gate(DataSource([this] { return Value::string(c_.crcEdit.text()); })));
  // The probe's mode is asked for as the router needs it: 0 sends a chunk to the probe, 1 to the
  // writer. A new mode value would need an output of its own.
  ReplyRouter.Target.link(
      delivery_.gate(DataSource([this] { return Value::integer(probe_.Mode()); })));
  link(ReplyRouter.out(0), [this](const Value& v) {
    if (observer_) observer_->replyReceived(v.text());
    probe_.doReply(v);
  });
  link(ReplyRouter.out(1), [this](const Value& v) { writer_.doReceive(v); });
  link(serialPort_.onRead, ReplyRouter.input());
  serialPort_.PortName.link(delivery_.gate(ChosenPort.source()));
  link(serialPort_.onBytesWaiting, [this](const Value& v) { serialPort_.doRead(v); });
  link(serialPort_.onPortName, [this](const Value& v) { c_.portList.addEntry(v.text()); });
  link(serialPort_.onPortOpened, [this](const Value& v) { probe_.doPortOpened(v); });
  // The writer claims success only when "PUSK" went out whole, and fails when a block did not.
  link(serialPort_.onSent, [this](const Value& v) { writer_.doSent(v); });
  // Whatever waits in the input queue when the transfer starts answers no block.
  link(WriteClickFan.out(0), [this](const Value& v) { serialPort_.doDiscardInput(v); });
  link(WriteClickFan.out(1), [this](const Value& v) { writer_.doStart(v); });
  // writeClicked() sends Integer 0, which is not true: passed on here it disables the write
  // button, and through out(3) the whole window, so no second click can come during the transfer.
  link(WriteClickFan.out(2), WriteEnableJoin.input());
  link(WriteClickFan.out(3), WindowEnableJoin.input());
  // PortListLock replaces the probe's value with its own 0, so finding a device disables the list,
  // while out(1) hands the probe's value itself to the write button.
  link(DeviceFoundFan.out(0), PortListLock.input());
  link(DeviceFoundFan.out(1), WriteEnableJoin.input());
  // The identification is in; the transfer's replies have known lengths, so the link stops
  // waiting for quiet and hands bytes over as they come.
  link(DeviceFoundFan.out(2), [this](const Value& v) { serialPort_.doReceiveAtOnce(v); });
  link(PortListLock.onEventData, setEnabled(c_.portList));
  link(PortCloseJoin.out(0), [this](const Value& v) { serialPort_.doClosePort(v); });
  link(WriteEnableJoin.out(0), setEnabled(c_.writeButton));
  // The order counts: the old port closes first, then the new name is stored, and only then does
  // the probe hear of the choice, because its onOpenPort makes the port read that name from
  // ChosenPort.
  link(PortChosenFan.out(0), PortCloseJoin.input());
  link(PortChosenFan.out(1), ChosenPort.input());
  link(PortChosenFan.out(2), [this](const Value& v) { probe_.doPortChosen(v); });
  // Success and failure both end here. HideValue turns whatever arrived into 0 for the five
  // working controls; ShowValue then turns it into 1, which enables the window again and shows the
  // OK button.
  link(FinishJoin.out(0), HideValue.input());
  link(FinishJoin.out(1), ShowValue.input());
  link(HideValue.onEventData, HideMainFan.input());
  link(ShowValue.onEventData, FinishShowFan.input());
  link(HideMainFan.out(0), setVisible(c_.portList));
  link(HideMainFan.out(1), setVisible(c_.statusEdit));
  link(HideMainFan.out(2), setVisible(c_.uploadProgress));
  link(HideMainFan.out(3), setVisible(c_.writeButton));
  link(HideMainFan.out(4), setVisible(c_.editionLabel));
  link(WindowEnableJoin.out(0), [this](const Value& v) { c_.mainWindow.setEnabled(v.isTrue()); });
  link(FinishShowFan.out(0), WindowEnableJoin.input());
  link(FinishShowFan.out(1), setVisible(c_.okButton));
  link(okButtonClicked_, [this](const Value&) { c_.mainWindow.close(); });
  link(SuccessFan.out(0), FinishJoin.input());
  link(SuccessFan.out(1), SuccessMark.input());
  link(SuccessFan.out(2), SuccessShow.input());
  link(SuccessShow.onEventData, setVisible(c_.successLabel));
  link(ErrorShow.onEventData, ErrorPanelFan.input());
  // The error controls' visibility comes from the value stored in ErrorPanelAllowed, not from the
  // failure's reason. A success stores 0 there through SuccessMark, so a failure reported after it
  // leaves them hidden.
  ErrorShow.Data.link(delivery_.gate(ErrorPanelAllowed.source()));
  link(FailureFan.out(0), FinishJoin.input());
  link(FailureFan.out(1), ErrorShow.input());
  link(ErrorPanelFan.out(0), setVisible(c_.retryHintLabel));
  link(ErrorPanelFan.out(1), setVisible(c_.errorLabel));
  link(ErrorPanelFan.out(2), setVisible(c_.errorImage));
  link(SuccessMark.onEventData, ErrorPanelAllowed.input());
  link(tickTimerTick_, [this](const Value&) { writer_.doTick(); });
}

void MainScheme::start() {
  // Delivery goes on first, since the created event travels through a gated link itself.
  delivery_.switchOn();
  windowCreated_(Value());
}

void MainScheme::portEntryChosen(const std::string& entryText) {
  portListEntryChosen_(Value::string(entryText));
}

void MainScheme::writeClicked() {
  writeButtonClicked_(Value::integer(0));
}

void MainScheme::okClicked() {
  okButtonClicked_(Value());
}

void MainScheme::windowClosing() {
  // The event goes before the switch: its way to doClosePort is gated too, and the port would stay
  // open the other way round.
  windowClosing_(Value());
  delivery_.switchOff();
}

void MainScheme::tick() {
  tickTimerTick_(Value());
}

}  // namespace app
