/*
 * Checks the running CRC text and the judging of gathered reply bytes. The checksum object works
 * from a value held outside it: for each byte sent it takes its start from the text linked to
 * CrcText and hands the new text out through onCrc, so both links have to be in place before the
 * first byte. The free hex and CRC functions are tested on their own, then the patterns and
 * check(), whose results depend on the bytes sent so far. Known values are compared with a
 * reference CRC as well as with literals.
 */
#include <gtest/gtest.h>

#include "elements/ascii.h"
#include "recorder.h"
#include "writer/checksum.h"

namespace {

using testing_support::Recorder;
using writer::Checksum;
using writer::ReplyKind;
using writer::ReplyState;

// A holder as the main scheme provides it: a text slot written through onCrc.
struct HolderFixture {
  // Start of the CRC as text. The expected values count from 0xFFFF, so another text here would
  // shift them.
  std::string holder = "FFFF";
  Checksum checksum;
  // One entry per onCrc event, in order, so that the intermediate values can be compared and not
  // only the last.
  std::vector<std::string> emitted;
  // Both links capture this, so a copied or moved fixture would still read and write the holder of
  // the old one.
  HolderFixture() {
    checksum.onCrc.link([this](const elements::Value& v) {
      holder = v.text();
      emitted.push_back(holder);
    });
    checksum.CrcText.link([this] { return elements::Value::string(holder); });
  }
  void send(const std::string& bytes) {
    // Taken as unsigned char, a byte such as 0xA0 is 160; a signed char would make it negative.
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
  // The literal and the reference calculation both have to match, so an error shared by the code
  // and a literal still shows.
  EXPECT_EQ(f.holder, writer::crcToText(testing_support::referenceCrc(0xFFFF, GetParam().bytes)));
}

// For "abc" the holder goes from FFFF to A87E after 'a', C9A9 after 'b' and 5749 after 'c'. The
// NUL case is built with a length, since a plain literal would end before its only byte.
INSTANTIATE_TEST_SUITE_P(
    CheckValues, CrcValues,
    ::testing::Values(CrcCase{"nine_digits", "123456789", {}, "4B37"},
                      CrcCase{"single_zero", std::string(1, '\0'), {"40BF"}, "40BF"},
                      CrcCase{"abc", "abc", {"A87E", "C9A9", "5749"}, "5749"},
                      CrcCase{"hex_texts_of_different_length", "\x0F\x10", {}, "8C05"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Checksum, TableMatchesBitwiseForEveryByteFromEveryHighByte) {
  // Steps of 0x0101 run 0x0000, 0x0101 and so on to 0xFFFF: 256 starts that take each high byte
  // once, with an equal low byte.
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

// One leading '$' is skipped, then hex digits of either letter case are read up to the first other
// character: "12G4" gives 0x12, while "$$12" and " 12" stop at once and give 0.
TEST(Checksum, HexRule) {
  const std::vector<HexRuleCase> cases = {
      {"", 0},        {"$FFFF", 0xFFFF}, {"ffff", 0xFFFF}, {"4B37", 0x4B37}, {"$", 0},
      {"12G4", 0x12}, {"$a001", 0xA001}, {"x12", 0},       {"$$12", 0},      {" 12", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(writer::readHex(c.text), c.value) << c.text;
}

// The widths differ: a single byte has no leading zero (5 gives "5"), a CRC is padded to four
// digits, and a byte string gets two digits per byte.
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
  // "61" is the hex of 'a', so the result is the first running text of "abc".
  EXPECT_EQ(writer::crcStepText("FFFF", "61"), "A87E");
}

// An empty text reads as 0, so clearing the holder does not bring the CRC back to 0xFFFF.
TEST(Checksum, HolderWithEmptyTextRestartsFromZero) {
  HolderFixture f;
  f.holder = "";
  f.send(std::string(1, '\0'));
  EXPECT_EQ(f.holder, writer::crcToText(testing_support::referenceCrc(0, std::string(1, '\0'))));
}

// Before the first byte both patterns contain 'Z', which no hex text has. Afterwards the final
// pattern is the CRC text followed by 465A, the hex of "FZ".
TEST(Checksum, PatternsFollowTheHolder) {
  HolderFixture f;
  EXPECT_EQ(f.checksum.blockPattern(), "SZ");
  EXPECT_EQ(f.checksum.finalPattern(), "FZ");
  f.send("abc");
  EXPECT_EQ(f.checksum.blockPattern(), "5749");
  EXPECT_EQ(f.checksum.finalPattern(), "5749465A");
}

struct ReplyCase {
  const char* name;
  std::string sentBefore;
  std::string gathered;
  ReplyKind owed;
  ReplyState state;
  friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class GatheredReplies : public ::testing::TestWithParam<ReplyCase> {};

// The bytes sent first fix the CRC that the reply must carry. A true beginning of the owed reply
// is Incomplete, while a differing or surplus byte is Wrong at once: after "abc", 57 alone may
// still grow into 57 49, but 49 alone cannot.
TEST_P(GatheredReplies, Check) {
  HolderFixture f;
  f.send(GetParam().sentBefore);
  EXPECT_EQ(f.checksum.check(GetParam().gathered, GetParam().owed), GetParam().state);
}

// "abc" gives CRC 5749, "123456789" gives 4B37.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatheredReplies,
    ::testing::Values(
        ReplyCase{"block_whole", "abc", "\x57\x49", ReplyKind::Block, ReplyState::Complete},
        ReplyCase{"block_first_byte", "abc", "\x57", ReplyKind::Block, ReplyState::Incomplete},
        ReplyCase{"block_nothing_yet", "abc", "", ReplyKind::Block, ReplyState::Incomplete},
        ReplyCase{"block_wrong_first_byte", "abc", "\x49", ReplyKind::Block, ReplyState::Wrong},
        ReplyCase{"block_swapped", "abc", "\x49\x57", ReplyKind::Block, ReplyState::Wrong},
        ReplyCase{"block_surplus", "abc", "\x57\x49\x01", ReplyKind::Block, ReplyState::Wrong},
        ReplyCase{"block_owed_but_final_came", "abc", "\x57\x49\x46\x5A", ReplyKind::Block,
                  ReplyState::Wrong},
        ReplyCase{"block_nine_digits", "123456789", "\x4B\x37", ReplyKind::Block,
                  ReplyState::Complete},
        ReplyCase{"final_whole", "abc", "\x57\x49\x46\x5A", ReplyKind::Final, ReplyState::Complete},
        ReplyCase{"final_crc_only", "abc", "\x57\x49", ReplyKind::Final, ReplyState::Incomplete},
        ReplyCase{"final_three_bytes", "abc", "\x57\x49\x46", ReplyKind::Final,
                  ReplyState::Incomplete},
        ReplyCase{"final_lower_case_fz", "abc", "\x57\x49\x66\x7A", ReplyKind::Final,
                  ReplyState::Wrong},
        ReplyCase{"final_surplus", "abc", std::string("\x57\x49\x46\x5A\x00", 5), ReplyKind::Final,
                  ReplyState::Wrong},
        ReplyCase{"SZ_before_any_byte", "", "SZ", ReplyKind::Block, ReplyState::Wrong},
        ReplyCase{"FZ_before_any_byte", "", "FZ", ReplyKind::Final, ReplyState::Wrong},
        ReplyCase{"zero_before_any_byte", "", std::string(1, '\0'), ReplyKind::Block,
                  ReplyState::Wrong}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Checksum, LetterCaseOfTheHolderIsIgnored) {
  // A holder written in lower case by someone else still gives the same reply bytes.
  HolderFixture f;
  Checksum& c = f.checksum;
  // The texts on the way, a87e and c9a9, contain letters, so the next step has to read lower case
  // to reach 5749.
  c.onCrc.link([&](const elements::Value& v) { f.holder = elements::ascii::lower(v.text()); });
  f.send("abc");
  f.send("d");
  const std::string expected = writer::crcToText(testing_support::referenceCrc(0xFFFF, "abcd"));
  // Each pair of hex digits becomes one reply byte, as the device would send it.
  const std::string reply = {static_cast<char>(std::stoi(expected.substr(0, 2), nullptr, 16)),
                             static_cast<char>(std::stoi(expected.substr(2, 2), nullptr, 16))};
  EXPECT_EQ(c.check(reply, ReplyKind::Block), ReplyState::Complete);
  EXPECT_EQ(c.check(reply + "FZ", ReplyKind::Final), ReplyState::Complete);
}

}  // namespace
