/*
 * Feeds command lines of the control channel to the parser and compares the results with tables.
 * An accepted line goes through ParseCommand and then a check written for its row; a refused one
 * must yield no command and an error holding a given fragment. SplitWords has a table of its own
 * and gives an empty optional for unfinished text. Commands are parsed against the options from
 * Line(), whose block count limits the fault positions.
 */
#include "control_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// The line a device is connected to: its own faults must not carry over to the next device.
Options Line() {
  Options o;
  // Blocks are numbered from 0, so with 10 of them --wrong-crc-at 9 is accepted and --wrong-crc-at
  // 10 is refused.
  o.blocks = 10;
  o.paced = true;
  // This fault and the delay below differ from a fresh device's values, so a device started from a
  // copy of these options would be noticed: the first row expects no faults and a delay of 0.
  o.device.faults.wrong_crc_at = {3};
  o.device.id_delay_ms = 600;
  return o;
}

struct CommandCase {
  const char* name;
  std::string_view text;
  std::function<void(const Command&)> check;
};

class ValidCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(ValidCommandTest, Parses) {
  const ParsedCommand p = ParseCommand(GetParam().text, Line());
  // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
  // when it is empty.
  ASSERT_TRUE(p.command.has_value()) << p.error;
  GetParam().check(*p.command);
}

// The last argument makes a row's name part of the test's name, so names must be unique within the
// table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Control, ValidCommandTest,
    testing::Values(
        CommandCase{"device_by_identification", "device QUORVANDELL A2 8.3",
                    [](const Command& c) {
                      EXPECT_EQ(c.kind, CommandKind::kDevice);
                      EXPECT_EQ(c.device.id_reply, Bytes("QUORVANDELL A2 8.3"));
                      EXPECT_TRUE(c.device.faults.wrong_crc_at.empty());
                      EXPECT_EQ(c.device.id_delay_ms, 0U);
                    }},
        CommandCase{"device_identification_keeps_inner_blanks", "  device   Q  A2 \r",
                    [](const Command& c) { EXPECT_EQ(c.device.id_reply, Bytes("Q  A2")); }},
        CommandCase{"device_with_options",
                    R"(device --id "QUORVANDELL A2 8.3" --after-pusk-id "QUORVANDELL A2 8.4")"
                    R"( --boot-ms 3000 --id-delay-ms=600 --on-connect nul --wrong-crc-at 9)",
                    [](const Command& c) {
                      EXPECT_EQ(c.device.id_reply, Bytes("QUORVANDELL A2 8.3"));
                      EXPECT_EQ(c.device.after_pusk_id, Bytes("QUORVANDELL A2 8.4"));
                      EXPECT_EQ(c.device.boot_ms, 3000U);
                      EXPECT_EQ(c.device.id_delay_ms, 600U);
                      EXPECT_EQ(c.device.on_connect, (std::vector<std::uint8_t>{0}));
                      EXPECT_EQ(c.device.faults.wrong_crc_at, (std::set<std::uint32_t>{9}));
                    }},
        CommandCase{"device_options_only", "device --foreign-id --reenumerate-after-pusk 500",
                    [](const Command& c) {
                      EXPECT_EQ(c.device.id_reply, Bytes("OTHERDEVICE B2 1.0"));
                      EXPECT_EQ(c.device.reenumerate_after_pusk_ms, 500U);
                    }},
        CommandCase{"strict_noisy_device_back_after_the_boot_wait",
                    R"(device --strict --id "QUORVANDELL A1 8.4" --noise-every-ms 400)"
                    R"( --stray-after-id 2e --reenumerate-after-pusk 15000)"
                    R"( --after-pusk-id-hex "51 55 0d 0a")",
                    [](const Command& c) {
                      EXPECT_TRUE(c.device.strict);
                      EXPECT_EQ(c.device.noise_every_ms, 400U);
                      EXPECT_EQ(c.device.id_stray, Bytes("."));
                      EXPECT_EQ(c.device.reenumerate_after_pusk_ms, 15000U);
                      // The hex bytes 51 55 0d 0a are Q, U, CR and LF; the quotes in the command
                      // keep the blanks between the pairs inside one value.
                      EXPECT_EQ(c.device.after_pusk_id, Bytes("QU\r\n"));
                      EXPECT_EQ(c.device.id_delay_ms, 0U) << "the line's device leaked in";
                    }},
        CommandCase{"absent", "absent",
                    [](const Command& c) { EXPECT_EQ(c.kind, CommandKind::kAbsent); }},
        CommandCase{"nul", "nul", [](const Command& c) { EXPECT_EQ(c.kind, CommandKind::kNul); }},
        CommandCase{"banner", "banner 40",
                    [](const Command& c) {
                      EXPECT_EQ(c.kind, CommandKind::kBanner);
                      EXPECT_EQ(c.count, 40U);
                    }},
        CommandCase{"blink", "blink 1000 250",
                    [](const Command& c) {
                      EXPECT_EQ(c.kind, CommandKind::kBlink);
                      // count holds the time the port is there and off_ms the time it is gone,
                      // which is how Simulator::Apply reads them.
                      EXPECT_EQ(c.count, 1000U);
                      EXPECT_EQ(c.off_ms, 250U);
                    }},
        CommandCase{"blink_off", "blink off",
                    [](const Command& c) { EXPECT_EQ(c.kind, CommandKind::kSteady); }},
        CommandCase{"hangup_at_once", "hangup 0",
                    [](const Command& c) {
                      EXPECT_EQ(c.kind, CommandKind::kHangup);
                      EXPECT_EQ(c.count, 0U);
                    }}),
    [](const auto& p) { return p.param.name; });

