// What the programs write as JSON, read back by a reader that is not ours: whatever bytes a
// device, a holder's command line or the system hands over, a strict parser takes the record,
// and text that was UTF-8 comes back as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "run/outcome.h"

namespace {

std::string randomBytes(std::mt19937& rng) {
  // Mostly ASCII with controls, UTF-8 sequences whole and cut, and bytes of other code pages.
  static const std::string pieces[] = {"A",
                                       "z",
                                       " ",
                                       "\"",
                                       "\\",
                                       "\x1b",
                                       std::string(1, '\0'),
                                       "\x7f",
                                       "\xC2\x9B",
                                       "\xD0\x9F",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "\xD0",
                                       "\xE2\x82",
                                       "\x80",
                                       "\xFF",
                                       "\xC0\xAF",
                                       "\xED\xA0\x80",
                                       "\xCF"};
  std::uniform_int_distribution<std::size_t> count(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string out;
  for (std::size_t n = count(rng); n > 0; --n) out += pieces[pick(rng)];
  return out;
}

bool wellFormedUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

TEST(JsonRead, EveryRecordParsesAndUtf8ComesBackWhole) {
  std::mt19937 rng(20261218);
  for (int i = 0; i < 5000; ++i) {
    run::Outcome o;
    o.port = "COM7";
    o.kind = run::Outcome::Kind::NotIdentified;
    o.reason = run::Outcome::Reason::NotIdentified;
    o.device = randomBytes(rng);
    o.version = randomBytes(rng);
    o.reply = randomBytes(rng);
    const std::string line = run::toJson(o);
    const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(parsed.is_discarded()) << line;
    ASSERT_TRUE(parsed.is_object()) << line;
    ASSERT_EQ(line.find('\n'), std::string::npos);
    if (!o.device.empty() && wellFormedUtf8(o.device)) {
      EXPECT_EQ(parsed.at("device").get<std::string>(), o.device) << line;
    }
  }
}

}  // namespace
