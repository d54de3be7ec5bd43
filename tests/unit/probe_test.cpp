/*
 * Drives a DeviceProbe through its port and reply entry points and compares everything it emits,
 * values and order included, with an expected list. A fixture links the probe's outputs to one
 * recorder, so events from different outputs land in a single sequence. The reply table runs each
 * chunk through a fresh probe and then through the free function identification, so both must
 * agree on the verdict and the words. Small builders spell out the two possible event sequences
 * for a reply, and the last tests pin the splitting and formatting helpers directly.
 */
#include <gtest/gtest.h>

#include "elements/cp1251.h"
#include "probe/device_probe.h"
#include "recorder.h"

namespace {

using elements::Value;
using testing_support::Emitted;
using testing_support::I;
using testing_support::S;

// The linked callbacks hold pointers into this object (the recorder's address and this), so a
// fixture must stay where it was built; copying one would leave the copy's probe writing to the
// old recorder.
struct ProbeFixture {
  probe::DeviceProbe p;
  testing_support::Recorder rec;
  ProbeFixture() {
    p.onSend.link(rec.input("send"));
    p.onStatus.link(rec.input("status"));
    p.onOpenPort.link(rec.input("open"));
    p.onNotFound.link(rec.input("notfound"));
    // Linked by hand rather than through rec.input so that Mode() is sampled inside the callback;
    // reading it after doReply returns could not show whether it was set before the event.
    p.onFound.link([this](const Value& v) {
      rec.events.push_back({"mode", I(p.Mode())});  // Mode is already 1 when onFound fires
      rec.events.push_back({"found", v});
    });
  }
};

// Only the literals are converted from UTF-8. The device and version are appended as raw bytes
// because replies already carry them in code page 1251, as the \xC0\xC1 case shows.
std::string status(const std::string& device, const std::string& version) {
  return elements::cp1251::fromUtf8("Устройство: ") + device +
         elements::cp1251::fromUtf8("   Текущая версия ПО: ") + version;
}
const std::string& notFound() {
  return probe::DeviceProbe::notFoundText();
}

TEST(Probe, TextsAreTheExactCodePage1251Bytes) {
  EXPECT_EQ(elements::cp1251::toUtf8(notFound()), "На этом порту устройств не найдено.");
}

TEST(Probe, OpenReportZeroGivesNotFoundWithoutQuery) {
  ProbeFixture f;
  f.p.doPortOpened(I(0));
  // Here notfound carries an empty Value, whereas a rejected reply carries its first word.
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"notfound", Value()}, {"status", S(notFound())}}));
}

TEST(Probe, OpenReportOfAPortSendsVersOnce) {
  for (int port : {1, 3, 255}) {
    ProbeFixture f;
    f.p.doPortOpened(I(port));
    EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"send", S("VERS")}}));
  }
}

TEST(Probe, PortChosenIsPassedOnUnchanged) {
  ProbeFixture f;
  f.p.doPortChosen(S("COM7"));
  EXPECT_EQ(f.rec.events, (std::vector<Emitted>{{"open", S("COM7")}}));
}

struct ReplyCase {
  const char* name;
  std::string chunk;
  std::vector<Emitted> expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in failures
  // instead of dumping the struct's bytes.
  friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, JudgedOnItsOwn) {
  ProbeFixture f;
  f.p.doReply(S(GetParam().chunk));
  EXPECT_EQ(f.rec.events, GetParam().expected);
  // The verdict is read from the last expected event: identified() ends with "found", rejected()
  // with "status". The empty check keeps back() defined.
  const bool found = !GetParam().expected.empty() && GetParam().expected.back().point == "found";
  EXPECT_EQ(f.p.Mode(), found ? 1 : 0);
  // The rule on its own, as a front end that asks without the probe uses it, says the same.
  const auto named = probe::identification(GetParam().chunk);
  // ASSERT stops the test here on a mismatch, since the lines below dereference named.
  ASSERT_EQ(named.has_value(), found);
  if (found) {
    EXPECT_EQ(S(named->word), GetParam().expected.back().value);
    EXPECT_EQ(S(status(named->designation, named->version)), GetParam().expected.front().value);
  }
}

