// An answer on the line, read as the device means it: line noise, CR LF and stray bytes around
// a whole answer change nothing; a cut or version-less answer names nobody.
#include <gtest/gtest.h>

#include <string>

#include "line/heard_answer.h"

namespace {

using line::HeardAnswer;
using Kind = HeardAnswer::Kind;

TEST(HeardAnswer, ReadsWhatTheDeviceMeans) {
  using namespace std::string_literals;
  // Rows containing a zero byte need the s suffix, since a plain literal converted to std::string
  // would end at the first zero.
  const struct {
    std::string bytes;
    // When set, even an answer that looks complete reads as Other, because its version may have
    // lost its end.
    bool cut;
    Kind kind;
    std::string version;   // as meant
    // Keeps the bytes stuck to the version, such as the line end in "8.5\r\n" that the meant
    // version drops. A space ends both, so "8.4 extra" gives "8.4" twice.
    std::string received;  // as received
  } cases[] = {
      {"QUORVANDELL A1 8.5", false, Kind::Ours, "8.5", "8.5"},
      {"QUORVANDELL A1 8.5\r\n", false, Kind::Ours, "8.5", "8.5\r\n"},
      {"QUORVANDELL A1 8.5\0"s, false, Kind::Ours, "8.5", "8.5\0"s},
      {"QUORVANDELL A1 8.5.", false, Kind::Ours, "8.5", "8.5."},
      {"QUORVANDELL A1 8.5\xFF", false, Kind::Ours, "8.5", "8.5\xFF"},
      {"\0\xFFQUORVANDELL A1 8.4"s, false, Kind::Ours, "8.4", "8.4"},
      {"quorvandell A1 8.4 extra", false, Kind::Ours, "8.4", "8.4"},
      {"QUORVANDELL A1 8.5.1", false, Kind::Ours, "8.5.1", "8.5.1"},
      {"QUORVANDELL A1 8.4", true, Kind::Other, "", ""},
      {"QUORVANDELL A1", false, Kind::Other, "", ""},
      {"QUORVANDELL A1 \r\n", false, Kind::Other, "", ""},
      {"OTHERDEVICE B2 1.0", false, Kind::Other, "", ""},
      {"\x12\x34", false, Kind::Noise, "", ""},
      {"\x12\x34"
       "FZ",
       false, Kind::Noise, "", ""},
      {"\0\0\r\n\xFF\xFF\x7F"s, false, Kind::Noise, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const HeardAnswer a = line::readAnswer(c.bytes, c.cut);
    EXPECT_EQ(a.kind, c.kind);
    // The empty strings in the other rows are placeholders and are not compared.
    if (c.kind != Kind::Ours) continue;
    EXPECT_EQ(a.meant.designation, "A1");
    EXPECT_EQ(a.meant.version, c.version);
    EXPECT_EQ(a.received.version, c.received);
    // Bytes ahead of the word are cut off, while its letter case stays as received.
    EXPECT_TRUE(a.fromWord.rfind("QUORVANDELL", 0) == 0 || a.fromWord.rfind("quorvandell", 0) == 0)
        << "the update starts from the identification word";
  }
}

TEST(HeardAnswer, AVersionNamesTheEditionsWhateverEndsIt) {
  for (const char* v : {"8.5", "8.5\r\n", "8.5.", "8.5\r"})
    EXPECT_TRUE(line::namesVersion(v, "8.5"));
  // Sharing a beginning is not enough: "8.55" and "8.5.1" both start with "8.5", and "8" is only
  // its start. An empty version names no edition.
  for (const char* v : {"8.4", "8.55", "8.5.1", "", "8"})
    EXPECT_FALSE(line::namesVersion(v, "8.5"));
}

}  // namespace
