#include "flow/main_scheme.h"

// The operator's road, in the order it happens, and the group of links that makes each step:
//
//   1. Start: the window lists the ports that are free.                          linkStart
//   2. A port is chosen: the open port closes, the chosen one opens and the
//      probe asks the device who it is ("VERS").                                 linkPortChoice
//   3. Every chunk read goes to the probe until a device is identified, to the
//      writer from then on.                                                      linkReplies
//   4. Device identified: the port list locks, the write button comes on, and the
//      link hands bytes over as they come instead of waiting for quiet.          linkIdentification
//   5. The write button: what waits in the input goes, the writer starts, it
//      and then the whole window go off; blocks go out, the CRC holder follows
//      every byte, the progress bar every accepted block, ticks watch silence.   linkTransfer
//   6. The end, success or failure: the working controls hide, the window comes
//      back with «OK»; success shows its label, a failure the error panel (not
//      after a success).                                                         linkEnd
//   7. «OK» or the close box: the port closes and nothing more happens.          linkClosing
//
// Each element stays where its order or its memory is the behaviour: a fan fires its outputs
// in index order, ChosenPort and ErrorPanelAllowed remember a value, ReplyRouter switches on
// the probe's mode. Every link goes through the delivery switch, so nothing fired after the
// window began to close reaches any element.