struct BadCommandCase {
  const char* name;
  std::string_view text;
  std::string_view message;
};

class BadCommandTest : public testing::TestWithParam<BadCommandCase> {};

TEST_P(BadCommandTest, IsRefused) {
  const ParsedCommand p = ParseCommand(GetParam().text, Line());
  EXPECT_FALSE(p.command.has_value());
  // Looks for a fragment, so the rest of the message may change; the whole text is printed when
  // the fragment is not found.
  EXPECT_NE(p.error.find(GetParam().message), std::string::npos) << p.error;
}

// Several rows sit just outside a limit: block 10 of 10, a banner of 0, 600001 against 600000, and
// 9 against 10. "blink on" gets the same message as a wrong number of times, although "blink off"
// is a valid command.
INSTANTIATE_TEST_SUITE_P(
    Control, BadCommandTest,
    testing::Values(
        BadCommandCase{"unknown", "unplug", "unknown command 'unplug'"},
        BadCommandCase{"device_without_anything", "device", "needs an identification"},
        // The line's options belong to the line, not to a device on it.
        BadCommandCase{"device_with_line_option", "device --paced", "unknown device option"},
        BadCommandCase{"device_fault_past_image", "device --wrong-crc-at 10", "only 10 blocks"},
        BadCommandCase{"device_unclosed_quote", "device --id \"Q A2", "unclosed quote"},
        BadCommandCase{"device_bad_on_connect", "device --on-connect banner:0", "'nul' or"},
        BadCommandCase{"absent_with_argument", "absent now", "takes no argument"},
        BadCommandCase{"banner_without_count", "banner", "whole number from 1"},
        BadCommandCase{"banner_zero", "banner 0", "whole number from 1"},
        BadCommandCase{"hangup_not_a_number", "hangup soon", "whole number from 0"},
        BadCommandCase{"hangup_too_long", "hangup 600001", "to 600000"},
        BadCommandCase{"blink_one_time", "blink 100", "ON_MS and OFF_MS"},
        BadCommandCase{"blink_three_times", "blink 100 100 100", "ON_MS and OFF_MS"},
        BadCommandCase{"blink_too_fast", "blink 100 9", "from 10"},
        BadCommandCase{"blink_on", "blink on", "ON_MS and OFF_MS"}),
    [](const auto& p) { return p.param.name; });

struct WordsCase {
  const char* name;
  std::string_view text;
  std::vector<std::string> words;
};

class SplitWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(SplitWordsTest, Splits) {
  const auto words = SplitWords(GetParam().text);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, GetParam().words);
}

// Quotes and backslashes group characters without becoming part of the word: --id="Q A" gives the
// single word --id=Q A, and "" gives an empty word instead of vanishing. A backslash keeps the
// next character as it is, be it a blank outside quotes or a quote inside them.
INSTANTIATE_TEST_SUITE_P(
    Control, SplitWordsTest,
    testing::Values(WordsCase{"blanks", " a  b\tc ", {"a", "b", "c"}},
                    WordsCase{"quoted_blanks", R"(--id "Q A 1" x)", {"--id", "Q A 1", "x"}},
                    WordsCase{"quote_inside_word", R"(--id="Q A")", {"--id=Q A"}},
                    WordsCase{"empty_quoted_word", R"(a "" b)", {"a", "", "b"}},
                    WordsCase{"escapes", R"(a\ b "c\"d")", {"a b", "c\"d"}}),
    [](const auto& p) { return p.param.name; });

// Text that ends inside quotes or right after a backslash gives no list at all, so the complete
// word a in the first line is not returned either.
TEST(SplitWords, RefusesUnfinishedText) {
  EXPECT_FALSE(SplitWords(R"(a "b)").has_value());
  EXPECT_FALSE(SplitWords(R"(a\)").has_value());
}

}  // namespace
}  // namespace devsim
