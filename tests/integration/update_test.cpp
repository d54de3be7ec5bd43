// The whole update over the real Linux link against the device simulator on a
// pseudo-terminal: the image the device received is byte for byte the built one, every fault
// of the device ends in failure and never in success, and closing or a hang-up in the middle
// of a transfer ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "elements/cp1251.h"
#include "firmware/firmware_image.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/updater_rig.h"

namespace {

using namespace std::chrono_literals;
using integration::SimProcess;
using integration::SimReport;
using integration::TempDir;
using integration::UpdaterRig;

const std::string kFoundStatus = "Устройство: A1   Текущая версия ПО: 8.5";
const std::string kNotFoundStatus = "На этом порту устройств не найдено.";

// One simulated device and one updater over it, with a folder of their own.
class DeviceSession {
 public:
  explicit DeviceSession(std::vector<std::string> options) {
    options.insert(options.end(), {"--image-out", imageOut, "--report", reportFile});
    sim = std::make_unique<SimProcess>(DEVICE_SIM_PATH, portsDir, "COM7", options);
    rig = std::make_unique<UpdaterRig>(serial::PortTable::fromFolder(portsDir), firmware::image());
  }
  // Identifies the device and presses "Write"; false when the device was not identified
  // exactly as the simulator presents itself.
  bool startUpdate() {
    if (!rig->chooseAndIdentify("COM7", 10s) || rig->window().status() != kFoundStatus ||
        rig->finished()) {
      return false;
    }
    rig->scheme().writeClicked();
    return true;
  }
  SimReport stopSimulator() {
    rig->closeWindow();
    EXPECT_EQ(sim->stop(), 0);
    return SimReport::read(reportFile);
  }
  std::string receivedImage() const { return integration::readFile(imageOut); }

  TempDir dir;
  std::string portsDir = dir.file("ports");
  std::string imageOut = dir.file("received.bin");
  std::string reportFile = dir.file("report.json");
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<UpdaterRig> rig;  // goes first: the port closes before the device
};

// What a device that took `blocks` blocks and "PUSK" must report and have received.
void expectCompleteUpdate(DeviceSession& session, int blocks) {
  ASSERT_TRUE(session.sim->waitForLine("PUSK", 10s));
  session.rig->runFor(100ms);  // a chance for anything wrongly sent after the closing command
  const SimReport report = session.stopSimulator();
  ASSERT_GT(report.size(), 0u) << "no report from the simulator";
  EXPECT_EQ(report.number("queries"), 1);
  EXPECT_EQ(report.number("bytes_received"), blocks * 256);
  EXPECT_EQ(report.number("blocks_answered"), blocks);
  EXPECT_TRUE(report.flag("final_sent"));
  EXPECT_TRUE(report.flag("pusk_seen"));
  EXPECT_EQ(report.number("bytes_after_pusk"), 0);
  EXPECT_EQ(report.number("bytes_after_image"), 0);
  EXPECT_EQ(report.number("final_at_block"), blocks - 1);
  const std::string received = session.receivedImage();
  EXPECT_EQ(received.size(), static_cast<std::size_t>(blocks) * 256);
  EXPECT_TRUE(received == integration::readFile(GUARD_IMAGE_FILE).substr(0, blocks * 256))
      << "the device received something other than the built image";
}

struct SimulatedDevice : ::testing::Test {
  std::unique_ptr<DeviceSession> session;
  UpdaterRig* rig = nullptr;

  void start(std::vector<std::string> options) {
    session = std::make_unique<DeviceSession>(std::move(options));
    rig = session->rig.get();
  }
  void startUpdate() {
    ASSERT_TRUE(session->startUpdate()) << "status: " << rig->window().status();
    EXPECT_EQ(rig->window().portList.entries, (std::vector<std::string>{"COM7"}));
  }
  SimReport stopSimulator() { return session->stopSimulator(); }
};

TEST_F(SimulatedDevice, AFullUpdateDeliversTheBuiltImageAndPuskOnce) {
  start({});
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->finished(); }, 120s)) << rig->describe();
  EXPECT_TRUE(rig->succeeded()) << rig->describe();
  EXPECT_EQ(rig->window().uploadProgress.position, 507);
  expectCompleteUpdate(*session, 508);
}

