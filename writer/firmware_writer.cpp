#include "writer/firmware_writer.h"

#include <algorithm>
#include <optional>

namespace writer {

using elements::Value;

namespace {
const std::string kClosingCommand = "PUSK";
}

FirmwareWriter::FirmwareWriter(std::span<const std::uint8_t> image, TickSource& clock)
    : image_(image),
      clock_(clock),
      blocks_(std::max<int>(1, static_cast<int>((image.size() + kBlockSize - 1) / kBlockSize))) {
  checksum_.onCrc.link([this](const Value& v) { onCrc(v); });
}

void FirmwareWriter::doStart(const Value&) {
  // One transfer per run: a second start would put a block on the line while a reply is
  // owed, and the device would take it as part of the image.
  if (phase_ != Phase::Idle) return;
  phase_ = Phase::Transferring;
  reply_.clear();
  sendBlock();
  // A first block that the line refused has ended the run already.
  if (phase_ == Phase::Transferring) startTimer();
}

void FirmwareWriter::doSent(const Value& count) {
  lastSent_ = count.toInteger();
}

void FirmwareWriter::doDrained(const Value& drained) {
  drained_ = drained.isTrue() ? 1 : 0;
}

void FirmwareWriter::doLineGone(const Value&) {
  // Nothing more can reach the device: waiting three ticks for the silence rule would only
  // leave the operator looking at a transfer that is already over.
  if (phase_ == Phase::Transferring) fail(Value::integer(kLineGone));
}

void FirmwareWriter::doReceive(const Value& chunk) {
  const std::string bytes = chunk.text();
  switch (phase_) {
    case Phase::Idle:
      // Nothing is owed before the first block: a line end or the tail of a long
      // identification is not an answer to anything.
      break;
    case Phase::Transferring:
      judgeReply(bytes);
      break;
    case Phase::Finished:
      // The device owes nothing after the final reply. The front end decides what a stray
      // byte after a success shows; the success itself stands.
      if (!bytes.empty()) onFailure(Value::string(bytesToHex(bytes)));
      break;
    case Phase::Failed:
      // The operator has been told that the update failed: a reply that comes now, however
      // right, must not carry the transfer on behind that message.
      bytesAfterFailure_ += bytes.size();
      break;
  }
  onReceived(Value::string(bytes));
  // Silence means no byte: an empty chunk (a notification whose bytes an earlier read took)
  // does not count as an answer.
  if (!bytes.empty()) tickCounter_ = 0;
}

void FirmwareWriter::judgeReply(const std::string& bytes) {
  if (bytes.empty()) return;
  reply_ += bytes;
  switch (checksum_.check(reply_, owed())) {
    case ReplyState::Incomplete:
      return;
    case ReplyState::Wrong:
      // Failed at the first wrong byte, for good.
      fail(Value::string(bytesToHex(reply_)));
      return;
    case ReplyState::Complete:
      replyComplete();
      return;
  }
}

void FirmwareWriter::replyComplete() {
  const std::string hex = bytesToHex(reply_);
  reply_.clear();
  if (owed() == ReplyKind::Final) {
    finish(hex);
    return;
  }
  ++blockCounter_;
  onProgress(Value::integer(blockCounter_));
  sendBlock();
}

void FirmwareWriter::finish(const std::string& finalReplyHex) {
  // The device boots only on the whole command. Handed to the driver is not enough: a close
  // that cannot drain would throw it away, so success waits until the port says it left.
  if (!transmit(kClosingCommand)) {
    fail(Value::integer(kClosingUnconfirmed));
    return;
  }
  drained_ = -1;
  onDrain(Value());
  if (drained_ != 1) {
    fail(Value::integer(kClosingUnconfirmed));
    return;
  }
  phase_ = Phase::Finished;
  onSuccess(Value::string(finalReplyHex));
  stopTimer();
}

void FirmwareWriter::fail(const Value& reason) {
  phase_ = Phase::Failed;
  stopTimer();
  onFailure(reason);
}

std::string FirmwareWriter::expectedReplyHex() const {
  if (phase_ == Phase::Idle || phase_ == Phase::Finished) return {};
  const std::optional<std::string> owedBytes = checksum_.expectedReply(owed());
  return owedBytes ? bytesToHex(*owedBytes) : std::string();
}

bool FirmwareWriter::finalMarkMissing() const {
  if (phase_ != Phase::Failed || owed() != ReplyKind::Final) return false;
  // The CRC is the block reply; the final reply is the CRC and "FZ", of which less came.
  const std::optional<std::string> crc = checksum_.expectedReply(ReplyKind::Block);
  return crc && reply_.size() >= crc->size() &&
         checksum_.check(reply_, ReplyKind::Final) == ReplyState::Incomplete;
}

bool FirmwareWriter::transmit(const std::string& bytes) {
  lastSent_ = -1;
  onTransmit(Value::string(bytes));
  // Only a report that every byte was written counts: no report means the port was closed
  // or the write could not start, a short count that the line would not take the bytes.
  return lastSent_ == static_cast<std::int32_t>(bytes.size());
}

void FirmwareWriter::doTick() {
  // Ticks come one at a time on the thread that runs every chain, never from inside one.
  if (!timerRunning_) return;
  // The first silence ends the run and stops the clock, so the count never passes it.
  if (++tickCounter_ == kSilenceTicks) fail(Value::integer(kSilenceTicks));
}

void FirmwareWriter::sendBlock() {
  // The whole block goes to the port in one write: the device sees the same bytes in the
  // same order, and the system can put them on the line back to back.
  std::string block(kBlockSize, '\0');
  for (char& b : block) b = static_cast<char>(image_.readByte());
  const bool sent = transmit(block);
  // The CRC follows every byte handed over, so the reply owed is known before it is judged.
  checksum_.blockSent(block);
  if (!sent) fail(Value::integer(kLineRefused));
}

void FirmwareWriter::startTimer() {
  if (timerRunning_) return;  // already running: the period is not restarted
  timerRunning_ = true;
  clock_.start();
}

void FirmwareWriter::stopTimer() {
  if (!timerRunning_) return;
  timerRunning_ = false;
  clock_.stop();
}

}  // namespace writer
