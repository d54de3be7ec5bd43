#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "elements/points.h"
#include "writer/checksum.h"
#include "writer/image_stream.h"
#include "writer/tick_source.h"

namespace writer {

// Carries the image into the device's bootloader in 256-byte blocks and judges the device's
// replies: the running CRC after a block sends the next block, the CRC with "FZ" after the
// last block finishes with "PUSK"; a wrong byte, a refused write, three ticks without a byte
// or a line that went away fail. A reply is gathered across chunks, because a real line
// delivers it in pieces.
//
// A run ends once. The first failure ends the transfer for good: the timer stops, nothing
// more goes out and a reply that comes late answers nothing, because the operator has already
// been told that the update failed. Success is claimed only when "PUSK" was written whole
// and the port reported that it left for the line.
class FirmwareWriter {
 public:
  static constexpr int kBlockSize = 256;
  static constexpr int kSilenceTicks = 3;
  // onFailure's Integers besides kSilenceTicks: the line did not take a whole block; the
  // line went away; the closing command was not reported written whole and drained, so the
  // device may never have received it.
  static constexpr int kLineRefused = 0;
  static constexpr int kLineGone = 1;
  static constexpr int kClosingUnconfirmed = 2;

  FirmwareWriter(std::span<const std::uint8_t> image, TickSource& clock);

  // Inputs.
  void doReceive(const elements::Value& chunk);
  void doStart(const elements::Value& ignored);
  // Integer: the bytes the port wrote of the last onTransmit.
  void doSent(const elements::Value& count);
  // Integer: 1 when the bytes written before onDrain left the port, 0 when they could not.
  void doDrained(const elements::Value& drained);
  // The line hung up: the device or its adapter went away.
  void doLineGone(const elements::Value& ignored);
  // A tick of the 1000 ms clock.
  void doTick();

  // Outputs.
  elements::Output onProgress;  // Integer: block replies accepted, 1 to blocks() - 1
  elements::Output onTransmit;  // String: one whole block, or "PUSK"
  elements::Output onSuccess;   // String: the final reply as hex text
  // Nothing: wait until what was written has left the port (after "PUSK").
  elements::Output onDrain;
  // String: the rejected reply bytes as hex text; Integer kSilenceTicks after a silence;
  // kLineRefused, kLineGone or kClosingUnconfirmed (see above). Once per run, except after a
  // success, where each stray chunk is reported and the success stands.
  elements::Output onFailure;
  elements::Output onCrc;       // String: the running CRC text
  elements::Output onReceived;  // String: every chunk unchanged
  // Data input: the CRC holder's text, as last written through onCrc.
  elements::DataPoint& CrcText() { return checksum_.CrcText; }

  // Blocks in the image; the last of them is answered with the final reply.
  int blocks() const { return blocks_; }
  // The block whose reply is owed, counted from 0: the number of blocks accepted before it.
  int currentBlock() const { return blockCounter_; }
  bool started() const { return phase_ != Phase::Idle; }
  // The transfer has ended, in success or failure; nothing more will be sent.
  bool ended() const { return phase_ == Phase::Finished || phase_ == Phase::Failed; }
  bool succeeded() const { return phase_ == Phase::Finished; }
  // Bytes that came after a failure had ended the transfer: answered by nothing.
  std::size_t bytesAfterFailure() const { return bytesAfterFailure_; }
  // The reply owed now, or when the transfer failed, as hex text; "" when none is owed
  // (before the start, after a success).
  std::string expectedReplyHex() const;
  // The transfer failed while the device owed the final reply and had sent its CRC whole and
  // right, but not the "FZ" after it: the device confirmed the last block without saying the
  // image was complete.
  bool finalMarkMissing() const;

 private:
  enum class Phase { Idle, Transferring, Finished, Failed };

  void judgeReply(const std::string& bytes);
  void replyComplete();
  void finish(const std::string& finalReplyHex);
  void fail(const elements::Value& reason);
  // Hands `bytes` to the port; false when the port reported that they did not all go out.
  bool transmit(const std::string& bytes);
  void sendBlock();
  void startTimer();
  void stopTimer();
  ReplyKind owed() const {
    return blockCounter_ + 1 >= blocks_ ? ReplyKind::Final : ReplyKind::Block;
  }

  ImageStream image_;
  Checksum checksum_;
  TickSource& clock_;
  int blocks_;
  Phase phase_ = Phase::Idle;
  bool timerRunning_ = false;
  std::int32_t blockCounter_ = 0;  // the block sent last
  std::int32_t tickCounter_ = 0;
  std::int32_t lastSent_ = -1;  // what the port reported for the last transmit; -1: nothing
  std::int32_t drained_ = -1;   // what the port reported for the last drain; -1: nothing
  std::size_t bytesAfterFailure_ = 0;
  std::string reply_;  // bytes gathered for the reply owed; kept when the transfer fails
};

}  // namespace writer
