// How often the line windows show what a tile says: a transfer's progress at a few frames a
// second, everything else at the step that finds it.
#include <gtest/gtest.h>

#include <functional>

#include "app/line_window/tile_pacing.h"

namespace {

using app::line_window::TileLook;
using app::line_window::TileView;

// A transfer under way, with a bar at 40 %. The cases start from it and alter just the fields they
// name.
TileView writing() {
  TileView v;
  v.look = TileLook::Working;
  v.headline = "ЗАПИСЬ 40 %";
  v.activity = "Запись: 203 из 508 блоков — не отключайте";
  v.device = "Устройство A1: 8.4";
  v.percent = 40;
  v.timeLeft = "осталось 21 с";
  return v;
}

TEST(TilePacing, OnlyATransfersProgressWaitsForItsFrame) {
  // A change may wait when it touches only the activity, headline, percent or time left and the
  // bar stays. A new look, device, detail or wait for a click is shown at once.
  const struct {
    const char* what;
    std::function<void(TileView&)> change;
    bool waits;
  } cases[] = {
      {"the next block",
       [](TileView& v) { v.activity = "Запись: 204 из 508 блоков — не отключайте"; }, true},
      {"the next percent",
       [](TileView& v) {
         v.percent = 41;
         v.headline = "ЗАПИСЬ 41 %";
       },
       true},
      {"the time left", [](TileView& v) { v.timeLeft = "осталось 20 с"; }, true},
      {"a stall", [](TileView& v) { v.timeLeft = "нет ответа 2 с"; }, true},
      {"the restart awaited",
       [](TileView& v) {
         // The headline and the time left may wait in other cases. What takes this one out is the
         // percent going from 40 to -1, which means the tile has no bar.
         v.percent = -1;
         v.headline = "ПЕРЕЗАПУСК";
         v.timeLeft.clear();
       },
       false},
      {"a verdict",
       [](TileView& v) {
         v.look = TileLook::Failed;
         v.headline = "✗ ОШИБКА";
         v.percent = -1;
       },
       false},
      {"a verdict that keeps a bar", [](TileView& v) { v.look = TileLook::Failed; }, false},
      {"another device", [](TileView& v) { v.device = "Устройство A1: 8.3"; }, false},
      {"a reason", [](TileView& v) { v.detail = "неверный ответ на блок 5"; }, false},
      {"a wait for the operator", [](TileView& v) { v.goOnByClick = true; }, false},
  };
  for (const auto& c : cases) {
    // A new tile for each case keeps the changes from adding up.
    TileView next = writing();
    c.change(next);
    EXPECT_EQ(app::line_window::progressOnly(writing(), next), c.waits) << c.what;
  }
  // The transfer's start is shown at once: a tile without a bar gets one.
  TileView identified = writing();
  // The first argument is the tile shown and the second the one to come, so this is the opposite
  // of the restart case: the percent goes from -1 to 40.
  identified.percent = -1;
  identified.headline = "ОПОЗНАНО";
  EXPECT_FALSE(app::line_window::progressOnly(identified, writing()));
  EXPECT_FALSE(app::line_window::progressOnly(TileView{}, writing())) << "a tile shown first";
}

TEST(TilePacing, TheProgressIsShownAtEveryOtherStep) {
  app::line_window::ProgressFrames frames;
  std::string seen;
  // The first step gives no frame and the second does, so ten steps give five frames, the last of
  // them on the tenth step.
  for (int step = 0; step < 10; ++step) seen += frames.step() ? 'F' : '.';
  EXPECT_EQ(seen, ".F.F.F.F.F");
}

}  // namespace
