#include "device.h"

#include <utility>

#include "crc16.h"

namespace devsim {

Device::Device(DeviceConfig config) : config_(std::move(config)), crc_(kCrc16Init) {
  image_.reserve(static_cast<std::size_t>(config_.blocks) * kBlockSize);
}

Outcome Device::Consume(std::uint8_t byte) {
  switch (phase_) {
    case Phase::kAwaitQuery:
      return OnAwaitQuery(byte);
    case Phase::kAwaitImage:
      return OnAwaitImage(byte);
    case Phase::kImage:
      return OnImageByte(byte);
    case Phase::kAwaitPusk:
      return OnAwaitPusk(byte);
    case Phase::kAfterPusk:
      return OnAfterPusk(byte);
  }
  return {};
}

Outcome Device::OnAwaitQuery(std::uint8_t byte) {
  bool complete = false;
  ignored_bytes_ += vers_.Feed(byte, complete);
  if (!complete) return {};
  phase_ = config_.strict ? Phase::kImage : Phase::kAwaitImage;
  return {.reply = IdentificationReply()};
}

// Until the first image byte the host may ask again (the operator may pick the port anew), so a
// leading "VERS" prefix is held back; once it stops matching, the held bytes were image bytes.
Outcome Device::OnAwaitImage(std::uint8_t byte) {
  const std::size_t held = vers_.matched();
  bool complete = false;
  if (vers_.Feed(byte, complete) == 0) {
    if (complete) return {.reply = IdentificationReply()};
    return {};
  }
  vers_.Reset();
  phase_ = Phase::kImage;
  // A block is far longer than the held prefix, so none of these bytes can complete one.
  for (const char c : vers_.token().substr(0, held)) OnImageByte(static_cast<std::uint8_t>(c));
  OnImageByte(byte);
  return {.note = Note::kImageStarted};
}

Outcome Device::OnImageByte(std::uint8_t byte) {
  image_.push_back(byte);
  crc_ = Crc16Update(crc_, byte);
  bool query = false;
  image_vers_.Feed(byte, query);
  if (query) ++queries_in_image_;
  const std::size_t size = image_.size();
  Outcome outcome;
  if (size == 1) {
    outcome.note = Note::kImageStarted;
  } else if (size % kBlockSize == 1) {
    outcome.note = Note::kBlockStarted;
    outcome.block = static_cast<std::uint32_t>(size / kBlockSize);
  }
  if (size % kBlockSize == 0) {
    const auto block = static_cast<std::uint32_t>(size / kBlockSize - 1);
    const Faults& f = config_.faults;
    const bool last = block + 1 == config_.blocks;
    const bool early_final = f.final_at == block;
    // After an early final answer the rest of the image is no longer image: the device behaves
    // exactly as after the last block.
    if (last || early_final) phase_ = Phase::kAwaitPusk;
    outcome.reply = BlockReply(block, early_final || (last && !f.no_final));
  }
  return outcome;
}

Outcome Device::OnAwaitPusk(std::uint8_t byte) {
  bool complete = false;
  stray_bytes_ += pusk_.Feed(byte, complete);
  if (!complete) return {};
  phase_ = Phase::kAfterPusk;
  booting_ = config_.slow_boot;
  return {.note = Note::kPuskSeen};
}

Outcome Device::OnAfterPusk(std::uint8_t byte) {
  ++bytes_after_pusk_;
  // Whether a byte was asked or written does not depend on whether anybody listened.
  bool asked = false;
  data_after_pusk_ += asked_after_pusk_.Feed(byte, asked);
  if (booting_) {
    // The new firmware is not listening yet: a query among these bytes is lost.
    ++bytes_while_booting_;
    return {};
  }
  if (config_.after_pusk_id.empty()) return {};
  bool complete = false;
  vers_.Feed(byte, complete);
  if (!complete) return {};
  ++queries_after_pusk_;
  Reply reply{.kind = ReplyKind::kIdentification, .bytes = config_.after_pusk_id};
  reply.bytes.insert(reply.bytes.end(), config_.id_stray.begin(), config_.id_stray.end());
  return {.reply = reply};
}

Reply Device::IdentificationReply() {
  ++queries_;
  Reply reply{.kind = ReplyKind::kIdentification,
              .bytes = config_.id_reply,
              .split_after = config_.faults.split_id_after.value_or(0),
              .delay_ms = config_.id_delay_ms};
  reply.bytes.insert(reply.bytes.end(), config_.id_trailer.begin(), config_.id_trailer.end());
  reply.bytes.insert(reply.bytes.end(), config_.id_stray.begin(), config_.id_stray.end());
  return reply;
}

std::optional<Reply> Device::BlockReply(std::uint32_t block, bool final) {
  const Faults& f = config_.faults;
  const bool hang_up = f.hangup_after == block;
  const bool stall = f.stall_after == block;
  Reply reply{.kind = final ? ReplyKind::kFinal : ReplyKind::kBlock,
              .block = block,
              .split_after = f.split_at.contains(block) ? 1U : 0U,
              .hang_up_after = hang_up,
              .stall_after = stall,
              .delay_ms = f.late_at.contains(block) ? config_.late_ms : 0U};
  if (f.silent_at.contains(block)) {
    // An empty answer still carries what has to happen after it.
    if (!hang_up && !stall) return std::nullopt;
    return reply;
  }
  if (f.garbage_at.contains(block)) {
    reply.bytes = GarbageFor(block);
    return reply;
  }
  auto low = static_cast<std::uint8_t>(crc_ & 0xFF);
  if (f.wrong_crc_at.contains(block)) low ^= 0x01;
  reply.bytes = {static_cast<std::uint8_t>(crc_ >> 8), low};
  if (final) {
    reply.bytes.push_back('F');
    reply.bytes.push_back('Z');
  }
  return reply;
}

std::vector<std::uint8_t> GarbageFor(std::uint32_t block) {
  // xorshift32; the seed only has to be non-zero.
  std::uint32_t state = 0x9E3779B9U ^ (block * 0x85EBCA6BU);
  if (state == 0) state = 1;
  std::vector<std::uint8_t> out(kGarbageLength);
  for (auto& b : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

}  // namespace devsim
