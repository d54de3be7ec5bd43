// A held line whose close takes two seconds, as a system's close of a serial port can: the line
// window closed meanwhile goes on handling its events and painting, and goes only once the
// port has been let go.
#include <gtest/gtest.h>

#include <QEvent>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/line_window/verdict_sounds.h"
#include "app/qt/line/line_window.h"
#include "gui_support.h"
#include "line/station_thread.h"
#include "scripted_line.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct NoSounds : app::line_window::VerdictSounds {
  void play(app::line_window::VerdictSound) override {}
};

// The paints a widget got while the line's close was under way, with their times.
class PaintsDuringClose : public QObject {
 public:
  explicit PaintsDuringClose(const line_tests::LineScript& script) : script_(script) {}
  std::vector<Clock::time_point> times;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && script_.closing()) times.push_back(Clock::now());
    return QObject::eventFilter(watched, event);
  }

 private:
  const line_tests::LineScript& script_;
};

TEST(LineWindowSlowClose, TheWindowPaintsWhileAHeldLineTakesTwoSecondsToClose) {
  auto script = std::make_shared<line_tests::LineScript>(2s);
  line::StationThread station(line_tests::scriptedStation("COM7", script, secondsNow));
  gui_support::TempFolder dir;
  QSettings remembered(QString::fromStdString(dir.file("settings.ini")), QSettings::IniFormat);
  NoSounds sounds;
  app::qt::LineWindow window({station, sounds, remembered, QStringLiteral("label"),
                              QStringLiteral("0123456789ab"), QString(), secondsNow});
  window.show();
  ASSERT_TRUE(gui_support::waitFor(
      [&] {
        return station.snapshot()->ports[0].machine.stage() ==
               line::PortMachine::Stage::WaitingForDevice;
      },
      10s))
      << "the line was never held";

  PaintsDuringClose paints(*script);
  window.installEventFilter(&paints);
  // The system asks the window to paint itself again and again, as it does while another
  // window moves over it.
  QTimer exposed;
  QObject::connect(&exposed, &QTimer::timeout, &window, [&window] { window.update(); });
  exposed.start(10);

  window.close();
  ASSERT_TRUE(gui_support::waitFor([&] { return script->closing(); }, 10s))
      << "the line's close never began";
  const Clock::time_point closeSeen = Clock::now();
  bool shownDuringClose = false;
  std::optional<Clock::time_point> closeEnded;
  ASSERT_TRUE(gui_support::waitFor(
      [&] {
        shownDuringClose = shownDuringClose || (script->closing() && window.isVisible());
        if (!closeEnded && script->closed()) closeEnded = Clock::now();
        return !window.isVisible();
      },
      10s))
      << "the window did not close";
  EXPECT_TRUE(script->closed()) << "the window went before the port was let go";
  EXPECT_TRUE(shownDuringClose);
  // In both halves of the close: a window that waited for it at any of its refreshes would
  // paint no more until it had ended.
  const auto half = closeSeen + 1s;
  EXPECT_TRUE(std::any_of(paints.times.begin(), paints.times.end(), [&](Clock::time_point t) {
    return t < half;
  })) << "the window did not paint while the line began to close";
  EXPECT_TRUE(std::any_of(paints.times.begin(), paints.times.end(), [&](Clock::time_point t) {
    return t > half;
  })) << "the window did not paint in the second half of the line's close";

  // The longest the window went without painting during the close, its ends counted.
  std::vector<Clock::time_point> marks = {closeSeen};
  marks.insert(marks.end(), paints.times.begin(), paints.times.end());
  marks.push_back(closeEnded.value_or(Clock::now()));
  std::chrono::duration<double, std::milli> longest{};
  for (std::size_t i = 1; i < marks.size(); ++i) {
    longest = std::max<std::chrono::duration<double, std::milli>>(longest, marks[i] - marks[i - 1]);
  }
  std::printf("paints during the 2 s close: %zu; the longest time without one: %.0f ms\n",
              paints.times.size(), longest.count());
}

}  // namespace
