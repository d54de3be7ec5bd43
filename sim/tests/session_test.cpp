/*
 * Checks that a Session ties one device to its number, its connect and removal times and its own
 * counts, and that Build puts these into one report. Bytes take one of two paths: through device()
 * while the device is there, or through AbsentByte once Remove was called, and the two are counted
 * apart. The last tests cover the helpers that turn options into a device configuration and make
 * per-device file names.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace devsim {
namespace {

using std::chrono::milliseconds;

const TimePoint kStart = TimePoint(std::chrono::seconds(50));

// The braces still pick the iterator-pair constructor, since an iterator cannot become a byte. The
// size comes from the view, not from a terminating zero.
std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Goes straight to the device, so it stands for bytes that arrive while the device is connected;
// those after a removal have to go through AbsentByte.
void Feed(Session& s, std::string_view bytes) {
  for (const char c : bytes) s.device().Consume(static_cast<std::uint8_t>(c));
}

DeviceOptions Named(std::string_view id) {
  DeviceOptions o;
  o.id_reply = Bytes(id);
  return o;
}

TEST(Session, ReportNamesTheDeviceAndWhenItWasThere) {
  // Start and connection are separate times. Both reported times count from the start, so the
  // removal is at 4000 ms and not at the 2500 ms that passed since the connection.
  Session s(2, Named("Q A 2"), 4, kStart, kStart + milliseconds(1500));
  Feed(s, "VERS");
  s.Remove(kStart + milliseconds(4000));
  const Report r = s.Build(std::string("/tmp/image.dev2"));
  EXPECT_EQ(r.device, 2U);
  EXPECT_EQ(r.identification, Bytes("Q A 2"));
  EXPECT_FALSE(r.after_pusk_identification.has_value());
  EXPECT_EQ(r.queries, 1U);
  EXPECT_FALSE(r.present);
  // The fallback of -1 turns a missing time into a plain mismatch instead of a read of an empty
  // optional.
  EXPECT_DOUBLE_EQ(r.connected_ms.value_or(-1), 1500.0);
  EXPECT_DOUBLE_EQ(r.removed_ms.value_or(-1), 4000.0);
  EXPECT_EQ(r.image_file, "/tmp/image.dev2");
}

TEST(Session, PresentDeviceHasNoRemovalTime) {
  DeviceOptions o = Named("Q A 1");
  o.after_pusk_id = Bytes("Q A 3");
  const Session s(1, o, 4, kStart, kStart);
  const Report r = s.Build(std::nullopt);
  EXPECT_TRUE(r.present);
  EXPECT_FALSE(r.removed_ms.has_value());
  EXPECT_EQ(r.after_pusk_identification, Bytes("Q A 3"));
  EXPECT_FALSE(r.image_file.has_value());
}

// What the host sends into the empty line after a device left is that device's business: it
// shows whether the host kept asking, or kept sending the image to nobody.
TEST(Session, CountsBytesAndQueriesWhileAbsentApartFromItsOwn) {
  Session s(1, Named("Q A 1"), 4, kStart, kStart);
  Feed(s, "VERS");
  s.Remove(kStart + milliseconds(10));
  // Twelve bytes with two whole words: the unfinished "VE" breaks off at the next 'V', which must
  // itself begin the second match. The query fed before the removal stays the device's only own
  // one.
  for (const char c : std::string_view("VERSxxVEVERS")) s.AbsentByte(static_cast<std::uint8_t>(c));
  const Report r = s.Build(std::nullopt);
  EXPECT_EQ(r.bytes_while_absent, 12U);
  EXPECT_EQ(r.queries_while_absent, 2U);
  EXPECT_EQ(r.queries, 1U);
  EXPECT_EQ(r.bytes_received, 0U);
}

TEST(Session, RestartForgetsTheImageButNotTheDevice) {
  Session s(3, Named("Q A 1"), 4, kStart, kStart);
  // One query and three image bytes, so the zeros after the restart show that both counts were
  // dropped.
  Feed(s, "VERSabc");
  s.Restart();
  const Report r = s.Build(std::nullopt);
  EXPECT_EQ(r.device, 3U);
  EXPECT_EQ(r.bytes_received, 0U);
  EXPECT_EQ(r.queries, 0U);
  EXPECT_EQ(r.restarts, 1U);
}

TEST(Session, ConfigCarriesTheDeviceOptions) {
  DeviceOptions o = Named("Q A 1");
  o.id_delay_ms = 600;
  o.late_ms = 70;
  // The configuration only holds whether booting takes time, so 1 ms is enough to set slow_boot;
  // the default options at the end leave it unset.
  o.boot_ms = 1;
  o.id_trailer = Bytes("log");
  o.id_stray = Bytes(".");
  o.strict = true;
  // The image length is passed on its own because it belongs to the line and is the same for every
  // device.
  const DeviceConfig c = ConfigFor(o, 9);
  EXPECT_TRUE(c.strict);
  EXPECT_EQ(c.id_stray, Bytes("."));
  EXPECT_EQ(c.blocks, 9U);
  EXPECT_EQ(c.id_delay_ms, 600U);
  EXPECT_EQ(c.late_ms, 70U);
  EXPECT_TRUE(c.slow_boot);
  EXPECT_EQ(c.id_trailer, Bytes("log"));
  EXPECT_FALSE(ConfigFor(Named("Q"), 9).slow_boot);
}

// The suffix goes after the whole path, extension included, and the number is not padded.
TEST(Session, PerDeviceFilesSitNextToTheLinesFile) {
  EXPECT_EQ(PerDevicePath("/tmp/r/report.json", 1), "/tmp/r/report.json.dev1");
  EXPECT_EQ(PerDevicePath("image", 12), "image.dev12");
}

}  // namespace
}  // namespace devsim