// The ways real lines deliver a good device's answers: byte by byte, in pieces on a USB
// adapter's timer, with random pauses, with a long pause inside one reply. The writer judges
// replies whole and the identification is taken once the line is quiet, so each of them is
// an update like any other, the first time.
struct DeliveryCase {
  std::string name;
  std::vector<std::string> options;
};

class LineDelivery : public SimulatedDevice, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(LineDelivery, UpdatesTheDeviceWithTheImageIntactAndPuskOnce) {
  start(GetParam().options);
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->finished(); }, 120s)) << rig->describe();
  EXPECT_TRUE(rig->succeeded()) << rig->describe();
  EXPECT_FALSE(rig->failed()) << rig->describe();
  expectCompleteUpdate(*session, 508);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LineDelivery,
    ::testing::Values(
        DeliveryCase{"BytePaced", {"--byte-paced"}},
        DeliveryCase{"Jitter3ms", {"--jitter-ms", "3", "--seed", "7"}},
        DeliveryCase{"AdapterTimer1ms", {"--adapter-timer-ms", "1"}},
        DeliveryCase{"AdapterTimer16ms", {"--adapter-timer-ms", "16"}},
        DeliveryCase{"IdentificationPaused20ms", {"--split-at", "id", "--split-pause-ms", "20"}},
        DeliveryCase{"BlockReplyPaused50ms", {"--split-at", "5", "--split-pause-ms", "50"}},
        // Below two ticks: the silence rule needs three ticks without a byte.
        DeliveryCase{"FinalReplyPaused1500ms", {"--split-at", "507", "--split-pause-ms", "1500"}}),
    [](const auto& param) { return param.param.name; });

struct FaultCase {
  std::string name;
  std::vector<std::string> options;
  double blocksReceived;
  bool bySilence;  // the failure comes on the third tick without a chunk
};

// The device must have got nothing past the block the transfer failed at.

class DeviceFault : public SimulatedDevice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFault, EndsInFailureAndNeverInSuccess) {
  const FaultCase& fault = GetParam();
  start(fault.options);
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->finished(); }, 30s)) << rig->describe();
  EXPECT_TRUE(rig->failed());
  EXPECT_FALSE(rig->succeeded());
  const int ticksSinceChunk = rig->seen().ticks - rig->seen().ticksAtLastChunk;
  if (fault.bySilence) {
    EXPECT_EQ(ticksSinceChunk, 3) << "silence is reported on the third tick";
  } else {
    EXPECT_LT(ticksSinceChunk, 3) << "the bad answer itself is reported";
  }
  rig->runFor(300ms);
  EXPECT_FALSE(rig->succeeded());

  const SimReport report = stopSimulator();
  EXPECT_EQ(report.number("blocks_received"), fault.blocksReceived);
  EXPECT_EQ(report.number("bytes_received"), fault.blocksReceived * 256);
  EXPECT_FALSE(report.flag("pusk_seen"));
  EXPECT_EQ(report.number("bytes_after_image"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFault,
    ::testing::Values(FaultCase{"WrongCrc", {"--wrong-crc-at", "3"}, 4, false},
                      FaultCase{"Garbage", {"--garbage-at", "2"}, 3, false},
                      FaultCase{"Silence", {"--silent-at", "4"}, 5, true},
                      // A final reply is believed only after the last block.
                      FaultCase{"FinalReplyAfterBlock100", {"--final-at", "100"}, 101, false},
                      FaultCase{"NoFinalReply", {"--no-final"}, 508, true},
                      // The device stops reading: the block after it goes into the
                      // system's buffer and is never answered.
                      FaultCase{"LineStopsReading", {"--stall-soft-after", "10"}, 11, true}),
    [](const auto& param) { return param.param.name; });

TEST_F(SimulatedDevice, AForeignDeviceIsNotFoundAndNothingIsWritten) {
  start({"--foreign-id"});
  rig->scheme().start();
  rig->scheme().portEntryChosen("COM7");
  ASSERT_TRUE(rig->runUntil([&] { return rig->window().status() == kNotFoundStatus; }, 10s))
      << "status: " << rig->window().status();
  rig->runFor(200ms);
  EXPECT_FALSE(rig->window().writeButton.enabled);
  EXPECT_FALSE(rig->finished());
  const SimReport report = stopSimulator();
  EXPECT_EQ(report.number("queries"), 1);
  EXPECT_EQ(report.number("bytes_received"), 0);
}

TEST_F(SimulatedDevice, AHangUpMidTransferFailsAtOnceAndLeavesTheLinkIdle) {
  start({"--hangup-after", "3"});
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->finished(); }, 30s)) << rig->describe();
  EXPECT_TRUE(rig->failed());
  EXPECT_FALSE(rig->succeeded());
  // The hang-up itself ends the transfer: no waiting for three silent ticks.
  EXPECT_LT(rig->seen().ticks - rig->seen().ticksAtLastChunk, 3);
  // The window keeps the port until «OK»: idle threads use next to nothing there, while a
  // receive thread spinning on the hung-up port would use the whole time.
  const double cpuBefore = integration::processCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  rig->runUntil([] { return false; }, 1500ms);
  const double cpu = integration::processCpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  std::printf("idle after the hang-up: %.2f s, CPU %.1f ms\n", wall, cpu * 1e3);
  EXPECT_LT(cpu, 0.25 * wall);
  EXPECT_TRUE(rig->failed());
  const SimReport report = stopSimulator();
  EXPECT_TRUE(report.flag("hung_up"));
  EXPECT_FALSE(report.flag("pusk_seen"));
}

