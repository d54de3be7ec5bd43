#include "options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {
namespace {

ParsedArgs Parse(const std::vector<std::string_view>& args) {
  return ParseArgs(args);
}

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(Options, DefaultsDescribeTheRealDevice) {
  const ParsedArgs p = Parse({});
  ASSERT_TRUE(p.options.has_value()) << p.error;
  EXPECT_EQ(p.options->id_reply, Bytes("QUORVANDELL A1 8.5"));
  EXPECT_EQ(p.options->blocks, 508U);
  EXPECT_EQ(p.options->bit_rate, 38462U);
  EXPECT_EQ(p.options->split_pause_ms, 50U);
  EXPECT_FALSE(p.options->paced);
  EXPECT_TRUE(p.options->ports_dir.empty());
}

struct ValidCase {
  const char* name;
  std::vector<std::string_view> args;
  std::function<void(const Options&)> check;
};

class ValidArgsTest : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidArgsTest, Parses) {
  const ParsedArgs p = Parse(GetParam().args);
  ASSERT_TRUE(p.options.has_value()) << p.error;
  GetParam().check(*p.options);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ValidArgsTest,
    testing::Values(
        ValidCase{"port",
                  {"--ports-dir", "/tmp/ports", "--name", "COM7"},
                  [](const Options& o) {
                    EXPECT_EQ(o.ports_dir, "/tmp/ports");
                    EXPECT_EQ(o.name, "COM7");
                  }},
        ValidCase{"inline_value",
                  {"--id=AB C"},
                  [](const Options& o) { EXPECT_EQ(o.id_reply, Bytes("AB C")); }},
        ValidCase{"id_hex",
                  {"--id-hex", "51 55 0d0A"},
                  [](const Options& o) {
                    EXPECT_EQ(o.id_reply, (std::vector<std::uint8_t>{0x51, 0x55, 0x0D, 0x0A}));
                  }},
        ValidCase{"foreign",
                  {"--foreign-id"},
                  [](const Options& o) { EXPECT_EQ(o.id_reply, Bytes("OTHERDEVICE B2 1.0")); }},
        ValidCase{"repeated_fault",
                  {"--wrong-crc-at", "3", "--wrong-crc-at=5"},
                  [](const Options& o) {
                    EXPECT_EQ(o.faults.wrong_crc_at, (std::set<std::uint32_t>{3, 5}));
                  }},
        ValidCase{"timing",
                  {"--paced", "--byte-paced", "--baud", "9600", "--slow-ms", "20"},
                  [](const Options& o) {
                    EXPECT_TRUE(o.paced);
                    EXPECT_TRUE(o.byte_paced);
                    EXPECT_EQ(o.bit_rate, 9600U);
                    EXPECT_EQ(o.slow_ms, 20U);
                  }},
        ValidCase{"last_block_fault",
                  {"--blocks", "4", "--hangup-after", "3", "--silent-at", "3"},
                  [](const Options& o) {
                    EXPECT_EQ(o.blocks, 4U);
                    EXPECT_EQ(o.faults.hangup_after, 3U);
                    EXPECT_TRUE(o.faults.silent_at.contains(3));
                  }}),
    [](const auto& p) { return p.param.name; });

TEST(Options, HelpStopsParsing) {
  const ParsedArgs p = Parse({"--help"});
  EXPECT_TRUE(p.help);
  EXPECT_FALSE(p.options.has_value());
}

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

INSTANTIATE_TEST_SUITE_P(
    Options, InvalidArgsTest,
    testing::Values(InvalidCase{"unknown", {"--bogus"}, "unknown option"},
                    InvalidCase{"missing_value", {"--name"}, "needs a value"},
                    InvalidCase{"not_a_number", {"--blocks", "12x"}, "whole number"},
                    InvalidCase{"negative", {"--slow-ms", "-1"}, "whole number"},
                    InvalidCase{"no_blocks", {"--blocks", "0"}, "--blocks"},
                    InvalidCase{
                        "fault_past_end", {"--blocks", "4", "--garbage-at", "4"}, "only 4 blocks"},
                    InvalidCase{"hangup_past_end", {"--hangup-after", "508"}, "only 508"},
                    InvalidCase{"two_ids", {"--id", "A", "--foreign-id"}, "exclude"},
                    InvalidCase{"odd_hex", {"--id-hex", "515"}, "hex"},
                    InvalidCase{"empty_id", {"--id", ""}, "empty"},
                    InvalidCase{"name_with_slash", {"--name", "a/b"}, "plain file name"},
                    InvalidCase{"flag_with_value", {"--paced=1"}, "takes no value"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace devsim
