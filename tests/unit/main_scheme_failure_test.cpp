/*
 * Runs the main window's flow into a failing image transfer and checks which controls are left
 * showing and which bytes have gone out. Flow ties a fake window, its line and a scripted device
 * together: what the scheme writes becomes replies in the device's outbox, and answerAll brings
 * them back to the scheme. A fault such as wrongCrcAt or silentAt has to be set before
 * runTransfer, since the whole exchange takes place inside that call. Silence is measured in the
 * tests' own calls to tick.
 */
#include <gtest/gtest.h>

#include "fake_window.h"
#include "sample_image.h"
#include "scripted_device.h"

namespace {

using testing_support::FakeWindow;
using testing_support::ScriptedDevice;

// The order of the members matters: the window is built from the image and the device from the
// window's line.
struct Flow {
  std::vector<std::uint8_t> image = testing_support::sampleImage();
  FakeWindow w{image};
  ScriptedDevice device{w.line};

  Flow() {
    w.line.ports = {"COM7"};
    w.line.openable = {"COM7"};
  }
  void identify() {
    w.scheme->start();
    w.scheme->portEntryChosen("COM7");
    device.answerAll(w.line);
  }
  // Each accepted reply brings out the next block and so a new reply in the outbox. The loop ends
  // when the device owes nothing: after a success, after a failure, or at a block it was told to
  // leave unanswered.
  void runTransfer() {
    identify();
    w.scheme->writeClicked();
    while (!device.outbox.empty()) device.answerAll(w.line);
  }
  // True only when all three parts show, so a false result does not prove that each one is hidden.
  // Tests that need that check the parts one by one.
  bool errorPanelShown() const {
    return w.errorLabel.visible && w.retryHintLabel.visible && w.errorImage.visible;
  }
  bool workingControlsHidden() const {
    return !w.portList.visible && !w.statusEdit.visible && !w.uploadProgress.visible &&
           !w.writeButton.visible && !w.editionLabel.visible;
  }
};

struct CrcFaultCase {
  const char* name;
  int block;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
  // raw bytes.
  friend void PrintTo(const CrcFaultCase& c, std::ostream* os) { *os << c.name; }
};

class WrongCrc : public ::testing::TestWithParam<CrcFaultCase> {};

TEST_P(WrongCrc, EndsInTheErrorPanelWithoutPusk) {
  Flow f;
  f.device.wrongCrcAt = GetParam().block;
  f.runTransfer();
  EXPECT_TRUE(f.errorPanelShown());
  EXPECT_TRUE(f.workingControlsHidden());
  EXPECT_TRUE(f.w.okButton.visible);
  EXPECT_TRUE(f.w.mainWindow.enabled);
  EXPECT_FALSE(f.w.successLabel.visible);
  // The refused block did reach the device, but no block after it. For block 253 that is 254
  // blocks, 65024 bytes.
  EXPECT_EQ(f.device.image.size(), 256u * (GetParam().block + 1));
  EXPECT_EQ(f.device.afterFinal, "");
  // The bar stays at the index of the refused block: 0 for the first, 507 for the last.
  EXPECT_EQ(f.w.uploadProgress.position, GetParam().block);
  EXPECT_EQ(f.w.line.written.find("PUSK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WrongCrc,
                         ::testing::Values(CrcFaultCase{"first", 0}, CrcFaultCase{"middle", 253},
                                           CrcFaultCase{"last", 507}),
                         [](const auto& p) { return std::string(p.param.name); });

// With the reply to a block missing, two ticks change nothing and the third ends the transfer,
// both for the very first block and for one in the middle.
TEST(Failure, SilenceFailsOnTheThirdTickNotBefore) {
  for (int block : {0, 100}) {
    Flow f;
    f.device.silentAt = block;
    f.runTransfer();
    f.w.scheme->tick();
    f.w.scheme->tick();
    EXPECT_FALSE(f.w.okButton.visible) << block;
    f.w.scheme->tick();
    EXPECT_TRUE(f.errorPanelShown()) << block;
    EXPECT_TRUE(f.w.okButton.visible) << block;
  }
}

TEST(Failure, ForeignDeviceOrFailedOpenLeavesTheWindowProbing) {
  struct Case {
    const char* name;
    std::string id;
    bool openable;
  };
  // "QUORV" is a mere piece of the expected word, so it is judged like a foreign name. The failed
  // open needs no reply text, because nothing is ever asked.
  for (const Case& c : {Case{"foreign", "OTHERDEVICE B2 1.0", true}, Case{"failed_open", "", false},
                        Case{"split_inside_word_one", "QUORV", true}}) {
    Flow f;
    f.device.id = c.id;
    if (!c.openable) f.w.line.openable.clear();
    f.identify();
    EXPECT_EQ(f.w.status(), "На этом порту устройств не найдено.") << c.name;
    EXPECT_FALSE(f.w.writeButton.enabled) << c.name;
    EXPECT_TRUE(f.w.portList.enabled) << c.name;
    // Still probing: the device's next answer is judged as an identification.
    if (c.openable) {
      f.w.line.deliver("QUORVANDELL A1 8.5");
      EXPECT_TRUE(f.w.writeButton.enabled) << c.name;
    }
  }
}

TEST(Failure, BytesAfterIdentificationAnswerNoBlockAndTheLinkHandsOverAtOnce) {
  Flow f;
  // The name without a version is already enough to enable writing.
  f.device.id = "QUORVANDELL A1";
  EXPECT_EQ(f.w.line.reception, serial::Reception::WholeReply);
  f.identify();
  EXPECT_TRUE(f.w.writeButton.enabled);
  EXPECT_EQ(f.w.line.reception, serial::Reception::AtOnce);
  f.w.line.deliver(" 2.0");  // the tail of the reply, as a second chunk
  EXPECT_FALSE(f.errorPanelShown());
  EXPECT_FALSE(f.workingControlsHidden());
  // Bytes still waiting when «Записать» is pressed are dropped before block 0 goes out.
  f.w.line.queue = "\r\n";
  f.w.scheme->writeClicked();
  // The count of one shows that the click itself does the discarding, and that it happens once.
  EXPECT_EQ(f.w.line.discards, 1);
  EXPECT_TRUE(f.w.line.queue.empty());
  EXPECT_FALSE(f.errorPanelShown());
}

TEST(Failure, WriteCanBeClickedOnlyOnce) {
  Flow f;
  f.identify();
  // The count already includes the identification question, so only the growth after the click
  // matters.
  const std::size_t writesBefore = f.w.line.writes.size();
  f.w.scheme->writeClicked();
  EXPECT_FALSE(f.w.writeButton.enabled);
  EXPECT_FALSE(f.w.mainWindow.enabled);
  // A second click that reaches the flow anyway (a shell that missed the disabling) must
  // not put a second block on the line while the device owes its reply to the first.
  f.w.scheme->writeClicked();
  EXPECT_EQ(f.w.line.writes.size(), writesBefore + 1);
}

TEST(Failure, AFailureAfterSuccessHidesTheErrorPanelAndKeepsSuccess) {
  Flow f;
  f.runTransfer();
  // Without a finished transfer the junk below would test an ordinary failure.
  ASSERT_TRUE(f.w.successLabel.visible);
  f.w.line.deliver("junk");
  EXPECT_TRUE(f.w.successLabel.visible);
  EXPECT_FALSE(f.w.errorLabel.visible);
  EXPECT_FALSE(f.w.errorImage.visible);
  EXPECT_FALSE(f.w.retryHintLabel.visible);
  EXPECT_TRUE(f.w.okButton.visible);
}

TEST(Failure, ALateReplyAfterAFailureLeavesTheErrorPanelAndSendsNothing) {
  for (int block : {100, 507}) {
    Flow f;
    f.device.silentAt = block;
    f.runTransfer();
    // Three ticks without a reply are what turns the silence into a failure.
    for (int i = 0; i < 3; ++i) f.w.scheme->tick();
    ASSERT_TRUE(f.errorPanelShown()) << block;
    const std::string writtenAtFailure = f.w.line.written;
    // The device answers late after all (a slow flash page, a loose contact): the operator
    // has been told that the update failed, and nothing may go on behind that message.
    const std::uint16_t crc = testing_support::referenceCrc(0xFFFF, f.device.image);
    // The CRC covers everything the device received, so the reply is correct in all but its time.
    // For block 507, the last one, "FZ" follows the CRC as in a complete final reply, which makes
    // a wrong success as tempting as possible.
    f.w.line.deliver(testing_support::blockReply(crc) + (block == 507 ? "FZ" : ""));
    for (int i = 0; i < 5; ++i) f.w.scheme->tick();
    EXPECT_FALSE(f.w.successLabel.visible) << block;
    EXPECT_TRUE(f.errorPanelShown()) << block;
    EXPECT_EQ(f.w.line.written, writtenAtFailure) << block;
    EXPECT_EQ(f.device.image.size(), 256u * (block + 1)) << block;
  }
}

TEST(Failure, PuskThatCannotDrainShowsTheErrorPanelNotSuccess) {
  Flow f;
  // Every block is still accepted; only the wait for the closing "PUSK" to leave the line fails,
  // and it is tried once.
  f.w.line.drains = false;
  f.runTransfer();
  EXPECT_FALSE(f.w.successLabel.visible);
  EXPECT_TRUE(f.errorPanelShown());
  EXPECT_EQ(f.w.line.drainCalls, 1);
}

TEST(Failure, ALineGoneDuringTheTransferShowsTheErrorPanelAtOnce) {
  Flow f;
  // The silence holds the transfer open with blocks 0 to 40 sent, 41 in all. No tick follows, so
  // the error panel can come only from the hang-up.
  f.device.silentAt = 40;
  f.runTransfer();
  f.w.line.hangUp();
  EXPECT_TRUE(f.errorPanelShown());
  EXPECT_EQ(f.device.image.size(), 256u * 41);
}

TEST(Failure, ChunksAfterAFailureKeepTheErrorPanel) {
  Flow f;
  f.device.wrongCrcAt = 3;
  f.runTransfer();
  f.w.line.deliver("more");
  // An empty chunk must be as harmless as one with bytes.
  f.w.line.deliver("");
  EXPECT_TRUE(f.errorPanelShown());
  EXPECT_FALSE(f.w.successLabel.visible);
}

}  // namespace
