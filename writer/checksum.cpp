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

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole-string comparison with A-Z equal to a-z.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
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
  const std::string next = crcStepText(holderText(), byteToHex(byte));
  onCrc(elements::Value::string(next));
  // The final pattern is built from the holder as it stands after onCrc renewed it.
  finalPattern_ = holderText();
  finalPattern_ += "465A";
  blockPattern_ = next;
}

Judgement Checksum::judge(std::string_view chunk) const {
  Judgement j{Verdict::Other, bytesToHex(chunk)};
  if (equalIgnoringCase(j.hex, finalPattern_)) {
    j.verdict = Verdict::Final;
  } else if (equalIgnoringCase(j.hex, blockPattern_)) {
    j.verdict = Verdict::Block;
  }
  return j;
}

}  // namespace writer
