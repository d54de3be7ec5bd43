// The line window's own controls over real pseudo-terminals: closing it while a device is
// written, the sound switch, the log's warning, the tiles filling the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "app/qt/line/port_tile.h"
#include "gui_support.h"
#include "line_bench.h"
#include "released_port.h"

namespace {

using namespace std::chrono_literals;
using app::line_window::VerdictSound;
using gui_support::waitFor;
using line_bench::Answer;
using line_bench::kNew;
using line_bench::kOld;
using line_bench::Line;

// Closing asks while a device is written; kept open, the transfer goes on; closed, it ends as
// Ctrl+C ends the watch: recorded as interrupted, the port released, the device given nothing
// after the block it had.
TEST(LineWindowClose, WhileADeviceIsWrittenItAsksThenInterruptsAndReleases) {
  Line line;
  line.device("COM1", {"--id", kOld, "--slow-ms", "30"});
  line.open({"COM1"});
  ASSERT_TRUE(line.waitForTile("COM1", "ЗАПИСЬ")) << line.tile("COM1").all().toStdString();
  {
    Answer keep(QStringLiteral("Продолжить запись"));
    line.window->close();
    ASSERT_TRUE(keep.asked());
    EXPECT_TRUE(keep.question().contains("запись будет прервана")) << keep.question().toStdString();
  }
  EXPECT_TRUE(line.window->isVisible());
  const QString before = line.tile("COM1").description;
  ASSERT_TRUE(waitFor([&] { return line.tile("COM1").description != before; }, 5s))
      << "the transfer stopped while the question was asked";
  EXPECT_TRUE(line.tile("COM1").name.contains("ЗАПИСЬ"));
  {
    Answer stop(QStringLiteral("Прервать и закрыть"));
    ASSERT_TRUE(line.closeAndWait());
    EXPECT_TRUE(stop.asked());
  }
  EXPECT_TRUE(line.tile("COM1").name.contains("■ ПРЕРВАНО"))
      << line.tile("COM1").all().toStdString();
  cli_tests::expectReleased(line.sims.at("COM1")->slavePath());
  line.sims.at("COM1")->stop();

  const auto records = line.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("outcome"), "interrupted");
  const int acknowledged = std::stoi(records[0].at("blocks_acknowledged"));
  const auto r = line.report("COM1", 1);
  EXPECT_FALSE(r.flag("pusk_seen"));
  EXPECT_LE(r.number("blocks_received"), acknowledged + 1) << "blocks after the interruption";
  EXPECT_EQ(line.sounds.played, std::vector{VerdictSound::Attention});
}

// The switch silences the verdicts, and the next window remembers it.
TEST(LineWindowClose, TheSoundSwitchSilencesAndIsRemembered) {
  Line line;
  line.open({"COM9"});
  EXPECT_TRUE(line.window->soundSwitch()->isChecked()) << "sound is on at first";
  QTest::mouseClick(line.window->soundSwitch(), Qt::LeftButton, {},
                    QPoint(8, line.window->soundSwitch()->height() / 2));
  EXPECT_FALSE(line.window->soundSwitch()->isChecked());
  ASSERT_TRUE(line.closeAndWait());
  line.window.reset();
  line.station.reset();

  line.device("COM1", {"--foreign-id"});
  line.open({"COM1"});
  EXPECT_FALSE(line.window->soundSwitch()->isChecked());
  ASSERT_TRUE(line.waitForTile("COM1", "? НЕ НАШЕ"));
  EXPECT_TRUE(line.sounds.played.empty());
  // Switched on again: the next verdict sounds.
  line.window->soundSwitch()->click();
  ASSERT_TRUE(line.sims.at("COM1")->command("absent"));
  ASSERT_TRUE(line.waitForTile("COM1", "Предыдущее"));
  ASSERT_TRUE(line.sims.at("COM1")->command("device --foreign-id"));
  // The window has shown the second verdict (and asked for its sound, if any).
  ASSERT_TRUE(waitFor([&] { return line.window->counts()->text().contains("Не наших: 2"); }, 20s));
  EXPECT_EQ(line.sounds.played, std::vector{VerdictSound::Attention});
  EXPECT_TRUE(line.settings.value("line/sound").toBool());
}

