// The station on its own thread, over scripted lines: every look at the system, every open,
// close and record runs there and never on the thread that reads it; a close that takes its
// time holds up neither snapshots nor commands; the operator's go-on reaches the port it
// names.
#include "line/station_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "scripted_line.h"

namespace {

using namespace std::chrono_literals;
using line::LineReport;
using line::PortMachine;
using line::StationNews;
using line::StationThread;
using line_tests::LineScript;
using Stage = PortMachine::Stage;

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits until `what` holds; the deadline only guards against a hang.
bool eventually(const std::function<bool()>& what, std::chrono::milliseconds within = 10s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!what()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

const LineReport kForeignAnswer{LineReport::Kind::Reply, "OTHERDEVICE B2 1.0", false, true};
const LineReport kOldAnswerUnasked{LineReport::Kind::Reply, "QUORVANDELL A1 8.4", false, false};

// Which threads touched the system, and what they did.
class SystemCalls {
 public:
  template <typename F>
  auto on(const char* what, F f) {
    return [this, what, f](auto&&... args) {
      note(what);
      return f(std::forward<decltype(args)>(args)...);
    };
  }
  void note(const std::string& what) {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    ++calls_[what];
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  int calls(const std::string& what) const {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(what);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
  std::map<std::string, int> calls_;
};

TEST(StationThread, EveryLookOpenCloseAndRecordRunsOnTheStationsThread) {
  auto script = std::make_shared<LineScript>();
  SystemCalls system;
  std::atomic<bool> plugged{false};
  std::vector<std::string> opened;  // the station's thread only, read after it has ended
  line::StationSettings settings;   // no ports named: every port that appears
  settings.now = secondsNow;
  line::StationPlatform& p = settings.platform;
  p.presentPortNames = system.on("list", [&] {
    return plugged ? std::vector<std::string>{"COM1", "COM7"} : std::vector<std::string>{"COM1"};
  });
  p.lookAtPort = system.on(
      "look", [](const std::string&, serial::PortRefusal*) { return serial::PortPresence::Free; });
  p.adapterBehindPort =
      system.on("adapter", [](const std::string&) { return serial::PortAdapter{}; });
  p.openLine = system.on("open", [&](const std::string& port) -> std::unique_ptr<line::PortLine> {
    opened.push_back(port);
    return std::make_unique<line_tests::ScriptedLine>(script);
  });
  p.record = system.on("record", [](const run::Outcome&, line::LogError&) { return true; });
  {
    StationThread station(std::move(settings), true);
    EXPECT_TRUE(station.snapshot()->discovering);
    EXPECT_TRUE(station.snapshot()->ports.empty());
    // COM1 is there at the start: left alone. COM7 appears: watched, opened and asked.
    ASSERT_TRUE(eventually([&] { return station.snapshot()->rounds > 0; }));
    plugged = true;
    ASSERT_TRUE(eventually([&] { return script->asks() >= 1; }));
    script->say(kForeignAnswer);
    ASSERT_TRUE(eventually([&] { return script->asks() >= 2; }));
    script->say(kForeignAnswer);
    ASSERT_TRUE(eventually([&] { return station.snapshot()->notOurs == 1; }));

    const auto s = station.snapshot();
    ASSERT_EQ(s->ports.size(), 1u);
    EXPECT_EQ(s->ports[0].machine.port(), "COM7");
    EXPECT_EQ(s->ports[0].verdicts, 1);
    ASSERT_EQ(s->lastVerdicts().size(), 1u);
    EXPECT_EQ(s->lastVerdicts()[0].kind, run::Outcome::Kind::NotIdentified);

    // What the machines told, in order, each with the machine as it stood then.
    const std::vector<StationNews> news = station.takeNews().told;
    ASSERT_FALSE(news.empty());
    EXPECT_EQ(news.front().kind, StationNews::Kind::PortAdded);
    EXPECT_EQ(news.front().machine.port(), "COM7");
    int verdicts = 0;
    for (const StationNews& n : news) {
      if (n.kind != StationNews::Kind::Told || n.event != PortMachine::Event::Verdict) continue;
      ++verdicts;
      ASSERT_TRUE(n.machine.lastVerdict());
      EXPECT_EQ(n.machine.lastVerdict()->kind, run::Outcome::Kind::NotIdentified);
    }
    EXPECT_EQ(verdicts, 1);

    station.interrupt();
    ASSERT_TRUE(station.waitUntilStopped(10s));
    EXPECT_TRUE(script->closed());
    EXPECT_EQ(station.snapshot()->ports[0].verdicts, 1) << "one verdict, however many rounds";
  }
  EXPECT_EQ(opened, std::vector<std::string>{"COM7"}) << "a port there at the start was opened";
  EXPECT_EQ(system.calls("record"), 1);
  EXPECT_GT(system.calls("look"), 0);
  EXPECT_GT(system.calls("adapter"), 0);
  const std::set<std::thread::id> threads = system.threads();
  ASSERT_EQ(threads.size(), 1u) << "the system was touched from more than one thread";
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(script->closedOn(), *threads.begin());
}

// The test lets the close end only after it has read a snapshot and sent a command during it:
// a reader that waited for the close would wait for the test, and find the line closed.
TEST(StationThread, ACloseThatTakesLongHoldsUpNeitherSnapshotsNorCommands) {
  auto script = std::make_shared<LineScript>(30s);
  StationThread station(line_tests::scriptedStation("COM7", script, secondsNow));
  ASSERT_TRUE(eventually(
      [&] { return station.snapshot()->ports[0].machine.stage() == Stage::WaitingForDevice; }));
  station.interrupt();
  ASSERT_TRUE(eventually([&] { return script->closing(); }));
  const auto during = station.snapshot();
  station.goOn();
  station.goOn(0);
  station.interrupt();
  EXPECT_FALSE(script->closed()) << "a snapshot or a command waited for the close";
  EXPECT_FALSE(during->stopped) << "stopped before the port was let go";
  script->letClose();
  ASSERT_TRUE(station.waitUntilStopped(10s));
  EXPECT_TRUE(script->closed());
  EXPECT_TRUE(station.snapshot()->interrupted);
}

// A port halts when an old version answers a question that never went out; the operator's
// go-on for the other port leaves it halted, the one for it asks it again.
TEST(StationThread, TheOperatorsGoOnReachesThePortItNames) {
  std::map<std::string, std::shared_ptr<LineScript>> scripts = {
      {"COM7", std::make_shared<LineScript>()}, {"COM8", std::make_shared<LineScript>()}};
  line::StationSettings settings;
  settings.ports = {"COM7", "COM8"};
  settings.now = secondsNow;
  settings.platform = line_tests::scriptedPlatform("COM7", scripts.at("COM7"));
  settings.platform.presentPortNames = [] { return std::vector<std::string>{"COM7", "COM8"}; };
  settings.platform.openLine = [&scripts](const std::string& port) {
    return std::unique_ptr<line::PortLine>(
        std::make_unique<line_tests::ScriptedLine>(scripts.at(port)));
  };
  StationThread station(std::move(settings));
  const auto stage = [&](std::size_t port) {
    return station.snapshot()->ports[port].machine.stage();
  };
  ASSERT_TRUE(
      eventually([&] { return scripts.at("COM7")->opened() && scripts.at("COM8")->opened(); }));
  scripts.at("COM7")->say(kOldAnswerUnasked);
  ASSERT_TRUE(eventually([&] { return stage(0) == Stage::Halted; }));
  EXPECT_EQ(stage(1), Stage::WaitingForDevice);

  station.goOn(1);
  const std::uint64_t from = station.snapshot()->rounds;
  ASSERT_TRUE(eventually([&] { return station.snapshot()->rounds > from + 1; }));
  EXPECT_EQ(stage(0), Stage::Halted) << "another port's go-on reached it";

  station.goOn(0);
  ASSERT_TRUE(eventually([&] { return stage(0) != Stage::Halted; }));
  EXPECT_EQ(stage(0), Stage::WaitingForDevice);
}

}  // namespace
