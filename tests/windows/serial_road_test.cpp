// The Win32 serial link, under the whole flow and on its own, against the device simulator
// on a real pseudo-terminal that Wine shows as a COM port. scripts/test-windows starts the
// simulator for each case with the delivery or fault the case needs, names the port in
// UPDATER_TEST_PORT (and the faulty block in UPDATER_TEST_FAULT_BLOCK), and checks
// afterwards what the device saw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chain_window.h"
#include "elements/ascii.h"
#include "fake_window.h"
#include "firmware/firmware_image.h"
#include "flow_recorder.h"
#include "link/win32/port_listing.h"
#include "link/win32/unique_handle.h"
#include "link/win32/win32_backend.h"

namespace {

using namespace std::chrono_literals;
using windows_tests::pumpFor;
using windows_tests::pumpUntil;

// Deadlines only guard against hangs; nothing here judges speed.
constexpr auto kIdentifyDeadline = 20s;
constexpr auto kTransferDeadline = 300s;
constexpr auto kFailureDeadline = 60s;
constexpr auto kCloseDeadline = 10s;
// Well below the driver's own time-out for a block (100 ms per byte + 1000 ms: 26.6 s), so
// that only an abort can end the write in time.
constexpr auto kAbortDeadline = 10s;

constexpr std::string_view kQuery = "VERS";
// The simulator's default identification.
const std::string kIdentification = "QUORVANDELL A1 8.5";
constexpr std::size_t kBlockSize = 256;

const char* const kNotFound = "На этом порту устройств не найдено.";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string testPort() {
  return environment("UPDATER_TEST_PORT");
}

// CRC-16/MODBUS of the whole image, computed here on its own so that a shared mistake with
// the writer cannot hide.
std::string imageCrcText() {
  unsigned crc = 0xFFFF;
  for (const std::uint8_t byte : firmware::image()) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04X", crc & 0xFFFF);
  return text;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A whole flow over the real Win32 link, its chains run by a message-only window on this
// thread, its clock the multimedia timer.
struct Road {
  windows_tests::ChainWindow chain;
  testing_support::FakeWindow window{firmware::image(),
                                     std::make_unique<serial::Win32Backend>(chain.tasks().poster()),
                                     chain.ticks()};
  testing_support::FlowRecorder events;

  Road() {
    chain.onTick([this] { window.scheme->tick(); });
    window.scheme->setObserver(&events);
    window.scheme->start();
  }
  void choose(const std::string& name) { window.scheme->portEntryChosen(name); }
  bool identified() const { return window.writeButton.enabled; }
  bool finished() const { return window.okButton.visible; }
};

// The bare link on the simulator's port, its notifications run by a message-only window on
// this thread. Each notification reads what waits and keeps it as one chunk.
struct BareLink {
  windows_tests::ChainWindow chain;
  serial::Win32Backend backend{chain.tasks().poster()};
  std::vector<std::string> chunks;

  bool open(const std::string& port) {
    return backend.open(port, [this] {
      chunks.push_back(backend.read(backend.bytesWaiting()).value_or("<read not started>"));
    });
  }
  std::string received() const {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
  }
  // Pumps until `count` bytes have come in all.
  bool receive(std::size_t count) {
    return pumpUntil([&] { return received().size() >= count; }, kIdentifyDeadline);
  }
};

// How long a call took.
template <class Call>
std::chrono::steady_clock::duration timed(Call&& call) {
  const auto started = std::chrono::steady_clock::now();
  call();
  return std::chrono::steady_clock::now() - started;
}

class SerialRoad : public testing::Test {
 protected:
  void SetUp() override {
    port = testPort();
    ASSERT_FALSE(port.empty()) << "UPDATER_TEST_PORT names the simulator's port";
  }
  std::string port;
};

TEST_F(SerialRoad, ListsThePortAndCarriesTheImageToTheDevice) {
  Road road;
  ASSERT_TRUE(contains(road.window.portList.entries, port));
  road.choose(port);
  ASSERT_TRUE(pumpUntil([&] { return road.identified(); }, kIdentifyDeadline))
      << road.window.status();
  EXPECT_EQ(road.window.status().rfind("Устройство: ", 0), 0u) << road.window.status();
  EXPECT_FALSE(road.window.portList.enabled);

  road.window.scheme->writeClicked();
  EXPECT_FALSE(road.window.mainWindow.enabled);
  EXPECT_FALSE(road.window.writeButton.enabled);
  ASSERT_TRUE(pumpUntil([&] { return road.finished(); }, kTransferDeadline));

  EXPECT_TRUE(road.window.successLabel.visible);
  EXPECT_FALSE(road.window.errorLabel.visible);
  EXPECT_FALSE(road.window.errorImage.visible);
  EXPECT_TRUE(road.window.mainWindow.enabled);
  EXPECT_FALSE(road.window.uploadProgress.visible);
  EXPECT_EQ(road.window.uploadProgress.position, 507);
  EXPECT_EQ(road.window.crcEdit.value, imageCrcText());

  road.window.closeWindow();
  EXPECT_TRUE(serial::win32::portIsFree(port)) << "closing releases the port";
}

// Each fault the simulator plays at block k (a wrong CRC, silence, a burst of garbage, the
// device gone, a final answer too early or none at all) ends in the error panel with k
// blocks accepted.
TEST_F(SerialRoad, FaultyBlockEndsInTheErrorPanel) {
  const std::string block = environment("UPDATER_TEST_FAULT_BLOCK");
  ASSERT_FALSE(block.empty()) << "UPDATER_TEST_FAULT_BLOCK names the faulty block";
  Road road;
  road.choose(port);
  ASSERT_TRUE(pumpUntil([&] { return road.identified(); }, kIdentifyDeadline))
      << road.window.status();
  road.window.scheme->writeClicked();
  ASSERT_TRUE(pumpUntil([&] { return road.finished(); }, kFailureDeadline));

  EXPECT_TRUE(road.window.errorLabel.visible);
  EXPECT_TRUE(road.window.retryHintLabel.visible);
  EXPECT_TRUE(road.window.errorImage.visible);
  EXPECT_FALSE(road.window.successLabel.visible);
  EXPECT_TRUE(road.window.mainWindow.enabled);
  EXPECT_EQ(road.window.uploadProgress.position, std::stoi(block));
}

TEST_F(SerialRoad, PortHeldByAnotherIsLeftOutAndCannotBeOpened) {
  auto held = std::make_unique<serial::win32::UniqueHandle>(
      CreateFileA(serial::win32::devicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held->valid());

  Road road;
  EXPECT_FALSE(contains(road.window.portList.entries, port));
  road.choose(port);
  EXPECT_EQ(road.window.status(), kNotFound);
  ASSERT_FALSE(road.events.events.empty());
  EXPECT_EQ(road.events.events.back().rfind("not opened " + port, 0), 0u)
      << road.events.events.back();

  held.reset();
  road.choose(port);
  EXPECT_TRUE(pumpUntil([&] { return road.identified(); }, kIdentifyDeadline))
      << "free again once the other lets go: " << road.window.status();
}

TEST_F(SerialRoad, BadNamesOpenNothingAndTheNameIsOpenedAsChosen) {
  Road road;
  for (const std::string bad : {"COM", "COM0", "COM256", "LPT1", "", "COM1000", "C0M5"}) {
    road.choose(bad);
    EXPECT_EQ(road.window.status(), kNotFound) << bad;
    ASSERT_FALSE(road.events.events.empty()) << bad;
    EXPECT_EQ(road.events.events.back().rfind("not opened " + bad + " ", 0), 0u)
        << road.events.events.back();
  }
  const std::string lower = elements::ascii::lower(port);
  road.choose(lower);
  EXPECT_TRUE(pumpUntil([&] { return road.identified(); }, kIdentifyDeadline))
      << road.window.status();
  EXPECT_EQ(road.events.events.at(road.events.events.size() - 2).rfind("opened " + lower, 0), 0u)
      << "the name is opened as it was chosen";
}

TEST_F(SerialRoad, ClosingMidTransferReleasesThePortAtOnceAndNothingFollows) {
  Road road;
  road.choose(port);
  ASSERT_TRUE(pumpUntil([&] { return road.identified(); }, kIdentifyDeadline))
      << road.window.status();
  road.window.scheme->writeClicked();
  ASSERT_TRUE(
      pumpUntil([&] { return road.window.uploadProgress.position >= 20; }, kTransferDeadline));

  const auto closing = std::chrono::steady_clock::now();
  road.window.closeWindow();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, kCloseDeadline);
  EXPECT_TRUE(serial::win32::portIsFree(port));

  // Whatever was still on its way, a chunk or a tick, reaches no control any more.
  const auto operations = road.window.log.ops.size();
  const int progress = road.window.uploadProgress.position;
  const std::string crc = road.window.crcEdit.value;
  pumpFor(2500ms);
  EXPECT_EQ(road.window.log.ops.size(), operations);
  EXPECT_EQ(road.window.uploadProgress.position, progress);
  EXPECT_EQ(road.window.crcEdit.value, crc);
  EXPECT_FALSE(road.window.okButton.visible);
}

// The identification has no length of its own: while it is awaited, a reply with a pause
// inside (--split-at id, shorter than the quiet gap) is handed over whole, in one
// notification.
TEST_F(SerialRoad, AnIdentificationWithAPauseInsideIsOneNotification) {
  BareLink link;
  ASSERT_TRUE(link.open(port));
  ASSERT_EQ(link.backend.write(kQuery), kQuery.size());
  ASSERT_TRUE(link.receive(kIdentification.size())) << link.received();
  EXPECT_EQ(link.chunks, std::vector<std::string>{kIdentification});
}

// What waits in the input queue is gone after discardInput: nothing of it is read later.
TEST_F(SerialRoad, DiscardedInputIsNeverRead) {
  BareLink link;
  std::size_t waiting = 0;
  ASSERT_TRUE(link.backend.open(port, [&] { waiting = link.backend.bytesWaiting(); }));
  ASSERT_EQ(link.backend.write(kQuery), kQuery.size());
  ASSERT_TRUE(pumpUntil([&] { return waiting == kIdentification.size(); }, kIdentifyDeadline))
      << waiting;
  link.backend.discardInput();
  EXPECT_EQ(link.backend.bytesWaiting(), 0u);
  EXPECT_EQ(link.backend.read(kIdentification.size()), std::optional<std::string>(""));
}

// The query written right before closing must still leave: the last thing written may be
// "PUSK", which the device boots on. The script holds the simulator stopped during this
// test, counts its queries once it runs again, and sees from the flushes that closing
// threw away only the input.
TEST_F(SerialRoad, WhatWasWrittenLeavesBeforeTheCloseLetsGo) {
  BareLink link;
  ASSERT_TRUE(link.open(port));
  ASSERT_EQ(link.backend.write(kQuery), kQuery.size());
  EXPECT_LT(timed([&] { link.backend.close(); }), kCloseDeadline);
  EXPECT_TRUE(serial::win32::portIsFree(port));
}

// A device that stops taking bytes after block 1 (--stall-after 1) leaves the write of
// block 2 hanging for the driver's whole time-out. An abort from another thread ends it,
// every later write and the close give up at once, and the next open starts afresh.
TEST_F(SerialRoad, AbortEndsAWriteTheLineDoesNotTakeAndEveryLaterOneUntilReopened) {
  BareLink link;
  ASSERT_TRUE(link.open(port));
  // Aborted before anything was written: the query gives up and never leaves.
  link.backend.abortTransfers();
  EXPECT_EQ(link.backend.write(kQuery), std::optional<std::size_t>(0));
  link.backend.close();

  ASSERT_TRUE(link.open(port));
  ASSERT_EQ(link.backend.write(kQuery), kQuery.size()) << "opening again ends the abort";
  ASSERT_TRUE(link.receive(kIdentification.size())) << link.received();
  link.backend.setReception(serial::Reception::AtOnce);
  const std::string block(kBlockSize, '\x5A');
  for (std::size_t answered = 1; answered <= 2; ++answered) {
    ASSERT_EQ(link.backend.write(block), block.size());
    ASSERT_TRUE(link.receive(kIdentification.size() + 2 * answered)) << "block " << answered - 1;
  }

  // Whether the abort comes before or while the write waits, the write must end short.
  std::optional<std::size_t> sent;
  std::thread aborter([&] {
    std::this_thread::sleep_for(300ms);
    link.backend.abortTransfers();
  });
  const auto stuck = timed([&] { sent = link.backend.write(block); });
  aborter.join();
  ASSERT_TRUE(sent.has_value());
  EXPECT_LT(*sent, block.size());
  EXPECT_LT(stuck, kAbortDeadline);

  const auto later = timed([&] { sent = link.backend.write(block); });
  EXPECT_EQ(sent, std::optional<std::size_t>(0));
  EXPECT_LT(later, kAbortDeadline);
  EXPECT_LT(timed([&] { link.backend.close(); }), kCloseDeadline);
  EXPECT_TRUE(serial::win32::portIsFree(port));
}

}  // namespace
