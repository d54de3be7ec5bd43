#include "app/cli/port_run.h"

#include "app/cli/unlisted_backend.h"
#include "elements/cp1251.h"
#include "firmware/firmware_image.h"
#include "link/port_name.h"
#include "writer/checksum.h"
#include "writer/firmware_writer.h"

namespace cli {

using elements::Value;

PortRun::PortRun(Settings settings, std::unique_ptr<serial::SerialBackend> backend,
                 writer::TickSource& tickSource, std::span<const std::uint8_t> image,
                 std::function<void(std::function<void()>)> post, std::function<double()> now)
    : settings_(std::move(settings)),
      backend_(backend.get()),
      scheme_(window_.controls(), std::make_unique<UnlistedBackend>(std::move(backend)), image,
              tickSource),
      post_(std::move(post)),
      now_(std::move(now)) {
  outcome_.port = settings_.port;
  scheme_.setObserver(this);
  window_.writeEnabled = [this] { deviceFound(); };
  window_.closeRequested = [this] { close(); };
}

PortRun::~PortRun() {
  close();
}

void PortRun::begin() {
  started_ = now_();
  // The start step lists nothing here (see UnlistedBackend): only the named port is touched.
  scheme_.start();
  scheme_.portEntryChosen(settings_.port);
  outcome_.node = backend_->deviceNode();
  if (!finished_ && !scheme_.serialPort().isOpen()) {
    std::string why = backend_->lastOpenError();
    if (serial::portNumber(settings_.port) == 0) {
      why = "\"" + settings_.port + "\" is not a port name (COM1 to COM255)";
    } else if (why.empty()) {
      why = "the port could not be opened";
    }
    outcome_.systemReason = why;
    finish(Outcome::Kind::NotOpened, Outcome::Reason::NotOpened);
  }
}

void PortRun::identifyTimedOut() {
  if (finished_ || identified_) return;
  outcome_.reply = lastReply_;
  finish(Outcome::Kind::NotIdentified, Outcome::Reason::NotIdentified);
}

void PortRun::abortTransfers() {
  interrupting_ = true;
  backend_->abortTransfers();
}

void PortRun::interrupt() {
  if (!finished_) finish(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted);
  close();
}

int PortRun::blocksAcknowledged() const {
  if (outcome_.kind == Outcome::Kind::Updated && finished_) return outcome_.blocksAcknowledged;
  return window_.progress();
}

void PortRun::notFound(const Value&) {
  // An open that failed is judged in begin(); a reply that names no device ends the run
  // with the reply as it came.
  if (!scheme_.serialPort().isOpen() || finished_) return;
  outcome_.reply = lastReply_;
  finish(Outcome::Kind::NotIdentified, Outcome::Reason::NotIdentified);
}

void PortRun::replyReceived(const std::string& chunk) {
  lastReply_ = chunk;
}

void PortRun::deviceFound() {
  if (identified_ || finished_) return;
  identified_ = true;
  const auto& words = scheme_.deviceProbe().words();
  outcome_.device = elements::cp1251::toUtf8(words[1]);
  outcome_.version = elements::cp1251::toUtf8(words[2]);
  if (settings_.identifyOnly) {
    finish(Outcome::Kind::Identified, Outcome::Reason::None);
    return;
  }
  // Pressed behind the identification's chain, as an operator's click would come.
  post_([this] {
    if (finished_) return;
    writing_ = true;
    scheme_.writeClicked();
  });
}

void PortRun::transferFailed(const Value& reason) {
  if (finished_) return;
  // A write given up for Ctrl+C is the operator's doing, not the line's.
  if (interrupting_) {
    finish(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted);
    return;
  }
  outcome_.block = window_.progress();
  if (reason.isInteger()) {
    finish(Outcome::Kind::TransferFailed, reason.asInteger() == writer::FirmwareWriter::kLineRefused
                                              ? Outcome::Reason::WriteFailed
                                              : Outcome::Reason::Silence);
    return;
  }
  // The holder keeps the CRC after the last byte sent: what the device should have said,
  // with "FZ" after the last block.
  outcome_.expectedHex = writing_ ? window_.crcText() : std::string();
  if (writing_ && outcome_.block + 1 == firmware::kImageBlocks) outcome_.expectedHex += "465A";
  outcome_.receivedHex = reason.text();
  finish(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply);
}

void PortRun::lineGone() {
  if (finished_) return;
  // The writer would only notice the silence three ticks later and call it that; the line
  // itself says what happened.
  outcome_.block = writing_ ? window_.progress() : -1;
  finish(Outcome::Kind::LineGone, Outcome::Reason::LineGone);
}

void PortRun::transferSucceeded(const std::string&) {
  if (finished_) return;
  outcome_.blocksAcknowledged = window_.progress() + 1;  // the final reply acknowledges the last
  finish(Outcome::Kind::Updated, Outcome::Reason::None);
}

void PortRun::finish(Outcome::Kind kind, Outcome::Reason reason) {
  finished_ = true;
  outcome_.kind = kind;
  outcome_.reason = reason;
  outcome_.seconds = now_() - started_;
  if (kind != Outcome::Kind::Updated) outcome_.blocksAcknowledged = window_.progress();
  // «OK» behind the current chain, so that the flow finishes what it is doing first.
  post_([this] { scheme_.okClicked(); });
}

void PortRun::close() {
  if (closed_) return;
  closed_ = true;
  scheme_.windowClosing();
}

}  // namespace cli
