#include "writer/firmware_writer.h"

#include <string>

namespace writer {

using elements::Value;

FirmwareWriter::FirmwareWriter(std::span<const std::uint8_t> image, TickSource& clock)
    : image_(image), clock_(clock) {
  checksum_.onCrc.link([this](const Value& v) { onCrc(v); });
}

void FirmwareWriter::doStart(const Value&) {
  sendBlock();
  startTimer();
}

void FirmwareWriter::doReceive(const Value& chunk) {
  const std::string bytes = chunk.text();
  const Judgement j = checksum_.judge(bytes);
  switch (j.verdict) {
    case Verdict::Final:
      onTransmit(Value::string("PUSK"));
      onSuccess(Value::string(j.hex));
      stopTimer();
      break;
    case Verdict::Block:
      blockCounter_ = blockCounter_ >= kLastBlockCount ? 0 : blockCounter_ + 1;
      onProgress(Value::integer(blockCounter_));
      sendBlock();
      break;
    case Verdict::Other:
      onFailure(Value::string(j.hex));
      break;
  }
  onReceived(Value::string(bytes));
  tickCounter_ = 0;
}

void FirmwareWriter::doTick() {
  if (!timerRunning_ || tickBusy_) return;  // a tick that overlaps the previous one is dropped
  tickBusy_ = true;
  tickCounter_ = tickCounter_ >= kTickCounterMax ? 0 : tickCounter_ + 1;
  if (tickCounter_ == kSilenceTicks) onFailure(Value::integer(kSilenceTicks));
  tickBusy_ = false;
}

void FirmwareWriter::sendBlock() {
  // The loop does not wait for the device: all 256 bytes go out within this call, each
  // followed by its CRC step, so the patterns are current before any reply is judged.
  std::string oneByte(1, '\0');
  for (int pass = 0; pass < kBlockSize; ++pass) {
    const std::uint8_t b = image_.readByte();
    oneByte[0] = static_cast<char>(b);
    onTransmit(Value::string(oneByte));
    checksum_.byteSent(b);
  }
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
