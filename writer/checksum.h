#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/points.h"

namespace writer {

// The running CRC before the first image byte: the holder's text starts as this value.
inline constexpr std::uint16_t kCrcStart = 0xFFFF;

// One CRC-16/MODBUS step (reflected polynomial 0xA001).
std::uint16_t crc16Step(std::uint16_t crc, std::uint8_t byte);

// The hex rule every CRC text is read by: an optional leading '$', then hex digits of
// either case until the first other character; an empty text is 0.
std::uint32_t readHex(std::string_view text);

// A byte as upper-case hex without leading zeros, at least one digit ("0", "5", "A0").
std::string byteToHex(std::uint8_t byte);
// A 16-bit value as exactly four upper-case hex digits.
std::string crcToText(std::uint16_t crc);
// Every byte as two upper-case hex digits, no separator; "" for no bytes.
std::string bytesToHex(std::string_view bytes);

// One CRC step as the writer's calculator takes it: the data is hex text (spaces and '$'
// removed, read two characters at a time), the starting value is the holder's text.
std::string crcStepText(std::string_view holderText, std::string_view dataHex);

// Which reply the device owes: the running CRC after any block but the last, the CRC and
// "FZ" after the last.
enum class ReplyKind { Block, Final };

// How the bytes gathered for one reply stand against the reply owed.
enum class ReplyState {
  Incomplete,  // every byte so far is right, more are owed
  Complete,    // exactly the reply owed
  Wrong,       // a byte differs, or more bytes came than the reply has
};

// The checksum half of the writer: the running CRC lives in an outside holder, written
// through onCrc and read back through CrcText; the two patterns a reply is judged by are
// renewed after every image byte.
class Checksum {
 public:
  Checksum();

  elements::Output onCrc;
  elements::DataPoint CrcText;

  // Called with every image byte right after it went out: onCrc once per byte, in order.
  void byteSent(std::uint8_t byte);
  void blockSent(std::string_view bytes);
  // Judges the bytes gathered so far for one reply. A real line brings a reply in pieces,
  // so a right beginning is only Incomplete; the first wrong byte decides at once.
  ReplyState check(std::string_view gathered, ReplyKind owed) const;
  // The reply owed, as bytes: the pattern's hex text read two digits at a time; nullopt
  // while the pattern is no hex text (before the first image byte).
  std::optional<std::string> expectedReply(ReplyKind owed) const;

  const std::string& blockPattern() const { return blockPattern_; }
  const std::string& finalPattern() const { return finalPattern_; }

 private:
  std::string holderText() const;
  std::string blockPattern_;
  std::string finalPattern_;
};

}  // namespace writer