std::vector<Emitted> identified(const std::string& word, const std::string& device,
                                const std::string& version) {
  return {{"status", S(status(device, version))}, {"mode", I(1)}, {"found", S(word)}};
}
// The value of notfound is the text before the first space, so a chunk with a leading space gives
// an empty one.
std::vector<Emitted> rejected(const std::string& why) {
  return {{"notfound", S(why)}, {"status", S(notFound())}};
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, Replies,
    ::testing::Values(
        ReplyCase{"plain", "QUORVANDELL A1 2.0", identified("QUORVANDELL", "A1", "2.0")},
        ReplyCase{"lower_case", "quorvandell A1 2.0", identified("quorvandell", "A1", "2.0")},
        ReplyCase{"word_alone", "QUORVANDELL", rejected("QUORVANDELL")},
        ReplyCase{"empty", "", rejected("")},
        ReplyCase{"no_version", "QUORVANDELL A1", identified("QUORVANDELL", "A1", "")},
        ReplyCase{"trailing_space", "QUORVANDELL ", identified("QUORVANDELL", "", "")},
        ReplyCase{"two_spaces", "QUORVANDELL  A1 2.0", identified("QUORVANDELL", "", "A1")},
        ReplyCase{"leading_space", " QUORVANDELL A1 2.0", rejected("")},
        ReplyCase{"longer_word", "QUORVANDELLX A1 2.0", rejected("QUORVANDELLX")},
        ReplyCase{"foreign", "OTHERDEVICE B2 1.0", rejected("OTHERDEVICE")},
        ReplyCase{"extra_words", "QUORVANDELL A1 2.0 more words",
                  identified("QUORVANDELL", "A1", "2.0")},
        ReplyCase{"crlf_stays_in_version", "QUORVANDELL A1 2.0\r\n",
                  identified("QUORVANDELL", "A1", "2.0\r\n")},
        ReplyCase{"crlf_in_word_one", "QUORVANDELL\r\n A1", rejected("QUORVANDELL\r\n")},
        ReplyCase{"tab_is_not_a_separator", "QUORVANDELL\tA1 2.0", rejected("QUORVANDELL\tA1")},
        ReplyCase{"cp1251_designation", "QUORVANDELL \xC0\xC1 8.5",
                  identified("QUORVANDELL", "\xC0\xC1", "8.5")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Probe, AReplySplitInsideWordOneIsNotFoundTwice) {
  ProbeFixture f;
  f.p.doReply(S("QUORV"));
  f.p.doReply(S("ANDELL A1 2.0"));
  // The second chunk is split afresh, giving "ANDELL" as its first word; nothing of "QUORV" is
  // carried over.
  std::vector<Emitted> expected = rejected("QUORV");
  for (const auto& e : rejected("ANDELL")) expected.push_back(e);
  EXPECT_EQ(f.rec.events, expected);
  EXPECT_EQ(f.p.Mode(), 0);
}

TEST(Probe, ModeStaysOneOnceIdentified) {
  ProbeFixture f;
  EXPECT_EQ(f.p.Mode(), 0);
  f.p.doReply(S("QUORVANDELL A1 2.0"));
  EXPECT_EQ(f.p.Mode(), 1);
  f.p.doPortOpened(I(0));
  f.p.doPortOpened(I(3));
  EXPECT_EQ(f.p.Mode(), 1);
  // Even a second identification, which the flow never routes here, does not turn it back.
  f.p.doReply(S("QUORVANDELL A1 2.0"));
  EXPECT_EQ(f.p.Mode(), 1);
}

// Every single space ends a word, so "a  b" yields an empty middle word; missing words are empty
// and a fourth is dropped.
TEST(Probe, SplitWordsRule) {
  using W = std::array<std::string, 3>;
  EXPECT_EQ(probe::splitWords("a b c d"), (W{"a", "b", "c"}));
  EXPECT_EQ(probe::splitWords("a"), (W{"a", "", ""}));
  EXPECT_EQ(probe::splitWords("a  b"), (W{"a", "", "b"}));
  EXPECT_EQ(probe::splitWords(" a"), (W{"", "a", ""}));
}

TEST(Probe, StatusFormatInsertsValuesOnce) {
  // Replacing %1 and then %2 in turn would also rewrite the inserted "%2"; the expected "%2-x"
  // rules that out.
  EXPECT_EQ(probe::formatStatus("%1-%2", "%2", "x"), "%2-x");
}

}  // namespace
