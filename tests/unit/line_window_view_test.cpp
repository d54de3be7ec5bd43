// What the line windows show of a port, from its machine alone: the words, looks and sounds of
// every stage and verdict, and the window's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/line_window/line_arguments.h"
#include "app/line_window/new_verdicts.h"
#include "app/line_window/tile_grid.h"
#include "app/line_window/tile_look.h"
#include "app/line_window/tile_view.h"
#include "line/port_machine.h"

namespace {

using app::line_window::TileLook;
using app::line_window::TileView;
using line::PortMachine;
using run::Outcome;

const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";

// A port's machine taken along the line's road by hand, a tenth of a second per action.
struct Road {
  PortMachine m{"COM7", "8.5"};
  double t = 0;

  // Time goes on until the machine asks for something; it must be `a`.
  void expect(PortMachine::Action a) {
    PortMachine::Action asked = PortMachine::Action::None;
    for (int i = 0; i < 50 && asked == PortMachine::Action::None; ++i) {
      t += 0.1;
      asked = m.next(t);
    }
    ASSERT_EQ(asked, a) << "at " << t;
  }
  void unusable() {
    expect(PortMachine::Action::LookAtPort);
    m.looked(PortMachine::Presence::Unusable, "busy: held by terminal (pid 7)", t);
  }
  void opened() {
    expect(PortMachine::Action::LookAtPort);
    m.looked(PortMachine::Presence::Free, {}, t);
    expect(PortMachine::Action::OpenLine);
    m.lineOpened("", t);
  }
  void identified() {
    opened();
    expect(PortMachine::Action::Ask);
    m.heard(kOld, false, true, t);
    expect(PortMachine::Action::Update);
  }
  void ended(Outcome::Kind kind, Outcome::Reason reason = Outcome::Reason::None) {
    identified();
    Outcome o;
    o.port = "COM7";
    o.kind = kind;
    o.reason = reason;
    o.device = "A1";
    o.version = "8.4";
    o.block = 5;
    o.blocksAcknowledged = kind == Outcome::Kind::Updated ? 508 : 5;
    m.updateEnded(o, t);
  }
  void restarted(const std::string& reply) {
    ended(Outcome::Kind::Updated);
    expect(PortMachine::Action::Ask);
    m.heard(reply, false, true, t);
  }
};

struct StageCase {
  const char* what;
  void (*road)(Road&);
  TileLook look;
  std::string headline;
  std::string activity;
  std::string device;
  std::string detail;
};

TEST(LineTileView, SaysWhatHappensOnThePortAndWhatToDo) {
  const StageCase cases[] = {
      {"no port yet", [](Road&) {}, TileLook::Waiting, "НЕТ ПОРТА",
       "Ожидание порта: адаптер не подключён?", "", ""},
      {"port held by another", [](Road& r) { r.unusable(); }, TileLook::Unusable,
       "⚠ ПОРТ НЕДОСТУПЕН", "Порт нельзя использовать", "", "busy: held by terminal (pid 7)"},
      {"line held, nobody there", [](Road& r) { r.opened(); }, TileLook::Waiting, "ОЖИДАНИЕ",
       "Подключите устройство", "", ""},
      {"identified, not writing yet", [](Road& r) { r.identified(); }, TileLook::Working,
       "ОПОЗНАНО", "Устройство опознано; запись начинается — не отключайте", "Устройство A1: 8.4",
       ""},
      {"restart awaited", [](Road& r) { r.ended(Outcome::Kind::Updated); }, TileLook::Working,
       "ПЕРЕЗАПУСК", "Записано; ожидание перезапуска устройства — не отключайте",
       "Устройство A1: 8.4 → …", ""},
      {"updated and confirmed", [](Road& r) { r.restarted(kNew); }, TileLook::Updated,
       "✓ ОБНОВЛЕНО", "Готово: отключите устройство", "Устройство A1: 8.4 → 8.5", ""},
      // The updated board or the next one: written again at once.
      {"an old version after the restart", [](Road& r) { r.restarted("QUORVANDELL A1 8.3"); },
       TileLook::Working, "ОПОЗНАНО", "Устройство опознано; запись начинается — не отключайте",
       "Устройство A1: 8.3", ""},
      {"an old version out of turn",
       [](Road& r) {
         r.opened();
         r.expect(PortMachine::Action::Ask);
         r.m.heard(kOld, false, false, r.t);
       },
       TileLook::Attention, "⚠ ПРОВЕРЬТЕ",
       "Запись остановлена: снимите устройство, затем нажмите на плитку", "",
       "устройство ответило после того, как вопрос был оставлен, и могло принять следующий "
       "вопрос за данные ПО; ему больше ничего не посылается"},
      {"wrong reply",
       [](Road& r) { r.ended(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply); },
       TileLook::Failed, "✗ ОШИБКА", "Ошибка записи: отключите устройство", "Устройство A1: 8.4",
       "неверный ответ на блок 5"},
      // The line went with the device: the port is waited for, the failure stays in sight.
      {"line gone during the transfer",
       [](Road& r) { r.ended(Outcome::Kind::LineGone, Outcome::Reason::LineGone); },
       TileLook::Waiting, "НЕТ ПОРТА", "Ожидание порта: адаптер не подключён?", "",
       "Предыдущее: ✗ ОШИБКА (Устройство A1: 8.4)"},
  };
  for (const StageCase& c : cases) {
    Road road;
    c.road(road);
    if (testing::Test::HasFatalFailure()) return;
    const TileView v = app::line_window::tileView(road.m, {}, road.t);
    EXPECT_EQ(v.look, c.look) << c.what;
    EXPECT_EQ(v.headline, c.headline) << c.what;
    EXPECT_EQ(v.activity, c.activity) << c.what;
    EXPECT_EQ(v.device, c.device) << c.what;
    EXPECT_EQ(v.detail, c.detail) << c.what;
    EXPECT_EQ(v.percent, -1) << c.what;
  }
}

TEST(LineTileView, WritingShowsThePercentAndTheTimeLeftByTheBarsRule) {
  Road road;
  road.identified();
  run::Progress p;
  p.identified = p.writing = true;
  p.blocks = 254;
  p.rateOrigin = true;
  p.rateFromBlocks = 4;
  p.rateFromAt = 10;
  p.lastBlockAt = 27.5;  // 250 blocks of 256 bytes in 17.5 s: 254 blocks left take 17.8 s
  const struct {
    double now;
    std::string timeLeft;
  } cases[] = {{27.6, "осталось 18 с"}, {29.9, "нет ответа 2 с"}};
  for (const auto& c : cases) {
    const TileView v = app::line_window::tileView(road.m, p, c.now);
    EXPECT_EQ(v.look, TileLook::Working);
    EXPECT_EQ(v.percent, 50);
    EXPECT_EQ(v.headline, "ЗАПИСЬ 50 %");
    EXPECT_EQ(v.activity, "Запись: 254 из 508 блоков — не отключайте");
    EXPECT_EQ(v.timeLeft, c.timeLeft) << c.now;
  }
  p.rateFromBlocks = 250;  // too few blocks measured for a steady rate: no promise
  EXPECT_EQ(app::line_window::tileView(road.m, p, 27.6).timeLeft, "");
}

TEST(LineTileView, AVerdictStaysAsThePreviousOneWhileTheNextDeviceIsAwaited) {
  Road road;
  road.restarted(kNew);
  // The device goes: two questions unanswered.
  for (int asked = 0; asked < 2; ++asked) {
    road.expect(PortMachine::Action::Ask);
    road.t += 4.5;
  }
  road.m.next(road.t);
  ASSERT_EQ(road.m.stage(), PortMachine::Stage::WaitingForDevice);
  const TileView v = app::line_window::tileView(road.m, {}, road.t);
  EXPECT_EQ(v.headline, "ОЖИДАНИЕ");
  EXPECT_EQ(v.detail, "Предыдущее: ✓ ОБНОВЛЕНО (Устройство A1: 8.4 → 8.5)");
}

// A window looks at the station's snapshots at its own pace: each verdict is new once, however
// many snapshots show it, in the ports' order; a port added later brings nothing of its own.
TEST(LineNewVerdicts, EachVerdictIsNewOnceInThePortsOrder) {
  Road failed;
  failed.ended(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply);
  Road updated;
  updated.restarted(kNew);
  Road waiting;
  const auto snapshot = [](std::vector<std::pair<const Road*, int>> ports) {
    line::StationSnapshot s;
    for (const auto& [road, verdicts] : ports) s.ports.push_back({road->m, {}, {}, verdicts});
    return s;
  };
  const auto kinds = [](const std::vector<Outcome>& verdicts) {
    std::vector<Outcome::Kind> out;
    for (const Outcome& o : verdicts) out.push_back(o.kind);
    return out;
  };
  using K = Outcome::Kind;
  app::line_window::NewVerdicts news;
  EXPECT_TRUE(news.in(snapshot({{&waiting, 0}, {&waiting, 0}})).empty());
  EXPECT_EQ(kinds(news.in(snapshot({{&failed, 1}, {&waiting, 0}}))),
            std::vector{K::TransferFailed});
  EXPECT_TRUE(news.in(snapshot({{&failed, 1}, {&waiting, 0}})).empty()) << "sounded again";
  EXPECT_EQ(kinds(news.in(snapshot({{&updated, 2}, {&updated, 1}, {&waiting, 0}}))),
            (std::vector{K::Updated, K::Updated}));
  EXPECT_TRUE(news.in(snapshot({{&updated, 2}, {&updated, 1}, {&waiting, 0}})).empty());
}

TEST(LineTileLook, EveryVerdictHasItsOwnLookSymbolAndSound) {
  using app::line_window::VerdictSound;
  struct Case {
    Outcome::Kind kind;
    Outcome::Boot boot;
    TileLook look;
    VerdictSound sound;
  };
  const Case cases[] = {
      {Outcome::Kind::Updated, Outcome::Boot::Confirmed, TileLook::Updated, VerdictSound::Success},
      {Outcome::Kind::Updated, Outcome::Boot::NotAwaited, TileLook::Updated, VerdictSound::Success},
      {Outcome::Kind::Updated, Outcome::Boot::Silent, TileLook::Attention, VerdictSound::Attention},
      {Outcome::Kind::Updated, Outcome::Boot::OtherVersion, TileLook::Attention,
       VerdictSound::Attention},
      {Outcome::Kind::TransferFailed, Outcome::Boot::NotAsked, TileLook::Failed,
       VerdictSound::Failure},
      {Outcome::Kind::LineGone, Outcome::Boot::NotAsked, TileLook::Failed, VerdictSound::Failure},
      {Outcome::Kind::NotIdentified, Outcome::Boot::NotAsked, TileLook::NotOurs,
       VerdictSound::Attention},
      {Outcome::Kind::Interrupted, Outcome::Boot::NotAsked, TileLook::Interrupted,
       VerdictSound::Attention},
  };
  for (const Case& c : cases) {
    Outcome o;
    o.kind = c.kind;
    o.boot = c.boot;
    EXPECT_EQ(app::line_window::verdictLook(o), c.look) << run::kindName(c.kind);
    EXPECT_EQ(app::line_window::soundFor(o), c.sound) << run::kindName(c.kind);
  }
}

// Relative luminance, 0 to 1, as screens show it.
double luminance(app::line_window::Rgb c) {
  auto linear = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(app::line_window::Rgb a, app::line_window::Rgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(LineTileLook, VerdictsStayApartWithoutColourAndTextReadsFromAfar) {
  using app::line_window::tileColours;
  const TileLook all[] = {TileLook::Waiting,   TileLook::Working,    TileLook::Updated,
                          TileLook::Attention, TileLook::Failed,     TileLook::NotOurs,
                          TileLook::Unusable,  TileLook::Interrupted};
  for (TileLook look : all) {
    const auto c = tileColours(look);
    EXPECT_GE(contrast(c.background, c.text), 4.5) << static_cast<int>(look);
  }
  // Success and failure differ in lightness, which every kind of colour vision keeps.
  EXPECT_GE(
      contrast(tileColours(TileLook::Updated).background, tileColours(TileLook::Failed).background),
      3.0);
  // Each verdict a device can leave has a symbol of its own.
  std::set<app::line_window::TileSymbol> symbols;
  for (TileLook look : {TileLook::Updated, TileLook::Failed, TileLook::NotOurs,
                        TileLook::Interrupted, TileLook::Attention}) {
    symbols.insert(app::line_window::tileSymbol(look));
  }
  EXPECT_EQ(symbols.size(), 5u);
  EXPECT_EQ(app::line_window::tileSymbol(TileLook::Working), app::line_window::TileSymbol::None);
}

TEST(LineArguments, TakesTheWatchsChoicesAndRefusesTheRest) {
  using app::line_window::parseLineArguments;
  EXPECT_FALSE(app::line_window::isLineMode({"--line"})) << "the program's name is no switch";
  EXPECT_TRUE(app::line_window::isLineMode({"updater-guard", "--port", "COM1", "--line"}));
  const auto all = parseLineArguments(
      {"p", "--line", "--port", "COM7", "--port=com12", "--log", "C:\\line.log", "--boot-wait=30"});
  ASSERT_TRUE(all.arguments) << all.error;
  EXPECT_EQ(all.arguments->ports, (std::vector<std::string>{"COM7", "com12"}));
  EXPECT_EQ(all.arguments->logPath, "C:\\line.log");
  EXPECT_EQ(all.arguments->bootWaitSeconds, 30);
  const auto none = parseLineArguments({"p", "--line"});
  ASSERT_TRUE(none.arguments);
  EXPECT_TRUE(none.arguments->ports.empty());
  EXPECT_EQ(none.arguments->bootWaitSeconds, 10);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"p", "--line", "--port"}, "после --port нужно имя порта, например COM7"},
      {{"p", "--line", "--port", "COM0"}, "«COM0» — не имя порта: допустимы COM1…COM255"},
      {{"p", "--line", "--port", "COM7", "--port", "com7"}, "порт com7 указан дважды"},
      {{"p", "--line", "--log="}, "после --log нужно имя файла журнала"},
      {{"p", "--line", "--boot-wait", "0"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"p", "--line", "--boot-wait", "2.5"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"p", "--line", "--json"}, "неизвестный параметр: --json"},
  };
  for (const auto& c : bad) {
    const auto parsed = parseLineArguments(c.args);
    EXPECT_FALSE(parsed.arguments) << c.args.back();
    EXPECT_EQ(parsed.error, c.error) << c.args.back();
  }
}

}  // namespace

namespace {

TEST(LineTileGrid, GivesEachTileTheMostRoomAtTheShapeOfACard) {
  const struct {
    int count, width, height, columns;
  } cases[] = {
      {1, 960, 560, 1},    {2, 960, 560, 2},  {2, 400, 900, 1}, {3, 960, 560, 2},
      {4, 960, 560, 2},    {4, 1900, 500, 4}, {6, 960, 560, 3}, {8, 1900, 1000, 4},
      {12, 1900, 1000, 4}, {5, 300, 1200, 1}, {0, 960, 560, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::line_window::gridColumns(c.count, c.width, c.height), c.columns)
        << c.count << " tiles in " << c.width << "x" << c.height;
  }
}

}  // namespace
