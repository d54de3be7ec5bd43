/*
 * Parses argument lists into Options and checks both what is accepted and what is refused. Two
 * tables do the bulk of it: a valid case carries a callback that looks at the resulting fields, an
 * invalid one carries a piece of the expected error. A parse is seen to end in one of three ways:
 * options, an error text, or help without options. The DeviceArgs tests parse a second list on top
 * of the Options from a first, to show which settings belong to the line and outlive a device and
 * which go back to their defaults.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {
namespace {

// The vector parameter gives a braced list such as {"--help"} a type to become, and keeps the
// array of views alive until ParseArgs has returned. An empty list asks for the defaults.
ParsedArgs Parse(const std::vector<std::string_view>& args) {
  return ParseArgs(args);
}

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(Options, DefaultsDescribeTheRealDevice) {
  const ParsedArgs p = Parse({});
  ASSERT_TRUE(p.options.has_value()) << p.error;
  // 18 bytes long, a length the split cases further down count on: 17 is the last place where the
  // reply can be cut in two.
  EXPECT_EQ(p.options->device.id_reply, Bytes("QUORVANDELL A1 8.5"));
  EXPECT_EQ(p.options->blocks, 508U);
  EXPECT_EQ(p.options->bit_rate, 38462U);
  EXPECT_EQ(p.options->split_pause_ms, 50U);
  EXPECT_FALSE(p.options->paced);
  EXPECT_TRUE(p.options->ports_dir.empty());
}

// One accepted command line. The name becomes part of the test's name, so it must be unique in its
// table and made of letters, digits and underscores. The callback checks just the fields that
// matter to its case.
struct ValidCase {
  const char* name;
  std::vector<std::string_view> args;
  std::function<void(const Options&)> check;
};

class ValidArgsTest : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidArgsTest, Parses) {
  const ParsedArgs p = Parse(GetParam().args);
  ASSERT_TRUE(p.options.has_value()) << p.error;
  // Reached only after the assertion above has passed, because a failed ASSERT returns from the
  // test; the callback therefore never sees an empty optional.
  GetParam().check(*p.options);
}

// Block numbers count from 0, so with the default 508 blocks the last is 507. Several rows have a
// counterpart in the table of refused lists that differs by one option or one step; when a rule
// changes, look at both tables.
INSTANTIATE_TEST_SUITE_P(
    Options, ValidArgsTest,
    testing::Values(
        ValidCase{"port",
                  {"--ports-dir", "/tmp/ports", "--name", "COM7"},
                  [](const Options& o) {
                    EXPECT_EQ(o.ports_dir, "/tmp/ports");
                    EXPECT_EQ(o.name, "COM7");
                  }},
        ValidCase{"existing_terminal",
                  {"--terminal", "/dev/pts/9", "--paced", "--stall-soft-after", "3"},
                  [](const Options& o) {
                    EXPECT_EQ(o.terminal, "/dev/pts/9");
                    EXPECT_TRUE(o.ports_dir.empty());
                    // A soft stall goes together with --terminal, whereas --stall-after with
                    // --terminal is refused.
                    EXPECT_TRUE(o.device.soft_stall);
                  }},
        // A gadget's own terminal leaves the bus with its gadget.
        ValidCase{"gadget_terminal",
                  {"--terminal", "/dev/ttyGS0", "--gadget", "/sys/kernel/config/usb_gadget/a",
                   "--reenumerate-after-pusk", "2000", "--reset-ms", "2"},
                  [](const Options& o) {
                    EXPECT_EQ(o.gadget, "/sys/kernel/config/usb_gadget/a");
                    // With --terminal alone this option is refused; it is --gadget that makes the
                    // pair valid. In turn, --reset-ms needs --reenumerate-after-pusk.
                    EXPECT_EQ(o.device.reenumerate_after_pusk_ms, 2000U);
                    EXPECT_EQ(o.device.reset_ms, 2U);
                  }},
        ValidCase{"inline_value",
                  {"--id=AB C"},
                  [](const Options& o) { EXPECT_EQ(o.device.id_reply, Bytes("AB C")); }},
        ValidCase{
            "id_hex",
            {"--id-hex", "51 55 0d0A"},
            [](const Options& o) {
              // Spaces between pairs are optional and digits may be of either case: "51 55 0d0A"
              // gives four bytes.
              EXPECT_EQ(o.device.id_reply, (std::vector<std::uint8_t>{0x51, 0x55, 0x0D, 0x0A}));
            }},
        ValidCase{
            "foreign",
            {"--foreign-id"},
            [](const Options& o) { EXPECT_EQ(o.device.id_reply, Bytes("OTHERDEVICE B2 1.0")); }},
        ValidCase{"repeated_fault",
                  {"--wrong-crc-at", "3", "--wrong-crc-at=5"},
                  [](const Options& o) {
                    // A repeated option adds to the set and does not replace the earlier block.
                    // Both spellings, a separate value and one after '=', land in the same set.
                    EXPECT_EQ(o.device.faults.wrong_crc_at, (std::set<std::uint32_t>{3, 5}));
                  }},
        ValidCase{"timing",
                  {"--paced", "--byte-paced", "--baud", "9600", "--slow-ms", "20"},
                  [](const Options& o) {
                    EXPECT_TRUE(o.paced);
                    EXPECT_TRUE(o.byte_paced);
                    EXPECT_EQ(o.bit_rate, 9600U);
                    EXPECT_EQ(o.slow_ms, 20U);
                  }},
        ValidCase{"jitter",
                  {"--jitter-ms", "3", "--seed", "18446744073709551615"},
                  [](const Options& o) {
                    EXPECT_EQ(o.jitter_ms, 3U);
                    // 2^64 - 1, the largest seed that fits in 64 bits. One more is refused as
                    // seed_too_big, so the value must not pass through a signed or narrower type
                    // on its way.
                    EXPECT_EQ(o.seed, 18446744073709551615ULL);
                  }},
        ValidCase{"jitter_default_seed",
                  {"--jitter-ms=1", "--paced"},
                  [](const Options& o) {
                    EXPECT_EQ(o.jitter_ms, 1U);
                    // Without --seed the default is a fixed 1, not something drawn at random, so a
                    // jitter run without a seed can be repeated.
                    EXPECT_EQ(o.seed, 1U);
                  }},
        ValidCase{"restart_after_idle",
                  {"--restart-after-idle-ms", "2000"},
                  [](const Options& o) { EXPECT_EQ(o.restart_after_idle_ms, 2000U); }},
        ValidCase{"adapter_with_paced",
                  {"--adapter-timer-ms", "16", "--paced"},
                  [](const Options& o) {
                    EXPECT_EQ(o.adapter_timer_ms, 16U);
                    EXPECT_TRUE(o.paced);
                    // Absence is an empty optional, not a zero: --jitter-ms 0 is refused, and the
                    // adapter timer excludes jitter altogether.
                    EXPECT_FALSE(o.jitter_ms.has_value());
                  }},
        ValidCase{"split_id_mid_word",
                  {"--split-at", "id", "--split-pause-ms", "2000"},
                  [](const Options& o) {
                    // 7 of the default reply's 18 bytes come before the cut: "QUORVAN", then "DELL
                    // A1 8.5". For the three-byte "ABC" of the next case the place is 2, which
                    // leaves one byte for the second part. There --id comes after --split-at, so
                    // the place cannot be settled until the whole list has been read.
                    EXPECT_EQ(o.device.faults.split_id_after, 7U);
                    // The word 'id' and a block number share one option but go to different
                    // fields; the word must leave the set of blocks untouched.
                    EXPECT_TRUE(o.device.faults.split_at.empty());
                    EXPECT_EQ(o.split_pause_ms, 2000U);
                  }},
        ValidCase{"split_short_id_before_last_byte",
                  {"--split-at=id", "--id", "ABC"},
                  [](const Options& o) { EXPECT_EQ(o.device.faults.split_id_after, 2U); }},
        ValidCase{"split_id_after",
                  {"--split-id-after", "11", "--split-at", "id"},
                  [](const Options& o) { EXPECT_EQ(o.device.faults.split_id_after, 11U); }},
        ValidCase{"split_block_and_id",
                  {"--split-at", "id", "--split-at", "4"},
                  [](const Options& o) {
                    // In the case above, the 11 from --split-id-after stands although --split-at
                    // id follows it. Here no place is given, so it is 7 again, and the second
                    // --split-at adds a block without disturbing it.
                    EXPECT_EQ(o.device.faults.split_id_after, 7U);
                    EXPECT_EQ(o.device.faults.split_at, (std::set<std::uint32_t>{4}));
                  }},
        ValidCase{
            "final_at_with_earlier_fault",
            {"--blocks", "10", "--final-at", "8", "--wrong-crc-at", "8", "--stall-after", "8"},
            [](const Options& o) {
              // Block 8 is final and faulty at once: faults at the --final-at block itself are
              // accepted, while a fault at a later block is refused. With 10 blocks the last is 9,
              // so 8 still lies before it, as --final-at demands.
              EXPECT_EQ(o.device.faults.final_at, 8U);
              EXPECT_FALSE(o.device.faults.no_final);
            }},
        ValidCase{"no_final",
                  {"--no-final"},
                  [](const Options& o) {
                    EXPECT_TRUE(o.device.faults.no_final);
                    // An optional, since 0 is a block number and could not stand for "not given".
                    EXPECT_FALSE(o.device.faults.final_at.has_value());
                  }},
        ValidCase{"stall",
                  {"--stall-after", "507"},
                  [](const Options& o) {
                    // The last of 508 blocks. A value of 508 would be past the end.
                    EXPECT_EQ(o.device.faults.stall_after, 507U);
                    // Both stall options fill stall_after, and this flag tells them apart. One
                    // list can therefore describe one kind of stall, and giving both options is
                    // refused.
                    EXPECT_FALSE(o.device.soft_stall);
                  }},
        ValidCase{"soft_stall",
                  {"--stall-soft-after", "0"},
                  [](const Options& o) {
                    // Zero names the first block; it must not be read as "no stall".
                    EXPECT_EQ(o.device.faults.stall_after, 0U);
                    EXPECT_TRUE(o.device.soft_stall);
                  }},
        ValidCase{"production_line_device",
                  {"--id-delay-ms", "600", "--boot-ms", "3000", "--after-pusk-id", "Q A 2",
                   "--reenumerate-after-pusk", "0", "--on-connect", "banner:12"},
                  [](const Options& o) {
                    EXPECT_EQ(o.device.id_delay_ms, 600U);
                    EXPECT_EQ(o.device.boot_ms, 3000U);
                    // An empty optional does not compare equal to 0, so this also shows that a
                    // delay of 0 ms was recorded as given and not dropped as unset.
                    EXPECT_EQ(o.device.reenumerate_after_pusk_ms, 0U);
                    EXPECT_EQ(o.device.on_connect, BannerText(12));
                    // Pins the length by itself: the comparison above could still hold if
                    // BannerText returned the wrong number of bytes on both sides.
                    EXPECT_EQ(o.device.on_connect.size(), 12U);
                  }},
        ValidCase{"hardest_honest_device",
                  {"--strict", "--noise-every-ms", "250", "--stray-after-id", "2e",
                   "--after-pusk-id-hex", "51 2e 35 0d0a", "--seed", "9"},
                  [](const Options& o) {
                    EXPECT_TRUE(o.device.strict);
                    EXPECT_EQ(o.device.noise_every_ms, 250U);
                    EXPECT_EQ(o.device.id_stray, Bytes("."));
                    // The pairs 51 2e 35 0d 0a spell "Q.5" and a line end, bytes that are awkward
                    // to pass as plain text on a command line.
                    EXPECT_EQ(o.device.after_pusk_id, Bytes("Q.5\r\n"));
                    // What the device says after "PUSK" is set apart from its first
                    // identification, which keeps its default here.
                    EXPECT_EQ(o.device.id_reply, Bytes("QUORVANDELL A1 8.5"));
                    EXPECT_EQ(o.seed, 9U);
                  }},
        ValidCase{"lenient_by_default",
                  {},
                  [](const Options& o) {
                    EXPECT_FALSE(o.device.strict);
                    // Quiet is an empty optional as well, because --noise-every-ms 0 is refused.
                    EXPECT_FALSE(o.device.noise_every_ms.has_value());
                    EXPECT_TRUE(o.device.id_stray.empty());
                  }},
        ValidCase{"on_connect_nul",
                  {"--on-connect=nul"},
                  [](const Options& o) {
                    // Written as a vector because Bytes("\0") would give nothing: a view made from
                    // a literal ends at its first zero byte.
                    EXPECT_EQ(o.device.on_connect, (std::vector<std::uint8_t>{0}));
                  }},
        ValidCase{"stream_after_identification",
                  {"--id", "QUORVANDELL A1 8.4 ", "--id-then-banner", "100000", "--byte-paced"},
                  [](const Options& o) {
                    // The trailing blank is part of the reply and must survive parsing.
                    EXPECT_EQ(o.device.id_reply, Bytes("QUORVANDELL A1 8.4 "));
                    // The long stream is kept out of id_reply; the device sends the trailer right
                    // behind the identification, as part of the same reply.
                    EXPECT_EQ(o.device.id_trailer.size(), 100000U);
                  }},
        ValidCase{"controlled_empty_line",
                  {"--control", "--absent"},
                  [](const Options& o) {
                    EXPECT_TRUE(o.control);
                    EXPECT_TRUE(o.absent);
                  }},
        ValidCase{"last_block_fault",
                  {"--blocks", "4", "--hangup-after", "3", "--silent-at", "3"},
                  [](const Options& o) {
                    EXPECT_EQ(o.blocks, 4U);
                    // 3 is the last of 4 blocks counted from 0, so it is in range for both faults,
                    // and one block may carry the two together.
                    EXPECT_EQ(o.device.faults.hangup_after, 3U);
                    EXPECT_TRUE(o.device.faults.silent_at.contains(3));
                  }}),
    [](const auto& p) { return p.param.name; });

// Help is neither a success nor a mistake: options stay empty although nothing was wrong. A caller
// has to look at help before it takes an empty optional for an error.
TEST(Options, HelpStopsParsing) {
  const ParsedArgs p = Parse({"--help"});
  EXPECT_TRUE(p.help);
  EXPECT_FALSE(p.options.has_value());
}

// One refused command line. The message is a piece of the error that points to the broken rule, so
// the rest of the text can be reworded without failing the test. An empty message would be found
// in any error and check nothing.
struct InvalidCase {
  const char* name;
  std::vector<std::string_view> args;
  std::string_view message;
};

class InvalidArgsTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidArgsTest, IsRejected) {
  const ParsedArgs p = Parse(GetParam().args);
  EXPECT_FALSE(p.options.has_value());
  EXPECT_NE(p.error.find(GetParam().message), std::string::npos) << p.error;
}

// Several limits are tried one step outside: 1001 where 1000 is the most, 0 where the range starts
// at 1. Block numbers are tried at the count itself: with --blocks 4 the last valid one is 3, so 4
// is refused. Some texts quote a number that depends on other settings, such as "between 1 and 17"
// for the default reply of 18 bytes, where a cut after 18 would leave nothing for the second part.
// Changing a default therefore changes expected texts here too.
INSTANTIATE_TEST_SUITE_P(
    Options, InvalidArgsTest,
    testing::Values(
        InvalidCase{"unknown", {"--bogus"}, "unknown option"},
        InvalidCase{"missing_value", {"--name"}, "needs a value"},
        InvalidCase{"not_a_number", {"--blocks", "12x"}, "whole number"},
        InvalidCase{"negative", {"--slow-ms", "-1"}, "whole number"},
        InvalidCase{"no_blocks", {"--blocks", "0"}, "--blocks"},
        InvalidCase{"fault_past_end", {"--blocks", "4", "--garbage-at", "4"}, "only 4 blocks"},
        InvalidCase{"hangup_past_end", {"--hangup-after", "508"}, "only 508"},
        InvalidCase{"two_ids", {"--id", "A", "--foreign-id"}, "exclude"},
        InvalidCase{"odd_hex", {"--id-hex", "515"}, "hex"},
        InvalidCase{"empty_id", {"--id", ""}, "empty"},
        InvalidCase{"name_with_slash", {"--name", "a/b"}, "plain file name"},
        InvalidCase{"flag_with_value", {"--paced=1"}, "takes no value"},
        InvalidCase{"jitter_zero", {"--jitter-ms", "0"}, "between 1 and 1000"},
        InvalidCase{"jitter_too_long", {"--jitter-ms", "1001"}, "between 1 and 1000"},
        InvalidCase{"jitter_fraction", {"--jitter-ms", "0.5"}, "whole number"},
        InvalidCase{"seed_negative", {"--seed", "-3"}, "whole number"},
        InvalidCase{"seed_too_big", {"--seed", "18446744073709551616"}, "whole number"},
        InvalidCase{"adapter_zero", {"--adapter-timer-ms", "0"}, "between 1 and 1000"},
        InvalidCase{"jitter_and_byte_paced", {"--jitter-ms", "2", "--byte-paced"}, "exclude"},
        InvalidCase{
            "jitter_and_adapter", {"--jitter-ms", "2", "--adapter-timer-ms", "1"}, "exclude"},
        InvalidCase{
            "adapter_and_byte_paced", {"--adapter-timer-ms", "1", "--byte-paced"}, "exclude"},
        InvalidCase{"split_pause_too_long", {"--split-pause-ms", "10001"}, "at most"},
        InvalidCase{"split_at_word", {"--split-at", "ident"}, "block number or 'id'"},
        InvalidCase{"split_one_byte_id", {"--split-at", "id", "--id", "Q"}, "one-byte"},
        InvalidCase{"split_id_after_whole_reply", {"--split-id-after", "18"}, "between 1 and 17"},
        InvalidCase{"split_id_after_nothing", {"--split-id-after", "0"}, "between 1"},
        InvalidCase{"final_at_last", {"--blocks", "4", "--final-at", "3"}, "before the last"},
        InvalidCase{"final_at_one_block", {"--blocks", "1", "--final-at", "0"}, "before the last"},
        InvalidCase{"final_at_and_no_final", {"--final-at", "3", "--no-final"}, "exclude"},
        InvalidCase{"fault_after_final_at",
                    {"--final-at", "3", "--silent-at", "4"},
                    "comes after --final-at 3"},
        InvalidCase{"hangup_after_final_at", {"--final-at", "3", "--hangup-after", "5"}, "block 5"},
        InvalidCase{
            "stall_after_final_at", {"--final-at", "3", "--stall-soft-after", "4"}, "block 4"},
        InvalidCase{"stall_past_end", {"--blocks", "4", "--stall-after", "4"}, "only 4"},
        InvalidCase{"two_stalls", {"--stall-after", "1", "--stall-soft-after", "2"}, "exclude"},
        InvalidCase{"stall_and_hangup", {"--stall-after", "1", "--hangup-after", "2"}, "exclude"},
        // The terminal's owner holds the line: no link of ours, no unplugging, no flow stop.
        InvalidCase{
            "terminal_and_link", {"--terminal", "/dev/pts/9", "--ports-dir", "/tmp"}, "exclude"},
        InvalidCase{
            "terminal_and_hangup", {"--terminal", "/dev/pts/9", "--hangup-after", "2"}, "exclude"},
        InvalidCase{
            "terminal_and_stall", {"--terminal", "/dev/pts/9", "--stall-after", "2"}, "exclude"},
        InvalidCase{"no_final_with_value", {"--no-final=1"}, "takes no value"},
        InvalidCase{"id_delay_too_long", {"--id-delay-ms", "60001"}, "at most 60000"},
        InvalidCase{"boot_too_long", {"--boot-ms", "600001"}, "at most 600000"},
        InvalidCase{
            "reenumerate_too_long", {"--reenumerate-after-pusk", "600001"}, "at most 600000"},
        InvalidCase{"on_connect_word", {"--on-connect", "break"}, "'nul' or 'banner:N'"},
        InvalidCase{"on_connect_no_banner", {"--on-connect", "banner:"}, "'nul' or 'banner:N'"},
        InvalidCase{"id_then_nothing", {"--id-then-banner", "0"}, "between 1"},
        InvalidCase{
            "id_then_banner_banner", {"--banner-bytes", "9", "--id-then-banner", "9"}, "exclude"},
        InvalidCase{"terminal_and_reenumerate",
                    {"--terminal", "/dev/pts/9", "--reenumerate-after-pusk", "10"},
                    "exclude"},
        InvalidCase{"gadget_without_terminal", {"--gadget", "/tmp/g"}, "needs --terminal"},
        // A device that never goes away has no reset to take time over.
        InvalidCase{"reset_without_reenumerate", {"--reset-ms", "2"}, "needs --reenumerate"},
        InvalidCase{"reset_too_long",
                    {"--reenumerate-after-pusk", "10", "--reset-ms", "1001"},
                    "at most 1000"},
        InvalidCase{"gadget_with_own_pty",
                    {"--gadget", "/tmp/g", "--ports-dir", "/tmp/ports"},
                    "needs --terminal"},
        InvalidCase{"control_with_value", {"--control=x"}, "takes no value"},
        InvalidCase{"strict_with_value", {"--strict=1"}, "takes no value"},
        InvalidCase{"noise_zero", {"--noise-every-ms", "0"}, "between 1 and 600000"},
        InvalidCase{"noise_too_rare", {"--noise-every-ms", "600001"}, "between 1 and 600000"},
        InvalidCase{"stray_not_hex", {"--stray-after-id", "."}, "--stray-after-id needs pairs"},
        InvalidCase{"stray_empty", {"--stray-after-id", ""}, "hex digits"},
        InvalidCase{"after_pusk_odd_hex", {"--after-pusk-id-hex", "0d0"}, "hex digits"},
        InvalidCase{
            "two_after_pusk_ids", {"--after-pusk-id", "Q", "--after-pusk-id-hex", "51"}, "exclude"},
        InvalidCase{"restart_zero", {"--restart-after-idle-ms", "0"}, "between 1 and 600000"},
        InvalidCase{
            "restart_too_long", {"--restart-after-idle-ms", "600001"}, "between 1 and 600000"}),
    [](const auto& p) { return p.param.name; });

// A device that replaces another on the line starts from scratch; only the line stays.
TEST(DeviceArgs, KeepTheLineAndResetTheDevice) {
  // Settings of both kinds are mixed on purpose: --paced, --blocks and --name belong to the line,
  // --wrong-crc-at and --boot-ms to the device on it.
  const std::vector<std::string_view> line_args = {
      "--paced", "--blocks", "12", "--name", "COM4", "--wrong-crc-at", "3", "--boot-ms", "50"};
  const ParsedArgs line = Parse(line_args);
  ASSERT_TRUE(line.options.has_value()) << line.error;
  const std::vector<std::string_view> args = {"--id", "Q A 2", "--late-at", "11"};
  // The result is a complete Options again: the line's part is taken over from the second
  // argument, while the device part starts from its defaults before the new list is applied.
  const ParsedArgs p = ParseDeviceArgs(args, *line.options);
  ASSERT_TRUE(p.options.has_value()) << p.error;
  EXPECT_TRUE(p.options->paced);
  EXPECT_EQ(p.options->blocks, 12U);
  EXPECT_EQ(p.options->name, "COM4");
  EXPECT_EQ(p.options->device.id_reply, Bytes("Q A 2"));
  // 11 is the last block of the 12 that the line was given; a device list cannot change that
  // count, since --blocks is not a device option.
  EXPECT_EQ(p.options->device.faults.late_at, (std::set<std::uint32_t>{11}));
  // The line's list had put block 3 in this set. It would still be there if the new device's
  // faults were added to the old ones.
  EXPECT_TRUE(p.options->device.faults.wrong_crc_at.empty());
  // Was 50 in the line's list and is back to the default.
  EXPECT_EQ(p.options->device.boot_ms, 0U);
}

// A native USB device that comes back long after the boot wait, strict and noisy, described
// on the control channel: the line's seed stays the line's.
TEST(DeviceArgs, TakeTheHardestDeviceAndKeepTheLinesSeed) {
  const std::vector<std::string_view> line_args = {"--seed", "42", "--control"};
  const ParsedArgs line = Parse(line_args);
  ASSERT_TRUE(line.options.has_value()) << line.error;
  // The list is flat, whatever its layout suggests: --noise-every-ms takes the 300 that begins the
  // next row, and --stray-after-id takes the "00" at the end.
  const std::vector<std::string_view> args = {
      "--strict", "--reenumerate-after-pusk", "15000",    "--noise-every-ms",
      "300",      "--after-pusk-id-hex",      "51 0d 0a", "--stray-after-id",
      "00"};
  const ParsedArgs p = ParseDeviceArgs(args, *line.options);
  ASSERT_TRUE(p.options.has_value()) << p.error;
  // The device list has no --seed, so 42 can only have come from the line; the default would be 1.
  EXPECT_EQ(p.options->seed, 42U);
  EXPECT_TRUE(p.options->device.strict);
  EXPECT_EQ(p.options->device.reenumerate_after_pusk_ms, 15000U);
  EXPECT_EQ(p.options->device.noise_every_ms, 300U);
  EXPECT_EQ(p.options->device.after_pusk_id, (std::vector<std::uint8_t>{0x51, 0x0D, 0x0A}));
  // One zero byte, which is not the same as an empty value: an empty --stray-after-id is refused.
  EXPECT_EQ(p.options->device.id_stray, (std::vector<std::uint8_t>{0x00}));
  // The next device is lenient and quiet unless it says otherwise.
  const std::vector<std::string_view> plain = {"--id", "Q A 2"};
  // The Options that describe the strict device now serve as the line, as happens when devices
  // follow one another. If its device part were carried over, the three checks below would fail.
  const ParsedArgs next = ParseDeviceArgs(plain, *p.options);
  ASSERT_TRUE(next.options.has_value()) << next.error;
  EXPECT_FALSE(next.options->device.strict);
  EXPECT_FALSE(next.options->device.noise_every_ms.has_value());
  EXPECT_FALSE(next.options->device.reenumerate_after_pusk_ms.has_value());
}

// In a full list --blocks needs a value. It has none here, and the expected text is still "unknown
// device option", so the name has to be looked up before a missing value is reported. Even --help
// counts as unknown in a device list.
TEST(DeviceArgs, RefuseTheLinesOwnOptions) {
  const Options line;
  for (const std::string_view option : {"--paced", "--control", "--help", "--blocks"}) {
    // One option per list, so a refusal can come from that option alone.
    const std::vector<std::string_view> args = {option};
    const ParsedArgs p = ParseDeviceArgs(args, line);
    EXPECT_FALSE(p.options.has_value()) << option;
    EXPECT_NE(p.error.find("unknown device option"), std::string::npos) << p.error;
  }
}

}  // namespace
}  // namespace devsim
