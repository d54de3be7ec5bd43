#include "writer/checksum.h"

#include <array>

namespace writer {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ 0xA001u : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}
constexpr auto kTable = makeTable();

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint16_t crc16Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(kTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8));
}

std::uint32_t readHex(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && text[0] == '$') i = 1;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = hexDigitValue(text[i]);
    if (d < 0) break;
    value = value * 16u + static_cast<std::uint32_t>(d);
  }
  return value;
}

std::string byteToHex(std::uint8_t byte) {
  std::string out;
  if (byte >= 16) out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
  return out;
}

std::string crcToText(std::uint16_t crc) {
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHexDigits[crc & 0xF];
    crc = static_cast<std::uint16_t>(crc >> 4);
  }
  return out;
}

std::string bytesToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
  return out;
}

std::string crcStepText(std::string_view holderText, std::string_view dataHex) {
  auto crc = static_cast<std::uint16_t>(readHex(holderText) & 0xFFFFu);
  // Spaces and '$' go first; then every two characters (a last single one alone) are a byte.
  std::string cleaned;
  for (char c : dataHex) {
    if (c != ' ' && c != '$') cleaned += c;
  }
  for (std::size_t i = 0; i < cleaned.size(); i += 2) {
    const auto group = std::string_view(cleaned).substr(i, 2);
    crc = crc16Step(crc, static_cast<std::uint8_t>(readHex(group) & 0xFFu));
  }
  return crcToText(crc);
}

Checksum::Checksum() : blockPattern_("SZ"), finalPattern_("FZ") {}

std::string Checksum::holderText() const {
  const elements::Value v = CrcText.read();
  return v.text();
}

void Checksum::byteSent(std::uint8_t byte) {
  blockSent(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void Checksum::blockSent(std::string_view bytes) {
  if (bytes.empty()) return;
  // The holder is read where the block starts. Within the block nothing but onCrc writes it,
  // so stepping on from the value just emitted is what reading it before every byte gives,
  // without a round trip through the holder's text twice a byte.
  auto crc = static_cast<std::uint16_t>(readHex(holderText()) & 0xFFFFu);
  for (char b : bytes) {
    crc = crc16Step(crc, static_cast<std::uint8_t>(b));
    blockPattern_ = crcToText(crc);
    onCrc(elements::Value::string(blockPattern_));
  }
  // The final pattern is built from the holder as it stands after onCrc renewed it.
  finalPattern_ = holderText();
  finalPattern_ += "465A";
}

std::optional<std::string> Checksum::expectedReply(ReplyKind owed) const {
  const std::string& pattern = owed == ReplyKind::Final ? finalPattern_ : blockPattern_;
  // Before the first image byte the patterns are "SZ" and "FZ", which no reply can match.
  if (pattern.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < pattern.size(); i += 2) {
    const char hi = pattern[i];
    const char lo = pattern[i + 1];
    if (hexDigitValue(hi) < 0 || hexDigitValue(lo) < 0) return std::nullopt;
    bytes += static_cast<char>(hexDigitValue(hi) * 16 + hexDigitValue(lo));
  }
  return bytes;
}

ReplyState Checksum::check(std::string_view gathered, ReplyKind owed) const {
  const std::optional<std::string> owedBytes = expectedReply(owed);
  if (!owedBytes) return ReplyState::Wrong;
  const std::string& expected = *owedBytes;
  if (gathered.size() > expected.size()) return ReplyState::Wrong;
  if (expected.compare(0, gathered.size(), gathered) != 0) return ReplyState::Wrong;
  return gathered.size() == expected.size() ? ReplyState::Complete : ReplyState::Incomplete;
}

}  // namespace writer
