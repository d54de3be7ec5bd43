#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "elements/points.h"

namespace writer {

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

enum class Verdict { Final, Block, Other };

struct Judgement {
  Verdict verdict;
  std::string hex;  // the chunk's hex text
};

// The checksum half of the writer: the running CRC lives in an outside holder, written
// through onCrc and read back through CrcText; the two patterns a reply is judged by are
// renewed after every image byte.
class Checksum {
 public:
  Checksum();

  elements::Output onCrc;
  elements::DataPoint CrcText;

  // Called with every image byte right after it went out.
  void byteSent(std::uint8_t byte);
  // Judges one received chunk on its own.
  Judgement judge(std::string_view chunk) const;

  const std::string& blockPattern() const { return blockPattern_; }
  const std::string& finalPattern() const { return finalPattern_; }

 private:
  std::string holderText() const;
  std::string blockPattern_;
  std::string finalPattern_;
};

}  // namespace writer
