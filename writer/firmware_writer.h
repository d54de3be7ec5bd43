#pragma once

#include <cstdint>
#include <span>

#include "elements/points.h"
#include "writer/checksum.h"
#include "writer/image_stream.h"
#include "writer/tick_source.h"

namespace writer {

// Carries the image into the device's bootloader in 256-byte blocks, one write per byte,
// and judges every received chunk on its own: the running CRC sends the next block, the
// CRC with "FZ" finishes with "PUSK", anything else, or three ticks without a chunk, fails.
class FirmwareWriter {
 public:
  static constexpr int kBlockSize = 256;
  static constexpr int kLastBlockCount = 507;  // BlockCounter wraps to 0 after this
  static constexpr int kTickCounterMax = 100;
  static constexpr int kSilenceTicks = 3;

  FirmwareWriter(std::span<const std::uint8_t> image, TickSource& clock);

  // Inputs.
  void doReceive(const elements::Value& chunk);
  void doStart(const elements::Value& ignored);
  // A tick of the 1000 ms clock.
  void doTick();

  // Outputs.
  elements::Output onProgress;  // Integer: block replies accepted (0 after a 508th)
  elements::Output onTransmit;  // String: one image byte, or "PUSK"
  elements::Output onSuccess;   // String: the final reply as hex text
  elements::Output onFailure;   // String: the rejected chunk as hex text; Integer 3 on silence
  elements::Output onCrc;       // String: the running CRC text
  elements::Output onReceived;  // String: every chunk unchanged
  // Data input: the CRC holder's text, as last written through onCrc.
  elements::DataPoint& CrcText() { return checksum_.CrcText; }

  bool timerRunning() const { return timerRunning_; }
  std::size_t imagePosition() const { return image_.position(); }

 private:
  void sendBlock();
  void startTimer();
  void stopTimer();

  ImageStream image_;
  Checksum checksum_;
  TickSource& clock_;
  bool timerRunning_ = false;
  bool tickBusy_ = false;
  std::int32_t blockCounter_ = 0;
  std::int32_t tickCounter_ = 0;
};

}  // namespace writer
