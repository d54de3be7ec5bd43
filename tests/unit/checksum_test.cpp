#include <gtest/gtest.h>

#include "recorder.h"
#include "writer/checksum.h"

namespace {

using testing_support::Recorder;
using writer::Checksum;
using writer::Verdict;

// A holder as the main scheme provides it: a text slot written through onCrc.
struct HolderFixture {
  std::string holder = "FFFF";
  Checksum checksum;
  std::vector<std::string> emitted;
  HolderFixture() {
    checksum.onCrc.link([this](const elements::Value& v) {
      holder = v.text();
      emitted.push_back(holder);
    });
    checksum.CrcText.link([this] { return elements::Value::string(holder); });
  }
  void send(const std::string& bytes) {
    for (unsigned char b : bytes) checksum.byteSent(b);
  }
};

struct CrcCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> texts;  // the holder after each byte (only the last when empty)
  std::string last;
  friend void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }
};

class CrcValues : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcValues, RunningTextAfterEachByte) {
  HolderFixture f;
  f.send(GetParam().bytes);
  if (!GetParam().texts.empty()) {
    EXPECT_EQ(f.emitted, GetParam().texts);
  }
  EXPECT_EQ(f.holder, GetParam().last);
  EXPECT_EQ(f.holder, writer::crcToText(testing_support::referenceCrc(0xFFFF, GetParam().bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    CheckValues, CrcValues,
    ::testing::Values(CrcCase{"nine_digits", "123456789", {}, "4B37"},
                      CrcCase{"single_zero", std::string(1, '\0'), {"40BF"}, "40BF"},
                      CrcCase{"abc", "abc", {"A87E", "C9A9", "5749"}, "5749"},
                      CrcCase{"hex_texts_of_different_length", "\x0F\x10", {}, "8C05"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Checksum, TableMatchesBitwiseForEveryByteFromEveryHighByte) {
  for (unsigned start = 0; start < 0x10000; start += 0x0101) {
    for (unsigned b = 0; b < 256; ++b) {
      const auto crc = static_cast<std::uint16_t>(start);
      ASSERT_EQ(writer::crc16Step(crc, static_cast<std::uint8_t>(b)),
                testing_support::referenceCrc(crc, std::string(1, static_cast<char>(b))));
    }
  }
}

struct HexRuleCase {
  std::string text;
  std::uint32_t value;
};

TEST(Checksum, HexRule) {
  const std::vector<HexRuleCase> cases = {
      {"", 0},        {"$FFFF", 0xFFFF}, {"ffff", 0xFFFF}, {"4B37", 0x4B37}, {"$", 0},
      {"12G4", 0x12}, {"$a001", 0xA001}, {"x12", 0},       {"$$12", 0},      {" 12", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(writer::readHex(c.text), c.value) << c.text;
}

TEST(Checksum, TextForms) {
  EXPECT_EQ(writer::byteToHex(0x00), "0");
  EXPECT_EQ(writer::byteToHex(0x05), "5");
  EXPECT_EQ(writer::byteToHex(0x3F), "3F");
  EXPECT_EQ(writer::byteToHex(0xA0), "A0");
  EXPECT_EQ(writer::crcToText(0x0A0B), "0A0B");
  EXPECT_EQ(writer::bytesToHex("\x46\x5A"), "465A");
  EXPECT_EQ(writer::bytesToHex("WIFZ"), "5749465A");
  EXPECT_EQ(writer::bytesToHex(""), "");
  EXPECT_EQ(writer::bytesToHex(std::string("\0\xFF", 2)), "00FF");
}

TEST(Checksum, StepStartsFromTheHolderTextByTheHexRule) {
  // "" starts from 0; "$FFFF" and "ffff" from 0xFFFF; spaces and '$' in the data go first.
  EXPECT_EQ(writer::crcStepText("", "0"), writer::crcToText(writer::crc16Step(0, 0)));
  EXPECT_EQ(writer::crcStepText("$FFFF", "0"), "40BF");
  EXPECT_EQ(writer::crcStepText("ffff", "0"), "40BF");
  EXPECT_EQ(writer::crcStepText("FFFF", " $0 "), "40BF");
  EXPECT_EQ(writer::crcStepText("FFFF", "61"), "A87E");
}

TEST(Checksum, HolderWithEmptyTextRestartsFromZero) {
  HolderFixture f;
  f.holder = "";
  f.send(std::string(1, '\0'));
  EXPECT_EQ(f.holder, writer::crcToText(testing_support::referenceCrc(0, std::string(1, '\0'))));
}

TEST(Checksum, PatternsFollowTheHolder) {
  HolderFixture f;
  EXPECT_EQ(f.checksum.blockPattern(), "SZ");
  EXPECT_EQ(f.checksum.finalPattern(), "FZ");
  f.send("abc");
  EXPECT_EQ(f.checksum.blockPattern(), "5749");
  EXPECT_EQ(f.checksum.finalPattern(), "5749465A");
}

struct VerdictCase {
  const char* name;
  std::string sentBefore;
  std::string chunk;
  Verdict verdict;
  std::string hex;
  friend void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, JudgeChunk) {
  HolderFixture f;
  f.send(GetParam().sentBefore);
  const auto j = f.checksum.judge(GetParam().chunk);
  EXPECT_EQ(j.verdict, GetParam().verdict);
  EXPECT_EQ(j.hex, GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, Verdicts,
    ::testing::Values(
        VerdictCase{"block_abc", "abc", "\x57\x49", Verdict::Block, "5749"},
        VerdictCase{"final_abc", "abc", "\x57\x49\x46\x5A", Verdict::Final, "5749465A"},
        VerdictCase{"swapped_bytes", "abc", "\x49\x57", Verdict::Other, "4957"},
        VerdictCase{"block_nine_digits", "123456789", "\x4B\x37", Verdict::Block, "4B37"},
        VerdictCase{"final_nine_digits", "123456789", "\x4B\x37\x46\x5A", Verdict::Final,
                    "4B37465A"},
        VerdictCase{"one_byte_short", "abc", "\x57", Verdict::Other, "57"},
        VerdictCase{"one_byte_long", "abc", "\x57\x49\x01", Verdict::Other, "574901"},
        VerdictCase{"final_one_byte_short", "abc", "\x57\x49\x46", Verdict::Other, "574946"},
        VerdictCase{"empty_chunk", "abc", "", Verdict::Other, ""},
        VerdictCase{"SZ_before_any_byte", "", "SZ", Verdict::Other, "535A"},
        VerdictCase{"FZ_before_any_byte", "", "FZ", Verdict::Other, "465A"},
        VerdictCase{"empty_before_any_byte", "", "", Verdict::Other, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Checksum, LetterCaseOfPatternsIsIgnored) {
  // A holder written in lower case by someone else still matches upper-case reply hex.
  HolderFixture f;
  f.send("abc");
  f.holder = "5749";
  Checksum& c = f.checksum;
  c.onCrc.link([&](const elements::Value& v) {
    std::string t = v.text();
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    f.holder = t;
  });
  f.send("d");
  const std::string expected = writer::crcToText(testing_support::referenceCrc(0xFFFF, "abcd"));
  const std::string reply = {static_cast<char>(std::stoi(expected.substr(0, 2), nullptr, 16)),
                             static_cast<char>(std::stoi(expected.substr(2, 2), nullptr, 16))};
  EXPECT_EQ(c.judge(reply).verdict, Verdict::Block);
  EXPECT_EQ(c.judge(reply + "FZ").verdict, Verdict::Final);
}

}  // namespace
