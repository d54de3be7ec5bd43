#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fake_window.h"
#include "flow_recorder.h"
#include "sample_image.h"
#include "scripted_device.h"
#include "writer/checksum.h"

namespace {

using testing_support::FakeWindow;
using testing_support::FlowRecorder;
using testing_support::ScriptedDevice;
using Events = std::vector<std::string>;

const std::string kOpened = "opened COM7 /dev/fake-COM7";
const std::string kIdentified = "identified A1 8.5";

struct Flow {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  FakeWindow w{image};
  ScriptedDevice device{w.line};
  FlowRecorder events;

  Flow() {
    w.line.ports = {"COM7"};
    w.line.openable = {"COM7"};
    w.scheme->setObserver(&events);
    w.scheme->start();
  }
  void identify(const std::string& port = "COM7") {
    w.scheme->portEntryChosen(port);
    device.answerAll(w.line);
  }
  void write() {
    w.scheme->writeClicked();
    while (!device.outbox.empty()) device.answerAll(w.line);
  }
  // The device's reply after `blocks` whole blocks of the image as hex text; `flip` spoils it
  // the way ScriptedDevice::wrongCrcAt does.
  std::string replyHexAfter(int blocks, std::uint16_t flip = 0) const {
    const std::string bytes(image.begin(), image.begin() + 256 * blocks);
    return writer::bytesToHex(
        testing_support::blockReply(testing_support::referenceCrc(0xFFFF, bytes) ^ flip));
  }
  // Ticks of the writer's clock until the silence rule speaks.
  void silence() {
    for (int i = 0; i < writer::FirmwareWriter::kSilenceTicks; ++i) w.scheme->tick();
  }
};

TEST(FlowEvents, AnUpdateReportsEveryStepOnce) {
  Flow f;
  f.identify();
  f.write();
  EXPECT_EQ(f.events.events, (Events{kOpened, kIdentified, "accepted 508 of 508",
                                     "succeeded 508 " + f.replyHexAfter(508) + "465A"}));
  EXPECT_EQ(f.events.accepted, 508);
  EXPECT_TRUE(f.events.inOrder);
  EXPECT_EQ(f.w.line.written.substr(f.w.line.written.size() - 4), "PUSK");
  // A stray byte after the success is no failure to any front end: the verdict stands.
  const Events before = f.events.events;
  f.w.line.deliver("junk");
  EXPECT_EQ(f.events.events, before);
}

// Every way a run can go wrong arrives as its own kind, with the block whose reply was owed
// and what the window cannot show: the system's reason, the reply expected and received.
TEST(FlowEvents, EachFailureIsTypedWithItsBlock) {
  struct Case {
    const char* name;
    std::function<void(Flow&)> run;
    std::function<std::string(const Flow&)> failure;
    int accepted;
  };
  const auto transfer = [](Flow& f) {
    f.identify();
    f.write();
  };
  const Case cases[] = {
      {"wrong CRC after block 5",
       [&](Flow& f) {
         f.device.wrongCrcAt = 5;
         transfer(f);
       },
       [](const Flow& f) {
         return "wrong reply 5 expected " + f.replyHexAfter(6) + " got " + f.replyHexAfter(6, 1);
       },
       5},
      {"wrong CRC after the last block",
       [&](Flow& f) {
         f.device.wrongCrcAt = 507;
         transfer(f);
       },
       [](const Flow& f) {
         return "wrong reply 507 expected " + f.replyHexAfter(508) + "465A got " +
                f.replyHexAfter(508, 1) + "465A";
       },
       507},
      {"final reply after block 100",
       [&](Flow& f) {
         f.device.blocks = 101;
         transfer(f);
       },
       [](const Flow& f) {
         return "wrong reply 100 expected " + f.replyHexAfter(101) + " got " +
                f.replyHexAfter(101) + "465A";
       },
       100},
      {"silence after block 20",
       [&](Flow& f) {
         f.device.silentAt = 20;
         transfer(f);
         f.silence();
       },
       [](const Flow&) { return std::string("silence 20"); }, 20},
      {"the last block confirmed by its CRC alone",
       [&](Flow& f) {
         f.device.finalMark = false;
         transfer(f);
         f.silence();
       },
       [](const Flow&) { return std::string("silence 507 without FZ"); }, 507},
      {"a block the line does not take whole",
       [&](Flow& f) {
         f.w.line.refuseAfter = 4 + 256 * 3 + 100;
         transfer(f);
       },
       [](const Flow&) { return std::string("write refused 3"); }, 3},
      {"\"PUSK\" written but not drained",
       [&](Flow& f) {
         f.w.line.drains = false;
         transfer(f);
       },
       [](const Flow&) { return std::string("closing unconfirmed 507"); }, 507},
      {"the line hangs up during the transfer",
       [&](Flow& f) {
         f.device.silentAt = 9;
         transfer(f);
         f.w.line.hangUp();
       },
       [](const Flow&) { return std::string("line gone 9"); }, 9},
      {"the line hangs up before the transfer",
       [](Flow& f) {
         f.identify();
         f.w.line.hangUp();
       },
       [](const Flow&) { return std::string("line gone -1"); }, 0},
  };
  for (const Case& c : cases) {
    Flow f;
    c.run(f);
    EXPECT_EQ(f.events.events, (Events{kOpened, kIdentified, c.failure(f)})) << c.name;
    EXPECT_EQ(f.events.accepted, c.accepted) << c.name;
    EXPECT_TRUE(f.events.inOrder) << c.name;
  }
}

TEST(FlowEvents, APortThatDoesNotOpenOrANoDeviceReplyIsReportedAsSuch) {
  struct Case {
    const char* name;
    std::string port;
    std::string id;
    bool openable;
    Events expected;
    bool cut = false;
  };
  const Case cases[] = {
      {"busy", "COM7", "", false, {"not opened COM7 /dev/fake-COM7: the port could not be opened"}},
      {"no port name",
       "COM0",
       "",
       true,
       {"not opened COM0 : \"COM0\" is not a port name (COM1 to COM255)"}},
      {"foreign device",
       "COM7",
       "OTHERDEVICE B2 1.0",
       true,
       {kOpened, "not identified: OTHERDEVICE B2 1.0"}},
      // A device that never went quiet is no device of ours, whatever it began with: block 0
      // must not go into a stream.
      {"cut reply that begins like ours",
       "COM7",
       "QUORVANDELL A1 8.4 xxxxxxxx",
       true,
       {kOpened, "not identified: QUORVANDELL A1 8.4 xxxxxxxx"},
       true},
  };
  for (const Case& c : cases) {
    Flow f;
    if (!c.openable) f.w.line.openable.clear();
    f.w.line.cut = c.cut;
    f.device.id = c.id;
    f.identify(c.port);
    EXPECT_EQ(f.events.events, c.expected) << c.name;
  }
}

// The command line acts on these events from inside them; the window's controls must not
// have moved on yet, or a front end would see two different moments as one.
TEST(FlowEvents, EventsComeBeforeTheControlsReact) {
  struct Snapshot : FlowRecorder {
    const FakeWindow* w = nullptr;
    std::vector<std::string> seen;
    void deviceIdentified(const app::DeviceIdentified&) override {
      seen.push_back(std::string("identified, write button ") +
                     (w->writeButton.enabled ? "on" : "off"));
    }
    void blockAccepted(const app::BlockAccepted& e) override {
      if (e.n == 1)
        seen.push_back("block 1, progress " + std::to_string(w->uploadProgress.position));
    }
    void succeeded(const app::TransferSucceeded&) override {
      seen.push_back(std::string("succeeded, success label ") +
                     (w->successLabel.visible ? "shown" : "hidden"));
    }
  };
  Flow f;
  Snapshot snapshot;
  snapshot.w = &f.w;
  f.w.scheme->setObserver(&snapshot);
  f.identify();
  f.write();
  EXPECT_EQ(snapshot.seen, (Events{"identified, write button off", "block 1, progress 0",
                                   "succeeded, success label hidden"}));
}

#if !defined(NDEBUG) || defined(UPDATER_CHECK_CHAIN_THREAD)
// The flow takes no lock; a shell that feeds it from a second thread is stopped at the first
// such chain in a checked build.
TEST(FlowEventsDeathTest, AChainFromAnotherThreadStopsACheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Flow f;
        f.identify();
        std::thread([&] { f.w.scheme->tick(); }).join();
      },
      "chain thread");
}
#endif

}  // namespace
