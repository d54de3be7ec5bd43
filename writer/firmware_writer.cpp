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
  startTimer();
}

void FirmwareWriter::doSent(const Value& count) {
  lastSent_ = count.toInteger();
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
      // The device owes nothing after the final reply.
      if (!bytes.empty()) onFailure(Value::string(bytesToHex(bytes)));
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
    case ReplyState::Wrong: {
      // Failed at the first wrong byte; what follows is gathered as a fresh reply, so a
      // device that recovers is still heard.
      const std::string hex = bytesToHex(reply_);
      reply_.clear();
      onFailure(Value::string(hex));
      return;
    }
    case ReplyState::Complete:
      replyComplete();
      return;
  }
}

void FirmwareWriter::replyComplete() {
  const std::string hex = bytesToHex(reply_);
  reply_.clear();
  if (owed() == ReplyKind::Final) {
    phase_ = Phase::Finished;
    // The device boots only on the whole command; success is claimed only when it went out.
    if (transmit(kClosingCommand)) {
      onSuccess(Value::string(hex));
    } else {
      onFailure(Value::integer(kLineRefused));
    }
    stopTimer();
    return;
  }
  ++blockCounter_;
  onProgress(Value::integer(blockCounter_));
  sendBlock();
}

std::string FirmwareWriter::expectedReplyHex() const {
  if (phase_ != Phase::Transferring) return {};
  const std::optional<std::string> owedBytes = checksum_.expectedReply(owed());
  return owedBytes ? bytesToHex(*owedBytes) : std::string();
}

bool FirmwareWriter::transmit(const std::string& bytes) {
  lastSent_ = -1;
  onTransmit(Value::string(bytes));
  // No report at all means the port was closed: the line stays silent and the silence rule
  // speaks. A short count means the line would not take the bytes.
  return lastSent_ < 0 || lastSent_ == static_cast<std::int32_t>(bytes.size());
}

void FirmwareWriter::doTick() {
  // Ticks come one at a time on the thread that runs every chain, never from inside one.
  if (!timerRunning_) return;
  tickCounter_ = tickCounter_ >= kTickCounterMax ? 0 : tickCounter_ + 1;
  if (tickCounter_ == kSilenceTicks) onFailure(Value::integer(kSilenceTicks));
}

void FirmwareWriter::sendBlock() {
  // The whole block goes to the port in one write: the device sees the same bytes in the
  // same order, and the system can put them on the line back to back.
  std::string block(kBlockSize, '\0');
  for (char& b : block) b = static_cast<char>(image_.readByte());
  const bool sent = transmit(block);
  // The CRC follows every byte handed over, so the reply owed is known before it is judged.
  checksum_.blockSent(block);
  if (!sent) onFailure(Value::integer(kLineRefused));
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
