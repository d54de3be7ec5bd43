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
// last block finishes with "PUSK"; a wrong byte, a refused write, or three ticks without a
// byte fail. A reply is gathered across chunks, because a real line delivers it in pieces.
class FirmwareWriter {
 public:
  static constexpr int kBlockSize = 256;
  static constexpr int kTickCounterMax = 100;
  static constexpr int kSilenceTicks = 3;
  // onFailure's Integer when the line did not take a whole block or the closing command.
  static constexpr int kLineRefused = 0;

  FirmwareWriter(std::span<const std::uint8_t> image, TickSource& clock);

  // Inputs.
  void doReceive(const elements::Value& chunk);
  void doStart(const elements::Value& ignored);
  // Integer: the bytes the port wrote of the last onTransmit.
  void doSent(const elements::Value& count);
  // A tick of the 1000 ms clock.
  void doTick();

  // Outputs.
  elements::Output onProgress;  // Integer: block replies accepted, 1 to blocks() - 1
  elements::Output onTransmit;  // String: one whole block, or "PUSK"
  elements::Output onSuccess;   // String: the final reply as hex text
  // String: the rejected reply bytes as hex text; Integer kSilenceTicks after a silence;
  // Integer kLineRefused when a write did not go out whole.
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
  // The reply owed now, as hex text; "" when none is owed (before the start, after the end).
  std::string expectedReplyHex() const;

 private:
  enum class Phase { Idle, Transferring, Finished };

  void judgeReply(const std::string& bytes);
  void replyComplete();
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
  std::string reply_;           // bytes gathered for the reply owed
};

}  // namespace writer