// A log that cannot be written: a warning across the top, and no further device is touched.
TEST(LineWindowClose, ALogThatCannotBeWrittenIsWarnedOfAndStopsTheLine) {
  Line line;
  line.device("COM1", {"--id", kOld, "--after-pusk-id", kNew});
  line.open({"COM1", "COM2"}, "/dev/full");
  EXPECT_FALSE(line.window->logWarning()->isVisible());
  ASSERT_TRUE(waitFor([&] { return line.window->logWarning()->isVisible(); }, 30s));
  // The log's path and the system's reason, in the window's own words around them.
  EXPECT_EQ(line_bench::spoken(line.window->logWarning()).name,
            QStringLiteral("⚠ Журнал «/dev/full» не записывается (на диске нет места): "
                           "устройства больше не обновляются. Закройте окно и проверьте журнал."));
  // Every tile shows the stop, drawn with the warning: the board just updated on COM1 no longer
  // shows the green that would invite the next one.
  for (const char* port : {"COM1", "COM2"}) {
    EXPECT_TRUE(line.waitForTile(port, QStringLiteral("■ ЛИНИЯ ОСТАНОВЛЕНА"), 0s)) << port;
    EXPECT_FALSE(line.waitForTile(port, QStringLiteral("ОБНОВЛЕНО"), 0s)) << port;
  }
  auto& untouched = line.device("COM2", {"--id", kOld});
  QTest::qWait(3000);
  ASSERT_TRUE(line.closeAndWait());
  line.sims.clear();
  line.expectUpdated("COM1", 1);
  const auto r = line.report("COM2", 1);
  (void)untouched;
  EXPECT_EQ(r.number("queries"), 0) << "a device was touched after the log failed";
}

// With no port named and none appeared yet, the field says what the window watches and what to
// do; the first port that appears takes its place.
TEST(LineWindowClose, AnEmptyWindowSaysWhatToDoUntilAPortAppears) {
  Line line;
  line.open({});
  ASSERT_TRUE(line.window->emptyHint()->isVisible());
  const QString hint = line.window->emptyHint()->text();
  EXPECT_TRUE(hint.contains(QStringLiteral("Подключите USB-адаптер"))) << hint.toStdString();
  EXPECT_TRUE(hint.contains(QStringLiteral("--port COM7"))) << hint.toStdString();
  line.device("COM1", {"--id", kOld});
  ASSERT_TRUE(waitFor([&] { return line.window->tiles().size() == 1; }, 20s));
  EXPECT_FALSE(line.window->emptyHint()->isVisible());
  EXPECT_TRUE(line.window->tiles().front()->isVisible());
}

// The tiles fill the window in a grid that follows its size.
TEST(LineWindowClose, TheTilesFillTheWindowAndFollowItsSize) {
  Line line;
  line.open({"COM1", "COM2", "COM3", "COM4"});
  const auto tilesArea = [&] {
    int area = 0;
    for (const auto* t : line.window->tiles()) area += t->width() * t->height();
    return area;
  };
  const auto check = [&](QSize size, int columns) {
    line.window->resize(size);
    QTest::qWait(50);
    EXPECT_EQ(line.window->columns(), columns) << size.width() << "x" << size.height();
    EXPECT_GE(tilesArea(), size.width() * size.height() * 6 / 10) << size.width();
    std::vector<QRect> placed;
    for (auto* t : line.window->tiles()) {
      placed.emplace_back(t->mapTo(line.window.get(), QPoint(0, 0)), t->size());
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_TRUE(line.window->rect().contains(placed[i])) << i;
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        EXPECT_FALSE(placed[i].intersects(placed[j])) << i << "," << j;
      }
    }
  };
  check({1000, 720}, 2);
  const int small = tilesArea();
  check({1900, 1000}, 2);
  EXPECT_GT(tilesArea(), small * 2);
  check({1900, 500}, 4);
  check({500, 1400}, 1);
}

}  // namespace
