// What a tile of the line window says, from a port's machine driven through its own inputs to
// each stage, and its progress: the words and look the operator and a screen reader get.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/qt/line/tile_view.h"
#include "app/qt/line/verdict_sounds.h"

namespace {

using app::qt::TileLook;
using app::qt::TileView;
using line::PortMachine;
using run::Outcome;
using Action = PortMachine::Action;

// Both replies have three words: the tile shows the second as the device and the third as its
// version. The version in kNew is the one the machine below is built with, so that reply confirms
// an update.
const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";

// Plays the shell for one machine, step by step, on a clock of its own.
struct Driven {
  PortMachine m{"COM7", "8.5"};
  // Seconds, moved only by the steps below: no test waits, and a case reaches a timeout by adding
  // to it before calling next().
  double t = 0;

  Action next() { return m.next(t); }
  // The checks on next() are also the steps that move the machine on, so their order is part of
  // the drive: look at the port, report it free, open the line, report it opened.
  void appear() {
    EXPECT_EQ(next(), Action::LookAtPort);
    m.looked(PortMachine::Presence::Free, {}, t);
    EXPECT_EQ(next(), Action::OpenLine);
    m.lineOpened("/dev/pts/3", t);
  }
  // Expects the ask to be due already; a caller that needs the clock moved first uses after(). The
  // reply is heard 0.1 s after the ask.
  void answer(const std::string& reply) {
    EXPECT_EQ(next(), Action::Ask);
    t += 0.1;
    m.heard(reply, false, true, t);
  }
  // Leaves the machine having asked for the update, so what comes next is either ended() or a look
  // at the tile as it stands.
  void identify() {
    appear();
    answer(kOld);
    EXPECT_EQ(next(), Action::Update);
  }
  Outcome ended(Outcome::Kind kind, Outcome::Reason reason = Outcome::Reason::None) {
    Outcome o;
    o.port = "COM7";
    o.kind = kind;
    o.reason = reason;
    o.device = "A1";
    o.version = "8.4";
    o.block = 5;
    // A finished write counts all 508 blocks, and any other end stops at 5, which is where the 5
    // in the expected details comes from.
    o.blocksAcknowledged = kind == Outcome::Kind::Updated ? 508 : 5;
    t += 1;
    m.updateEnded(o, t);
    return o;
  }
  // The outcome says nothing of the restart, so the machine is left waiting for the device to name
  // itself again.
  void updated() {
    identify();
    ended(Outcome::Kind::Updated);
  }
  // Asked until the answer; each ask's time comes first.
  void after(double seconds, const std::string& reply) {
    t += seconds;
    answer(reply);
  }
};

// Look, headline and device are compared whole, activity and detail only searched for. An empty
// device thus demands that there be no device line, while an empty detail matches whatever the
// tile says.
struct Case {
  const char* name;
  std::function<void(Driven&)> drive;
  TileLook look;
  std::string headline;
  std::string activity;  // a part of it
  std::string device;
  std::string detail;  // a part of it
};

TEST(LineTile, EachStageAndVerdictHasItsWordsAndLook) {
  const Case cases[] = {
      {"port not there", [](Driven& d) { d.next(); }, TileLook::Waiting, "НЕТ ПОРТА",
       "Ожидание порта", "", ""},
      {"port held by another program",
       [](Driven& d) {
         d.next();
         serial::PortRefusal held;
         held.cause = serial::PortRefusal::Cause::HeldBy;
         held.node = "/dev/ttyUSB0";
         // The tile is to name the program alone: the folder and the arguments of this command
         // line are dropped, leaving «picocom».
         held.holders = {{4121, "/usr/bin/picocom -b 38400 /dev/ttyUSB0"}};
         d.m.looked(PortMachine::Presence::Unusable, held, d.t);
       },
       TileLook::Unusable, "⚠ ПОРТ НЕДОСТУПЕН", "занят другой программой", "",
       "/dev/ttyUSB0 занят: его держит программа «picocom» (процесс 4121)"},
      {"waiting for a device", [](Driven& d) { d.appear(); }, TileLook::Waiting, "ОЖИДАНИЕ",
       "Подключите устройство", "", ""},
      {"identified, not writing yet", [](Driven& d) { d.identify(); }, TileLook::Working,
       "ОПОЗНАНО", "не отключайте", "Устройство A1: 8.4", ""},
      {"awaiting the restart", [](Driven& d) { d.updated(); }, TileLook::Working, "ПЕРЕЗАПУСК",
       "не отключайте", "Устройство A1: 8.4 → …", ""},
      {"updated and confirmed",
       [](Driven& d) {
         d.updated();
         // The update ended at 1.1 s on this clock, so the ask falls at 1.85 s and the new version
         // is heard at 1.95 s.
         d.after(0.75, kNew);
       },
       TileLook::Updated, "✓ ОБНОВЛЕНО", "отключите", "Устройство A1: 8.4 → 8.5", ""},
      // The updated board's new firmware, or the next board: written again at once.
      {"updated, an old version after its restart",
       [](Driven& d) {
         d.updated();
         d.after(0.75, kOld);
       },
       TileLook::Working, "ОПОЗНАНО", "не отключайте", "Устройство A1: 8.4", ""},
      {"an old version out of turn: the port stops",
       [](Driven& d) {
         d.appear();
         EXPECT_EQ(d.next(), Action::Ask);
         // Not through answer(), which passes true as the third argument: false here is what makes
         // the same old version a reason to stop instead of to write.
         d.m.heard(kOld, false, false, d.t);
       },
       TileLook::Attention, "⚠ ПРОВЕРЬТЕ", "нажмите на плитку", "", "ничего не посылается"},
      {"updated, silent after its restart",
       [](Driven& d) {
         d.updated();
         // No reply is heard for 11 s after the write ended, and the next step gives up on the
         // restart.
         d.t += 11;
         d.next();
       },
       TileLook::Attention, "⚠ ПРОВЕРЬТЕ", "отключите", "Устройство A1: 8.4", "не назвало ПО"},
      {"updated, the window closed during its restart",
       [](Driven& d) {
         d.updated();
         // The write itself was complete, so the look stays Updated, but the headline says only
         // that it was written, since no new version was heard.
         d.m.interrupt(d.t);
       },
       TileLook::Updated, "✓ ЗАПИСАНО", "отключите", "Устройство A1: 8.4",
       "перезапуск устройства не дождались"},
      {"wrong reply",
       [](Driven& d) {
         d.identify();
         d.ended(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply);
       },
       TileLook::Failed, "✗ ОШИБКА", "Ошибка записи", "Устройство A1: 8.4",
       "неверный ответ на блок 5"},
      {"line gone during the transfer",
       [](Driven& d) {
         d.identify();
         d.ended(Outcome::Kind::LineGone, Outcome::Reason::LineGone);
         d.next();  // the port is looked at again
       },
       TileLook::Waiting, "НЕТ ПОРТА", "Ожидание порта", "",
       "Предыдущее: ✗ ОШИБКА (Устройство A1: 8.4)"},
      {"interrupted",
       [](Driven& d) {
         d.identify();
         d.ended(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted);
       },
       TileLook::Interrupted, "■ ПРЕРВАНО", "прервана", "Устройство A1: 8.4",
       "прервано после 5 блоков"},
      {"not ours",
       [](Driven& d) {
         d.appear();
         d.answer("OTHERDEVICE B2 1.0");
         // The same reply again: answer() expects another ask first, so a single foreign reply is
         // not yet a verdict.
         d.answer("OTHERDEVICE B2 1.0");
       },
       TileLook::NotOurs, "? НЕ НАШЕ", "Не наше устройство", "", "ответ: «OTHERDEVICE B2 1.0»"},
      {"gone after its update",
       [](Driven& d) {
         d.updated();
         d.after(0.75, kNew);
         // Three steps of 4.1 s, 12.3 s in all without a reply: the device counts as gone and its
         // verdict moves to the line about the previous one.
         for (int i = 0; i < 3; ++i) {
           d.t += 4.1;
           d.next();
         }
       },
       TileLook::Waiting, "ОЖИДАНИЕ", "Подключите устройство", "",
       "Предыдущее: ✓ ОБНОВЛЕНО (Устройство A1: 8.4 → 8.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d;
    c.drive(d);
    // The progress is empty, so the words come from the machine's stage alone and there is no bar,
    // which is percent -1.
    const TileView v = app::qt::tileView(d.m, {}, d.t);
    EXPECT_EQ(v.look, c.look);
    EXPECT_EQ(v.headline, c.headline);
    EXPECT_NE(v.activity.find(c.activity), std::string::npos) << v.activity;
    EXPECT_EQ(v.device, c.device);
    EXPECT_NE(v.detail.find(c.detail), std::string::npos) << v.detail;
    EXPECT_EQ(v.percent, -1);
  }
}

TEST(LineTile, AWriteShowsItsShareBlocksAndTimeLeftOrItsStall) {
  Driven d;
  d.identify();
  run::Progress p;
  p.identified = p.writing = p.rateOrigin = true;
  // 170 of 508 is 33.46 %, shown as 33.
  p.blocks = 170;
  p.rateFromBlocks = 4;
  p.rateFromAt = 0;
  // At 10.2 the last block is 0.2 s old and the time left is shown, 20.4 rounded up to 21. At 12.5
  // it is 2.5 s old, and the stall takes that place, in whole seconds rounded down.
  p.lastBlockAt = 10;
  struct {
    double now;
    std::string timeLeft;
  } cases[] = {
      // 166 blocks in 10 s: 338 blocks left take 20.4 s.
      {10.2, "осталось 21 с"},
      {12.5, "нет ответа 2 с"},
  };
  for (const auto& c : cases) {
    const TileView v = app::qt::tileView(d.m, p, c.now);
    EXPECT_EQ(v.look, TileLook::Working);
    EXPECT_EQ(v.headline, "ЗАПИСЬ 33 %");
    EXPECT_EQ(v.percent, 33);
    EXPECT_NE(v.activity.find("170 из 508 блоков"), std::string::npos) << v.activity;
    EXPECT_EQ(v.timeLeft, c.timeLeft);
  }
  // Only 6 blocks past the rate's origin at 4; the time left stays empty rather than showing a
  // guess.
  p.blocks = 10;  // too few measured for a rate
  EXPECT_EQ(app::qt::tileView(d.m, p, 10.2).timeLeft, "");
}

TEST(LineTile, ATitleNamesTheAdapterBySerialNumberAndDeviceTextStaysPlain) {
  // Of the adapter's two strings only the second goes into the title; without an adapter the title
  // is the port's name alone, never the node.
  EXPECT_EQ(app::qt::tileTitle("COM33", {"/dev/ttyUSB0", {"0403:6001", "A50285BI"}}),
            "COM33 · адаптер A50285BI");
  EXPECT_EQ(app::qt::tileTitle("COM7", {"/dev/pts/3", {}}), "COM7");
  Driven d;
  d.appear();
  // The escape byte becomes a question mark and the printable rest stays, so a device cannot send
  // control sequences through its name.
  d.answer("QUORVANDELL A\x1b[2J 8.4");
  d.next();
  EXPECT_EQ(app::qt::tileView(d.m, {}, d.t).device, "Устройство A?[2J: 8.4");
}

TEST(LineTile, EveryVerdictAsksForTheSoundOfItsLook) {
  using app::qt::VerdictSound;
  // For an updated device the restart's result picks the sound; a restart not awaited still counts
  // as success, as its tile keeps the Updated look.
  struct {
    Outcome::Kind kind;
    Outcome::Boot boot;
    VerdictSound sound;
  } cases[] = {
      {Outcome::Kind::Updated, Outcome::Boot::Confirmed, VerdictSound::Success},
      {Outcome::Kind::Updated, Outcome::Boot::NotAwaited, VerdictSound::Success},
      {Outcome::Kind::Updated, Outcome::Boot::Silent, VerdictSound::Attention},
      {Outcome::Kind::Updated, Outcome::Boot::OtherVersion, VerdictSound::Attention},
      {Outcome::Kind::TransferFailed, Outcome::Boot::NotAsked, VerdictSound::Failure},
      {Outcome::Kind::LineGone, Outcome::Boot::NotAsked, VerdictSound::Failure},
      {Outcome::Kind::NotIdentified, Outcome::Boot::NotAsked, VerdictSound::Attention},
      {Outcome::Kind::Interrupted, Outcome::Boot::NotAsked, VerdictSound::Attention},
  };
  for (const auto& c : cases) {
    Outcome o;
    o.kind = c.kind;
    o.boot = c.boot;
    EXPECT_EQ(app::qt::soundFor(o), c.sound) << run::kindName(c.kind);
  }
}

}  // namespace
