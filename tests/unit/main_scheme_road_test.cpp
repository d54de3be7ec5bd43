/*
 * Follows the main window's flow along its successful path and checks the exact order of what it
 * does to the controls and to the line. The window's log records control changes and the line's
 * log records opens and closes, while the scripted device answers whatever was written. The scheme
 * reacts only between start and the closing of the window, so the tests also send it events
 * outside that span.
 */
#include <gtest/gtest.h>

#include "fake_window.h"
#include "sample_image.h"
#include "scripted_device.h"

namespace {

using testing_support::FakeWindow;
using testing_support::ScriptedDevice;
using Ops = std::vector<std::string>;

const std::string kNotFound = "На этом порту устройств не найдено.";

struct RoadFixture : ::testing::Test {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  FakeWindow w{image};
  ScriptedDevice device{w.line};

  RoadFixture() {
    w.line.ports = {"COM3", "COM7"};
    w.line.openable = {"COM7"};
  }
  // Empties the log as it reads it, so each check sees only what happened since the previous call.
  Ops takeOps() {
    Ops out;
    out.swap(w.log.ops);
    return out;
  }
};

TEST_F(RoadFixture, TheWholeRoadFromPortListToOk) {
  w.scheme->start();
  EXPECT_EQ(takeOps(), (Ops{"PortList.add=COM3", "PortList.add=COM7"}));

  // COM3 cannot be opened: the not-found text, and the operator picks again.
  w.scheme->portEntryChosen("COM3");
  EXPECT_EQ(takeOps(), (Ops{"StatusEdit.text=" + kNotFound}));
  w.scheme->portEntryChosen("COM7");
  // The failed attempt on COM3 is logged too, but "VERS" went out just once, on the port that
  // opened.
  EXPECT_EQ(w.line.log, (Ops{"open COM3", "open COM7"}));
  EXPECT_EQ(w.line.written, "VERS");
  device.answerAll(w.line);
  EXPECT_EQ(takeOps(), (Ops{"StatusEdit.text=Устройство: A1   Текущая версия ПО: 8.5",
                            "PortList.enabled=0", "WriteButton.enabled=1"}));

  w.scheme->writeClicked();
  EXPECT_EQ(takeOps(), (Ops{"WriteButton.enabled=0", "MainWindow.enabled=0"}));
  // The clock runs only while a block's reply is awaited; it is stopped again once the transfer is
  // over.
  EXPECT_TRUE(w.clock.running);
  std::vector<int> progress;
  while (!device.outbox.empty()) {
    device.answerAll(w.line);
    progress.push_back(w.uploadProgress.position);
  }
  EXPECT_EQ(w.uploadProgress.position, 507);
  EXPECT_EQ(device.image, std::string(image.begin(), image.end()));
  EXPECT_EQ(device.afterFinal, "PUSK");
  // These are all the bytes of the session: one question, the image without padding or framing,
  // and the closing word.
  EXPECT_EQ(w.line.written, "VERS" + device.image + "PUSK");
  EXPECT_FALSE(w.clock.running);
  // The list is exact, although the bar has moved and the CRC text was set: those two changes are
  // not logged.
  EXPECT_EQ(takeOps(),
            (Ops{"PortList.visible=0", "StatusEdit.visible=0", "UploadProgress.visible=0",
                 "WriteButton.visible=0", "EditionLabel.visible=0", "MainWindow.enabled=1",
                 "OkButton.visible=1", "SuccessLabel.visible=1"}));
  EXPECT_EQ(w.crcEdit.value,
            writer::crcToText(testing_support::referenceCrc(0xFFFF, device.image)));

  w.scheme->okClicked();
  // OK only asks the window to close. The line is closed when the window really goes, in
  // closeWindow below.
  EXPECT_EQ(takeOps(), (Ops{"MainWindow.close"}));
  w.closeWindow();
  EXPECT_EQ(w.line.log.back(), "close");
  // Nothing fired after the closing reaches any element.
  w.scheme->portEntryChosen("COM7");
  w.scheme->tick();
  // A port choice that still got through would have left "open COM7" as the last entry.
  EXPECT_EQ(w.line.log.back(), "close");
  EXPECT_EQ(takeOps(), Ops{});
}

TEST_F(RoadFixture, ChoosingAPortClosesTheOpenOneFirst) {
  // Both ports must open here, or there would be no open line to close before the second choice.
  w.line.openable = {"COM3", "COM7"};
  w.scheme->start();
  w.scheme->portEntryChosen("COM3");
  w.scheme->portEntryChosen("COM7");
  EXPECT_EQ(w.line.log, (Ops{"open COM3", "close", "open COM7"}));
}

TEST_F(RoadFixture, NothingHappensBeforeStartOrAfterClosing) {
  w.scheme->portEntryChosen("COM7");  // delivery is still off while the window is built
  EXPECT_TRUE(w.line.log.empty());
  w.scheme->start();
  w.scheme->portEntryChosen("COM7");
  device.answerAll(w.line);
  w.scheme->writeClicked();
  // Drops the operations logged so far, so that the final check sees only what comes after the
  // closing.
  takeOps();
  w.closeWindow();  // closing mid-transfer
  EXPECT_EQ(w.line.log.back(), "close");
  // Five ticks are more than the three that fail an unanswered block, so a flow still alive would
  // show its error panel here.
  for (int i = 0; i < 5; ++i) w.scheme->tick();
  w.line.deliver("xx");
  EXPECT_TRUE(takeOps().empty());
}

}  // namespace
