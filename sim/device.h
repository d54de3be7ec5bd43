#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "token_matcher.h"

namespace devsim {

inline constexpr std::size_t kBlockSize = 256;
inline constexpr std::uint32_t kDefaultBlocks = 508;
inline constexpr std::size_t kGarbageLength = 64;

// Misbehaviours the device can be told to show; block numbers are 0-based.
struct Faults {
  std::set<std::uint32_t> wrong_crc_at{};
  std::set<std::uint32_t> silent_at{};
  std::set<std::uint32_t> split_at{};
  std::set<std::uint32_t> garbage_at{};
  // Answered correctly, but late (a slow flash page, a loose contact).
  std::set<std::uint32_t> late_at{};
  std::optional<std::uint32_t> hangup_after{};
  // The identification goes out as this many bytes, a pause, then the rest.
  std::optional<std::size_t> split_id_after{};
  // This block, not the last, gets the final answer; the device then waits for "PUSK".
  std::optional<std::uint32_t> final_at{};
  // The last block gets a plain CRC, without "FZ".
  bool no_final = false;
  // After this block the device takes no more host bytes. The device only marks the answer; how
  // the line behaves then is the caller's business.
  std::optional<std::uint32_t> stall_after{};
};

struct DeviceConfig {
  std::vector<std::uint8_t> id_reply{};
  // Sent straight after the identification in the same answer: a device that goes on talking
  // (a boot log, a stream of readings) once it has named itself.
  std::vector<std::uint8_t> id_trailer{};
  // When set, the new firmware answers "VERS" with this after "PUSK", as a device that stays
  // connected after its update does.
  std::vector<std::uint8_t> after_pusk_id{};
  // Follows every identification, the new firmware's too, in the same write: a stray byte such
  // as a line's noise or a firmware's careless terminator.
  std::vector<std::uint8_t> id_stray{};
  // A strict bootloader: once it has heard the "VERS" it answers, every byte is image data, a
  // second "VERS" and bytes sent before its answer left included.
  bool strict = false;
  std::uint32_t blocks = kDefaultBlocks;
  Faults faults{};
  // How much later than due the bootloader's identification goes out.
  std::uint32_t id_delay_ms = 0;
  // How much later than due an answer named by faults.late_at goes out.
  std::uint32_t late_ms = 0;
  // After "PUSK" the new firmware answers nothing until the caller says it has booted.
  bool slow_boot = false;
};

enum class ReplyKind { kIdentification, kBlock, kFinal };

struct Reply {
  ReplyKind kind = ReplyKind::kIdentification;
  std::uint32_t block = 0;
  // Empty only for a silent block that is followed by a hang-up.
  std::vector<std::uint8_t> bytes{};
  // When non-zero: deliver this many bytes, pause, then the rest.
  std::size_t split_after = 0;
  bool hang_up_after = false;
  // The device takes nothing more from the host once this answer is due.
  bool stall_after = false;
  // How much later than due the answer goes out.
  std::uint32_t delay_ms = 0;
};

enum class Note { kNone, kImageStarted, kBlockStarted, kPuskSeen };

struct Outcome {
  std::optional<Reply> reply{};
  Note note = Note::kNone;
  // For kBlockStarted: the block that the byte opened.
  std::uint32_t block = 0;
};

enum class Phase { kAwaitQuery, kAwaitImage, kImage, kAwaitPusk, kAfterPusk };

// The bootloader's protocol, free of any I/O: feed it host bytes one at a time and it says what
// to answer. Timing, pacing and the serial line belong to the caller.
class Device {
 public:
  explicit Device(DeviceConfig config);

  Outcome Consume(std::uint8_t byte);

  Phase phase() const { return phase_; }
  std::uint32_t queries() const { return queries_; }
  const std::vector<std::uint8_t>& image() const { return image_; }
  std::uint32_t blocks_received() const {
    return static_cast<std::uint32_t>(image_.size() / kBlockSize);
  }
  std::uint16_t crc() const { return crc_; }
  bool pusk_seen() const { return phase_ == Phase::kAfterPusk; }
  std::uint64_t bytes_after_pusk() const { return bytes_after_pusk_; }
  // "VERS" queries answered by the new firmware (see after_pusk_id).
  std::uint32_t queries_after_pusk() const { return queries_after_pusk_; }
  // Bytes after "PUSK" that were not part of a "VERS": what the running firmware was written,
  // not asked. A trailing "VERS" prefix that may still complete is not counted.
  std::uint64_t data_after_pusk() const { return data_after_pusk_; }
  // "VERS" found among the image bytes: questions a bootloader took as image data.
  std::uint32_t queries_in_image() const { return queries_in_image_; }
  // While it takes an image (from its first image byte to "PUSK") a bootloader speaks only in
  // answers; a strict one takes an image from the moment it has answered.
  bool taking_image() const { return phase_ == Phase::kImage || phase_ == Phase::kAwaitPusk; }
  // With slow_boot: the new firmware has not booted yet and answers nothing.
  bool booting() const { return booting_; }
  void Booted() { booting_ = false; }
  // Bytes after "PUSK" that came while the new firmware was still booting.
  std::uint64_t bytes_while_booting() const { return bytes_while_booting_; }
  // Bytes before identification that were not part of "VERS".
  std::uint64_t ignored_bytes() const { return ignored_bytes_; }
  // Bytes after the image (its last block, or an early final answer) that turned out not to be
  // part of "PUSK"; a trailing "PUSK" prefix that may still complete is not counted.
  std::uint64_t stray_bytes() const { return stray_bytes_; }
  // Every byte after the image that is not part of the first "PUSK", including such a trailing
  // prefix: zero exactly when the host sent the image, then "PUSK" (or nothing), and nothing else
  // before "PUSK".
  std::uint64_t bytes_after_image() const {
    return stray_bytes_ + (phase_ == Phase::kAwaitPusk ? pusk_.matched() : 0);
  }

 private:
  Outcome OnAwaitQuery(std::uint8_t byte);
  Outcome OnAwaitImage(std::uint8_t byte);
  Outcome OnImageByte(std::uint8_t byte);
  Outcome OnAwaitPusk(std::uint8_t byte);
  Outcome OnAfterPusk(std::uint8_t byte);
  Reply IdentificationReply();
  std::optional<Reply> BlockReply(std::uint32_t block, bool final);

  DeviceConfig config_;
  Phase phase_ = Phase::kAwaitQuery;
  TokenMatcher vers_{"VERS"};
  TokenMatcher pusk_{"PUSK"};
  // Looks for "VERS" among the image bytes, apart from vers_, which may hold a prefix.
  TokenMatcher image_vers_{"VERS"};
  TokenMatcher asked_after_pusk_{"VERS"};
  std::uint32_t queries_ = 0;
  std::uint32_t queries_after_pusk_ = 0;
  std::uint64_t data_after_pusk_ = 0;
  std::uint32_t queries_in_image_ = 0;
  std::vector<std::uint8_t> image_;
  std::uint16_t crc_;
  std::uint64_t bytes_after_pusk_ = 0;
  bool booting_ = false;
  std::uint64_t bytes_while_booting_ = 0;
  std::uint64_t ignored_bytes_ = 0;
  std::uint64_t stray_bytes_ = 0;
};

// The noise sent instead of a CRC for --garbage-at; fixed per block so runs repeat exactly.
std::vector<std::uint8_t> GarbageFor(std::uint32_t block);

}  // namespace devsim