namespace app {

using elements::Input;
using elements::Value;

namespace {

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
  linkStart();
  linkPortChoice();
  linkReplies();
  linkIdentification();
  linkTransfer();
  linkEnd();
  linkClosing();
}

// The port is closed before the elements go, so that no receive thread outlives them and no
// notification reaches an element that is already gone.
MainScheme::~MainScheme() {
  delivery_.switchOff();
  serialPort_.doClosePort(Value());
}

void MainScheme::link(elements::Output& from, Input to) {
  from.link(delivery_.gate([this, to = std::move(to)](const Value& v) {
    onChainThread_();
    to(v);
  }));
}

void MainScheme::linkStart() {
  link(windowCreated_, [this](const Value& v) { serialPort_.doEnumPorts(v); });
  link(serialPort_.onPortName, [this](const Value& v) { c_.portList.addEntry(v.text()); });
}

void MainScheme::linkPortChoice() {
  link(portListEntryChosen_, PortChosenFan.input());
  link(PortChosenFan.out(0), [this](const Value& v) { serialPort_.doClosePort(v); });
  link(PortChosenFan.out(1), ChosenPort.input());
  link(PortChosenFan.out(2), [this](const Value& v) { probe_.doPortChosen(v); });
  link(probe_.onOpenPort, [this](const Value& v) { serialPort_.doOpenPort(v); });
  // The port opens the name the operator chose, whatever value the probe passes on.
  serialPort_.PortName.link(delivery_.gate(ChosenPort.source()));
  link(serialPort_.onPortOpened, [this](const Value& v) { portOpened(v); });
  link(probe_.onSend, [this](const Value& v) { serialPort_.doSend(v); });
  link(probe_.onStatus, setText(c_.statusEdit));
  link(probe_.onNotFound, [this](const Value&) {
    // A failed open was reported as such when it happened.
    if (serialPort_.isOpen()) {
      report(&FlowObserver::deviceNotIdentified, {probedReply_, probedReplyCut_});
    }
  });
}

void MainScheme::portOpened(const Value& portNumber) {
  if (portNumber.isTrue()) {
    report(&FlowObserver::portOpened, {serialPort_.openName(), serialPort_.deviceNode()});
  } else {
    reportFailure(PortNotOpened{ChosenPort.value().text(), serialPort_.deviceNode(),
                                serialPort_.openError()});
  }
  probe_.doPortOpened(portNumber);
}

void MainScheme::linkReplies() {
  link(serialPort_.onBytesWaiting, [this](const Value& v) { serialPort_.doRead(v); });
  link(serialPort_.onRead, ReplyRouter.input());
  ReplyRouter.Target.link(
      delivery_.gate(elements::DataSource([this] { return Value::integer(probe_.Mode()); })));
  link(ReplyRouter.out(0), [this](const Value& v) {
    probedReply_ = v.text();
    probedReplyCut_ = serialPort_.replyCut();
    if (probedReplyCut_) {
      probe_.doReplyCut(v);
    } else {
      probe_.doReply(v);
    }
  });
  link(ReplyRouter.out(1), [this](const Value& v) { writer_.doReceive(v); });
  link(serialPort_.onLineGone, [this](const Value& v) {
    // During the transfer the writer ends it, and its failure says why. Before it, the
    // window keeps waiting for a device (the operator may plug it back), and only a front
    // end that cannot wait needs to know. After the end the verdict stands.
    if (!writer_.started()) {
      reportFailure(LineGone{-1});
    } else {
      writer_.doLineGone(v);
    }
  });
}

void MainScheme::linkIdentification() {
  link(probe_.onFound, [this](const Value& v) {
    const auto& words = probe_.words();
    report(&FlowObserver::deviceIdentified, {words[1], words[2]});
    DeviceFoundFan.doEvent(v);
  });
  link(DeviceFoundFan.out(0), PortListLock.input());
  link(PortListLock.onEventData, setEnabled(c_.portList));
  link(DeviceFoundFan.out(1), setEnabled(c_.writeButton));
  // The transfer's replies have known lengths: no more waiting for the line to go quiet.
  link(DeviceFoundFan.out(2), [this](const Value& v) { serialPort_.doReceiveAtOnce(v); });
}

void MainScheme::linkTransfer() {
  link(writeButtonClicked_, WriteClickFan.input());
  // Whatever waits in the input queue when the transfer starts answers no block.
  link(WriteClickFan.out(0), [this](const Value& v) { serialPort_.doDiscardInput(v); });
  link(WriteClickFan.out(1), [this](const Value& v) { writer_.doStart(v); });
  link(WriteClickFan.out(2), setEnabled(c_.writeButton));
  link(WriteClickFan.out(3), [this](const Value& v) { c_.mainWindow.setEnabled(v.isTrue()); });
  link(writer_.onTransmit, [this](const Value& v) { serialPort_.doSend(v); });
  // The writer claims success only when "PUSK" went out whole, and fails when a block did not.
  link(serialPort_.onSent, [this](const Value& v) { writer_.doSent(v); });
  link(writer_.onDrain, [this](const Value& v) { serialPort_.doDrain(v); });
  link(serialPort_.onDrained, [this](const Value& v) { writer_.doDrained(v); });
  // The holder of the running CRC is the window's hidden edit; the writer reads it back.
  link(writer_.onCrc, setText(c_.crcEdit));
  writer_.CrcText().link(
      delivery_.gate(elements::DataSource([this] { return Value::string(c_.crcEdit.text()); })));
  link(writer_.onProgress, [this](const Value& v) {
    report(&FlowObserver::blockAccepted, {v.toInteger(), writer_.blocks()});
    c_.uploadProgress.setPosition(v.toInteger());
  });
  link(tickTimerTick_, [this](const Value&) { writer_.doTick(); });
}

void MainScheme::linkEnd() {
  link(writer_.onSuccess, [this](const Value& v) {
    report(&FlowObserver::blockAccepted, {writer_.blocks(), writer_.blocks()});
    report(&FlowObserver::succeeded, {writer_.blocks(), v.text()});
    SuccessFan.doEvent(v);
  });
  link(writer_.onFailure, [this](const Value& v) { failed(v); });
  link(SuccessFan.out(0), FinishJoin.input());
  link(SuccessFan.out(1), SuccessMark.input());
  link(SuccessFan.out(2), SuccessShow.input());
  link(FailureFan.out(0), FinishJoin.input());
  link(FailureFan.out(1), ErrorShow.input());
  // Common to both ends: hide the working controls, then the window and «OK».
  link(FinishJoin.out(0), HideValue.input());
  link(FinishJoin.out(1), ShowValue.input());
  link(HideValue.onEventData, HideMainFan.input());
  link(HideMainFan.out(0), setVisible(c_.portList));
  link(HideMainFan.out(1), setVisible(c_.statusEdit));
  link(HideMainFan.out(2), setVisible(c_.uploadProgress));
  link(HideMainFan.out(3), setVisible(c_.writeButton));
  link(HideMainFan.out(4), setVisible(c_.editionLabel));
  link(ShowValue.onEventData, FinishShowFan.input());
  link(FinishShowFan.out(0), [this](const Value& v) { c_.mainWindow.setEnabled(v.isTrue()); });
  link(FinishShowFan.out(1), setVisible(c_.okButton));
  link(SuccessShow.onEventData, setVisible(c_.successLabel));
  // After a success the latch holds Integer 0: a later failure hides the error panel.
  link(SuccessMark.onEventData, ErrorPanelAllowed.input());
  ErrorShow.Data.link(delivery_.gate(ErrorPanelAllowed.source()));
  link(ErrorShow.onEventData, ErrorPanelFan.input());
  link(ErrorPanelFan.out(0), setVisible(c_.retryHintLabel));
  link(ErrorPanelFan.out(1), setVisible(c_.errorLabel));
  link(ErrorPanelFan.out(2), setVisible(c_.errorImage));
}

Failure MainScheme::transferFailure(const Value& reason) const {
  using writer::FirmwareWriter;
  const int block = writer_.currentBlock();
  if (!reason.isInteger()) return WrongReply{block, writer_.expectedReplyHex(), reason.text()};
  switch (reason.asInteger()) {
    case FirmwareWriter::kLineRefused:
      return WriteRefused{block};
    case FirmwareWriter::kLineGone:
      return LineGone{block};
    case FirmwareWriter::kClosingUnconfirmed:
      return ClosingUnconfirmed{block};
    default:
      return Silence{block, writer_.finalMarkMissing()};
  }
}

void MainScheme::failed(const Value& reason) {
  // A stray byte after a success is the window's business alone (it keeps the success
  // shown): no front end may turn an updated device into a failed one.
  if (!writer_.succeeded()) reportFailure(transferFailure(reason));
  FailureFan.doEvent(reason);
}

void MainScheme::linkClosing() {
  link(okButtonClicked_, [this](const Value&) { c_.mainWindow.close(); });
  link(windowClosing_, [this](const Value& v) { serialPort_.doClosePort(v); });
}

void MainScheme::start() {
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
  windowClosing_(Value());
  delivery_.switchOff();
}

void MainScheme::tick() {
  tickTimerTick_(Value());
}

}  // namespace app