// A line that stops taking bytes (flow control from the other side, a stalled adapter)
// blocks the write of the next block on the thread that runs every chain. What Ctrl+C or a
// termination signal does from another thread must end that write and the transfer.
TEST_F(SimulatedDevice, AStoppedLineFailsTheTransferOnceTheWriteIsAborted) {
  start({"--stall-after", "10"});
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->window().uploadProgress.position >= 10; }, 30s))
      << rig->describe();
  std::atomic<bool> aborted{false};
  std::chrono::steady_clock::time_point abortedAt;
  std::thread signal([&] {
    std::this_thread::sleep_for(300ms);
    abortedAt = std::chrono::steady_clock::now();
    aborted = true;
    rig->abortTransfers();
  });
  ASSERT_TRUE(rig->runUntil([&] { return rig->finished(); }, 20s)) << rig->describe();
  const auto endedAt = std::chrono::steady_clock::now();
  signal.join();
  ASSERT_TRUE(aborted.load()) << "the transfer ended before the line was given up: "
                              << rig->describe();
  std::printf("a blocked write ended %.1f ms after the abort\n",
              std::chrono::duration<double, std::milli>(endedAt - abortedAt).count());
  EXPECT_TRUE(rig->failed());
  EXPECT_FALSE(rig->succeeded());
  rig->closeWindow();
  const SimReport report = stopSimulator();
  EXPECT_TRUE(report.flag("stalled"));
  EXPECT_FALSE(report.flag("pusk_seen"));
  EXPECT_EQ(report.number("blocks_received"), 11);
}

TEST_F(SimulatedDevice, ClosingTheWindowMidTransferIsQuickAndStopsTheTransfer) {
  start({"--paced"});
  startUpdate();
  ASSERT_TRUE(rig->runUntil([&] { return rig->window().uploadProgress.position >= 3; }, 30s));
  const auto t0 = std::chrono::steady_clock::now();
  rig->closeWindow();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("closing during a transfer took %.3f ms\n", took * 1e3);
  EXPECT_LT(took, 5.0);
  rig->runFor(300ms);
  EXPECT_FALSE(rig->finished());
  const SimReport report = stopSimulator();
  EXPECT_LT(report.number("bytes_received"), 130048);
  EXPECT_FALSE(report.flag("pusk_seen"));
}

}  // namespace
