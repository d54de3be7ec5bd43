// What the line windows show of a port, from its machine alone: the words, looks and sounds of
// every stage and verdict, and the window's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/line_window/line_arguments.h"
#include "app/line_window/line_words.h"
#include "app/line_window/new_verdicts.h"
#include "app/line_window/tile_grid.h"
#include "app/line_window/tile_look.h"
#include "app/line_window/tile_view.h"
#include "app/line_window/verdict_sounds.h"
#include "english_words.h"
#include "line/port_machine.h"

namespace {

using app::line_window::TileLook;
using app::line_window::TileView;
using line::PortMachine;
using run::Outcome;

// Replies in the form the machine accepts: a leading word, the device's designation and its
// version. `Road` builds its machine for 8.5, so `kOld` leads to an update and `kNew`, heard after
// the restart, confirms it.
const std::string kOld = "QUORVANDELL A1 8.4";
const std::string kNew = "QUORVANDELL A1 8.5";

// A port's machine taken along the line's road by hand, a tenth of a second per action.
struct Road {
  PortMachine m{"COM7", "8.5"};
  // The road's own clock, in seconds. It is passed to the machine with each call, so waits pass at
  // once and the tests do not depend on real time.
  double t = 0;

  // Time goes on until the machine asks for something; it must be `a`.
  void expect(PortMachine::Action a) {
    PortMachine::Action asked = PortMachine::Action::None;
    // At most 50 steps of 0.1 s, so the machine has about five seconds to ask for something. If it
    // stays silent, `asked` is still None and the check below fails instead of looping forever.
    for (int i = 0; i < 50 && asked == PortMachine::Action::None; ++i) {
      t += 0.1;
      asked = m.next(t);
    }
    // A failed ASSERT leaves only this function; the calling road runs on. A test that needs the
    // machine exactly where the road leads must check for a fatal failure itself.
    ASSERT_EQ(asked, a) << "at " << t;
  }
  // Answers the first look at the port with a holder that has both a process number and a name, so
  // the tile can show the two together.
  void unusable() {
    expect(PortMachine::Action::LookAtPort);
    serial::PortRefusal held;
    held.cause = serial::PortRefusal::Cause::HeldBy;
    held.node = "/dev/ttyUSB0";
    held.holders = {{7, "terminal"}};
    m.looked(PortMachine::Presence::Unusable, held, t);
  }
  // Brings the machine to a held line with no device heard yet. The port must be reported free
  // before the machine asks to open it, and the empty text given to `lineOpened` lets it go on to
  // its first question.
  void opened() {
    expect(PortMachine::Action::LookAtPort);
    m.looked(PortMachine::Presence::Free, {}, t);
    expect(PortMachine::Action::OpenLine);
    m.lineOpened("", t);
  }
  void identified() {
    opened();
    expect(PortMachine::Action::Ask);
    // The last argument says that the reply came in its turn. With true, an old version leads to
    // an update; the table below passes false for the same reply and the machine stops instead.
    m.heard(kOld, false, true, t);
    expect(PortMachine::Action::Update);
  }
  // Ends an update with the given verdict. Device, version and block numbers are fixed, because
  // the expected texts quote them: "A1: 8.4", "блок 5", "после 5 блоков".
  void ended(Outcome::Kind kind, Outcome::Reason reason = Outcome::Reason::None) {
    identified();
    Outcome o;
    o.port = "COM7";
    o.kind = kind;
    o.reason = reason;
    o.device = "A1";
    o.version = "8.4";
    o.block = 5;
    // A finished update has all 508 blocks acknowledged, and any other ending stops at 5, so the
    // counts agree with the kind of verdict.
    o.blocksAcknowledged = kind == Outcome::Kind::Updated ? 508 : 5;
    m.updateEnded(o, t);
  }
  // After a successful write the machine asks the device again, and this reply decides what
  // follows: 8.5 confirms the update, while an older version counts as a device to be written.
  void restarted(const std::string& reply) {
    ended(Outcome::Kind::Updated);
    expect(PortMachine::Action::Ask);
    m.heard(reply, false, true, t);
  }
  // Nothing heard from the device until its boot wait is over.
  void silentAfterRestart() {
    ended(Outcome::Kind::Updated);
    // One jump of 11 seconds passes the machine's whole boot wait. `expect` cannot be used for
    // this, since it would stop at the first question the machine asks.
    t += 11;
    // Called for its effect, not its answer: the machine learns that time has passed only when it
    // is asked what to do next.
    m.next(t);
  }
  // A foreign reply is judged only after it was heard to two questions, so the loop answers both
  // the same way. Used with a reply that does not start like `kOld`, it ends in the verdict "not
  // ours".
  void answeredTwice(const std::string& reply) {
    opened();
    for (int i = 0; i < 2; ++i) {
      expect(PortMachine::Action::Ask);
      m.heard(reply, false, true, t);
    }
  }
};

// One row of the table: a road to drive, then what the tile must show at its end. `percent` has no
// field, because no row is in the middle of writing and all expect -1.
struct StageCase {
  const char* what;
  // A plain function pointer, so the rows can use only lambdas without captures; whatever a road
  // needs, it reaches through its `Road` argument.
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
       "⚠ ПОРТ НЕДОСТУПЕН", "Порт занят другой программой: закройте её", "",
       "/dev/ttyUSB0 занят: его держит программа «terminal» (процесс 7)"},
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
         // The same old version as in `identified`, but with the last argument false: the question
         // had already been given up. The machine must not start an update on such a reply, and
         // the tile asks for a click before going on.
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
      {"updated, silent after the restart", [](Road& r) { r.silentAfterRestart(); },
       TileLook::Attention, "⚠ ПРОВЕРЬТЕ", "Готово: отключите устройство", "Устройство A1: 8.4",
       "после перезапуска устройство не назвало ПО: новое ПО может не работать"},
      // The window closed while the device restarted: written, its restart never seen.
      {"updated, the restart not awaited",
       [](Road& r) {
         r.ended(Outcome::Kind::Updated);
         // The interruption comes after the write has ended, so the verdict stays a success. Only
         // the headline changes, from "ОБНОВЛЕНО" to "ЗАПИСАНО", as no new version was heard.
         r.m.interrupt(r.t);
       },
       TileLook::Updated, "✓ ЗАПИСАНО", "Готово: отключите устройство", "Устройство A1: 8.4",
       "перезапуск устройства не дождались"},
      {"interrupted",
       [](Road& r) { r.ended(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted); },
       TileLook::Interrupted, "■ ПРЕРВАНО", "Запись прервана: отключите устройство",
       "Устройство A1: 8.4", "прервано после 5 блоков; порт освобождён"},
      {"not ours", [](Road& r) { r.answeredTwice("OTHERDEVICE B2 1.0"); }, TileLook::NotOurs,
       "? НЕ НАШЕ", "Не наше устройство: отключите его", "", "ответ: «OTHERDEVICE B2 1.0»"},
      // The line went with the device: the port is waited for, the failure stays in sight.
      {"line gone during the transfer",
       [](Road& r) { r.ended(Outcome::Kind::LineGone, Outcome::Reason::LineGone); },
       TileLook::Waiting, "НЕТ ПОРТА", "Ожидание порта: адаптер не подключён?", "",
       "Предыдущее: ✗ ОШИБКА (Устройство A1: 8.4)"},
  };
  for (const StageCase& c : cases) {
    // A fresh machine for each row, so no verdict or time carries over from the row before.
    Road road;
    c.road(road);
    // If a step of the road failed, the machine is not at the stage this row describes, and
    // comparing its tile would only add misleading failures.
    if (testing::Test::HasFatalFailure()) return;
    // The empty progress stands for a port with no transfer running; the stage and the verdict
    // then come from the machine alone.
    const TileView v = app::line_window::tileView(road.m, {}, road.t);
    EXPECT_EQ(v.look, c.look) << c.what;
    EXPECT_EQ(v.headline, c.headline) << c.what;
    EXPECT_EQ(v.activity, c.activity) << c.what;
    EXPECT_EQ(v.device, c.device) << c.what;
    EXPECT_EQ(v.detail, c.detail) << c.what;
    // -1 means that the tile has no percentage to show, which keeps it apart from a transfer
    // standing at 0.
    EXPECT_EQ(v.percent, -1) << c.what;
  }
}

TEST(LineTileView, WritingShowsThePercentAndTheTimeLeftByTheBarsRule) {
  Road road;
  road.identified();
  run::Progress p;
  p.identified = p.writing = true;
  // 254 of the 508 blocks are done, which is exactly 50 percent and leaves another 254 to
  // estimate.
  p.blocks = 254;
  p.rateOrigin = true;
  p.rateFromBlocks = 4;
  p.rateFromAt = 10;
  p.lastBlockAt = 27.5;  // 250 blocks of 256 bytes in 17.5 s: 254 blocks left take 17.8 s
  // Both moments use the same progress and differ only in the silence since the last block at
  // 27.5. After 0.1 s the estimate stands: 17.5 s / 250 blocks × 254 is about 17.8, shown as 18.
  // After 2.4 s the tile reports the silence instead, in whole seconds.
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
  // The measured stretch shrinks to 254 - 250 = 4 blocks, and the time left must be empty rather
  // than a guess.
  p.rateFromBlocks = 250;  // too few blocks measured for a steady rate: no promise
  EXPECT_EQ(app::line_window::tileView(road.m, p, 27.6).timeLeft, "");
}

TEST(LineTileView, AVerdictStaysAsThePreviousOneWhileTheNextDeviceIsAwaited) {
  Road road;
  road.restarted(kNew);
  // The device goes: two questions unanswered.
  for (int asked = 0; asked < 2; ++asked) {
    road.expect(PortMachine::Action::Ask);
    // No `heard` follows the question, so these 4.5 seconds count as silence. The first silence
    // must bring the second question, which the next `expect` checks.
    road.t += 4.5;
  }
  // Lets the machine notice that the second question also went unanswered; without this call it
  // would still be at the stage of asking.
  road.m.next(road.t);
  // Checked before the tile is built: the previous verdict moves to the detail line only once the
  // machine has given up on the device that left.
  ASSERT_EQ(road.m.stage(), PortMachine::Stage::WaitingForDevice);
  const TileView v = app::line_window::tileView(road.m, {}, road.t);
  EXPECT_EQ(v.headline, "ОЖИДАНИЕ");
  EXPECT_EQ(v.detail, "Предыдущее: ✓ ОБНОВЛЕНО (Устройство A1: 8.4 → 8.5)");
}

// Once the line stops (its log cannot be written), every tile says so in its own look, in place
// of what it showed: an updated board's green must not tell the operator to put the next one on.
TEST(LineTileView, AStoppedLineTurnsEveryTileToItsStopState) {
  // Three different tiles are stopped below: a finished update, a transfer at half way and an
  // empty place. Between them they carry a verdict, a percentage and a device name that the stop
  // state must replace or keep.
  Road done;
  done.restarted(kNew);
  Road writing;
  writing.identified();
  run::Progress p;
  p.identified = p.writing = true;
  p.blocks = 254;
  Road waiting;
  waiting.opened();
  line::LogError full;
  full.kind = line::LogError::Kind::DiskFull;
  // The system's English text must not reach the tile: the detail expected below words the kind
  // DiskFull in Russian.
  full.text = "No space left on device";
  for (const TileView& shown : {app::line_window::tileView(done.m, {}, done.t),
                                app::line_window::tileView(writing.m, p, writing.t),
                                app::line_window::tileView(waiting.m, {}, waiting.t)}) {
    // The stop state is laid over a tile already built, so the same call serves whatever stage the
    // port was in.
    const TileView v = app::line_window::stoppedTile(shown, "/var/log/line.log", full);
    EXPECT_EQ(v.look, TileLook::Stopped);
    EXPECT_EQ(v.headline, "■ ЛИНИЯ ОСТАНОВЛЕНА");
    EXPECT_EQ(v.activity, "Не подключайте устройства: закройте окно и проверьте журнал");
    EXPECT_EQ(v.detail,
              "Линия остановлена: журнал «/var/log/line.log» не записывается (на диске нет "
              "места)");
    // The device line is carried over, so the operator can still tell which board stands at the
    // port. For the waiting tile it is empty and stays so.
    EXPECT_EQ(v.device, shown.device);
    // The writing tile comes in with 50 percent. Left in place, the number would suggest that the
    // transfer goes on.
    EXPECT_EQ(v.percent, -1);
    EXPECT_EQ(v.timeLeft, "");
    // Unlike the tile that asks for a click after a late reply, a stopped line offers no way to go
    // on from the tile.
    EXPECT_FALSE(v.goOnByClick);
  }
  EXPECT_EQ(app::line_window::tileSymbol(TileLook::Stopped), app::line_window::TileSymbol::Square);
}

TEST(LineTileView, TheTitleNamesTheAdapterAndADevicesWordsStayPlainText) {
  // Of the adapter's facts only the last, "A50285BI", goes into the title; its path and the
  // "0403:6001" pair stay out.
  EXPECT_EQ(app::line_window::tileTitle("COM33", {"/dev/ttyUSB0", {"0403:6001", "A50285BI"}}),
            "COM33 · адаптер A50285BI");
  // With no adapter identity known, the title is the port name alone, with no separator left
  // hanging after it.
  EXPECT_EQ(app::line_window::tileTitle("COM7", {"/dev/pts/3", {}}), "COM7");
  // A designation with a terminal's control sequence in it: shown, never obeyed.
  Road road;
  road.opened();
  road.expect(PortMachine::Action::Ask);
  // The escape byte sits inside the designation, yet the machine still takes the reply and asks
  // for an update. Only the display replaces the byte with "?", so "A\x1b[2J" is shown as "A?[2J"
  // and the rest remains ordinary text.
  road.m.heard("QUORVANDELL A\x1b[2J 8.4", false, true, road.t);
  road.expect(PortMachine::Action::Update);
  EXPECT_EQ(app::line_window::tileView(road.m, {}, road.t).device, "Устройство A?[2J: 8.4");
}

using Cause = serial::PortRefusal::Cause;

// The base for the builders below: a cause and a node, with all other facts left at their
// defaults. A case then sets only the facts that its wording depends on.
serial::PortRefusal refusal(Cause cause, const std::string& node = "/dev/ttyUSB0") {
  serial::PortRefusal r;
  r.cause = cause;
  r.node = node;
  return r;
}

// As Windows refuses an open: at a call, with its code and its own text.
serial::PortRefusal windowsRefusal(Cause cause, const char* step, long code, const char* text) {
  // The node is set as Windows names it, but the texts expected for these refusals leave it out,
  // while those for nodes under /dev begin with or mention the path.
  serial::PortRefusal r = refusal(cause, "\\\\.\\COM7");
  r.step = step;
  r.code = code;
  r.systemText = text;
  return r;
}

serial::PortRefusal heldBy(std::vector<serial::PortHolder> holders) {
  serial::PortRefusal r = refusal(Cause::HeldBy);
  r.holders = std::move(holders);
  return r;
}

// `mode` is the permission word and is written in octal: 0660 must appear in the text as "права
// 0660", which a decimal 660 would not give.
serial::PortRefusal access(Cause cause, const std::string& owner, const std::string& group,
                           unsigned mode) {
  serial::PortRefusal r = refusal(cause);
  r.owner = owner;
  r.group = group;
  r.mode = mode;
  return r;
}

// Takes the refusal by value, changes that copy and returns it, so a case with one unusual fact
// can be written inside the table's initializer. The pointer accepts only lambdas without
// captures.
serial::PortRefusal with(serial::PortRefusal r, void (*change)(serial::PortRefusal&)) {
  change(r);
  return r;
}

// `says` is the full explanation, which a tile shows as its detail; `advice` is the short
// instruction. Many causes share one advice, so the two are checked separately.
struct RefusalCase {
  serial::PortRefusal refusal;
  std::string says;
  std::string advice;
};

// Every refusal worded from its facts alone: who holds the port and by which program, what
// access is missing and what to do, what stands there instead, that the adapter is gone.
const std::vector<RefusalCase>& refusalCases() {
  // Built at the first call and then shared, so the test of the words and the test of the tiles
  // run over the same cases, and a new refusal added here is covered by both.
  static const std::vector<RefusalCase> cases = {
      {heldBy({{4121, "/usr/bin/picocom -b 38400 /dev/ttyUSB0"}, {0, ""}}),
       "/dev/ttyUSB0 занят: его держит программа «picocom» (процесс 4121), программа, которую "
       "система не называет (блокировка без процесса)",
       "Порт занят другой программой: закройте её"},
      {heldBy({{77, ""}}), "/dev/ttyUSB0 занят: его держит процесс 77",
       "Порт занят другой программой: закройте её"},
      // The name is the holder's own: a control character in it cannot break the tile.
      {heldBy({{9, "evil\x1b[2Jprog --x"}}),
       "/dev/ttyUSB0 занят: его держит программа «evil?[2Jprog» (процесс 9)",
       "Порт занят другой программой: закройте её"},
      {windowsRefusal(Cause::InUseUnnamed, "CreateFile", 5, "Access is denied"),
       "порт занят другой программой (система не называет какой)",
       "Порт занят другой программой: закройте её"},
      {refusal(Cause::SystemConsole, "/dev/ttyS0"),
       "/dev/ttyS0 занят системной консолью: на него идут сообщения ядра",
       "Порт занят другой программой: закройте её"},
      {with(refusal(Cause::InExclusiveUse), [](serial::PortRefusal& r) { r.unseenProcesses = 3; }),
       "/dev/ttyUSB0 занят другой программой, но какой — не видно: система не показывает 3 "
       "процесса других пользователей",
       "Порт занят другой программой: закройте её"},
      {with(refusal(Cause::InExclusiveUse),
            [](serial::PortRefusal& r) { r.processesHidden = true; }),
       "/dev/ttyUSB0 занят другой программой, но какой — не видно: система скрывает процессы "
       "других пользователей",
       "Порт занят другой программой: закройте её"},
      {refusal(Cause::StaleExclusiveMark),
       "/dev/ttyUSB0 помечен как занятый, но ни одна программа его не держит (метку оставила "
       "прерванная программа); метка снимется, когда устройство подключат заново или программа "
       "на другом конце линии закроет его",
       "Порт занят другой программой: закройте её"},
      {refusal(Cause::LockedJustNow), "/dev/ttyUSB0 только что заняла другая программа",
       "Порт занят другой программой: закройте её"},
      {access(Cause::JoinGroup, "root", "dialout", 0660),
       "нет прав на чтение и запись /dev/ttyUSB0: он принадлежит группе «dialout»; добавьте "
       "пользователя в эту группу и войдите в систему заново",
       "Нет доступа к порту"},
      {access(Cause::LogInAgain, "root", "uucp", 0660),
       "нет прав на чтение и запись /dev/ttyUSB0: пользователь уже добавлен в группу «uucp», но "
       "с тех пор не входил в систему заново; войдите заново",
       "Нет доступа к порту"},
      {access(Cause::OnlyOwner, "root", "dialout", 0600),
       "нет прав на чтение и запись /dev/ttyUSB0: он открыт только своему владельцу (владелец "
       "root, группа dialout, права 0600); доступ может дать администратор, например отдав "
       "устройство группе «dialout» с правами 0660",
       "Нет доступа к порту"},
      {access(Cause::OnlyRoot, "root", "root", 0660),
       "нет прав на чтение и запись /dev/ttyUSB0: он открыт только администратору (владелец "
       "root, группа root, права 0660); доступ может дать администратор, например отдав "
       "устройство группе «dialout» с правами 0660",
       "Нет доступа к порту"},
      {with(refusal(Cause::OtherDevice, "/dev/null"),
            [](serial::PortRefusal& r) { r.driver = "mem"; }),
       "/dev/null — не последовательный порт: это символьное устройство драйвера ядра «mem»",
       "Это не последовательный порт"},
      {refusal(Cause::OtherDevice, "/dev/foo"),
       "/dev/foo — не последовательный порт: это символьное устройство другого рода",
       "Это не последовательный порт"},
      {refusal(Cause::Fifo, "/tmp/fifo"),
       "/tmp/fifo — не последовательный порт: это именованный канал",
       "Это не последовательный порт"},
      {refusal(Cause::RegularFile, "/tmp/image.bin"),
       "/tmp/image.bin — не последовательный порт: это обычный файл",
       "Это не последовательный порт"},
      {refusal(Cause::AnyProgramsTerminal, "/dev/tty"),
       "/dev/tty — не последовательный порт: это терминал той программы, которая его откроет",
       "Это не последовательный порт"},
      {refusal(Cause::OwnTerminal, "/dev/pts/0"),
       "/dev/pts/0 — не последовательный порт: это терминал, в котором работает эта программа",
       "Это не последовательный порт"},
      {refusal(Cause::ChangedWhileOpening),
       "/dev/ttyUSB0 сменился другим устройством, пока открывался", "Это не последовательный порт"},
      {refusal(Cause::NoDevice), "устройства /dev/ttyUSB0 нет: адаптер отключён?",
       "Порта нет: подключите адаптер"},
      {windowsRefusal(Cause::NoDevice, "CreateFile", 2, "The system cannot find the file"),
       "порта нет в системе: адаптер отключён?", "Порта нет: подключите адаптер"},
      {with(refusal(Cause::LinkLeadsNowhere, "/run/ports/COM7"),
            [](serial::PortRefusal& r) { r.target = "/dev/ttyUSB4"; }),
       "/run/ports/COM7 ведёт к /dev/ttyUSB4, а его нет: адаптер отключён?",
       "Порта нет: подключите адаптер"},
      {refusal(Cause::NoHardware, "/dev/ttyS3"),
       "на /dev/ttyS3 не отвечает оборудование: место порта пустое или адаптер только что "
       "отключён",
       "Порта нет: подключите адаптер"},
      {refusal(Cause::EmptySlot, "/dev/ttyS2"),
       "на /dev/ttyS2 нет микросхемы порта: ядро держит для неё место, но никто не отвечает",
       "Порта нет: подключите адаптер"},
      {with(refusal(Cause::NotAPortName, ""), [](serial::PortRefusal& r) { r.name = "COM0"; }),
       "«COM0» — не имя порта: допустимы COM1…COM255", "Порта нет: подключите адаптер"},
      {windowsRefusal(Cause::SystemCall, "GetCommState", 31, "A device is not functioning"),
       "системная ошибка 31 (A device is not functioning)", "Порт нельзя использовать"},
      {with(refusal(Cause::SystemCall),
            [](serial::PortRefusal& r) {
              // The same cause as the Windows case above, but with a /dev node: the text now ends
              // with "на /dev/ttyUSB0". The system's own text is quoted as it came, for want of a
              // Russian wording.
              r.code = 5;
              r.systemText = "Input/output error";
            }),
       "системная ошибка 5 (Input/output error) на /dev/ttyUSB0", "Порт нельзя использовать"},
      {refusal(Cause::LineSettingsRefused),
       "/dev/ttyUSB0 не принял настройки линии (38462 бит/с, 8 бит данных, без чётности, 1 "
       "стоповый бит)",
       "Порт нельзя использовать"},
      {serial::PortRefusal{}, "система не сказала почему", "Порт нельзя использовать"},
  };
  return cases;
}

// The names a refusal carries, as a tile shows them: the system's, not the window's words.
// The advice for a node only root may use names the usual group for serial ports.
std::vector<std::string> namesIn(const serial::PortRefusal& r) {
  // Fields that a refusal does not use are empty strings here. "COM7" is the road's port and is
  // listed for each refusal.
  std::vector<std::string> names = {r.node,   r.name,       r.target, r.owner,  r.group,
                                    r.driver, r.systemText, "COM7",   "dialout"};
  for (const serial::PortHolder& h : r.holders) {
    // A tile shows the program's short name, not its command line: "/usr/bin/picocom -b 38400
    // /dev/ttyUSB0" appears as "picocom", so that is the form to exempt.
    std::string program = serial::programName(h);
    for (char& c : program) {
      // Mirrors what the tile does with control characters; "evil\x1b[2Jprog" must become
      // "evil?[2Jprog", or the name would not match the text. The cast matters where `char` is
      // signed: bytes of UTF-8 letters would be negative there and be replaced too.
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    names.push_back(program);
  }
  return names;
}

TEST(LineWords, SayEveryRefusalInRussianFromItsFacts) {
  // Both functions get nothing but the refusal, so the wording is checked here without a machine
  // or a tile.
  for (const RefusalCase& c : refusalCases()) {
    EXPECT_EQ(app::line_window::refusalText(c.refusal), c.says);
    EXPECT_EQ(app::line_window::refusalAdvice(c.refusal), c.advice) << c.says;
  }
}

// The log that stopped the line is named by its path, with what became of the write: said in
// Russian where the system's error has a meaning the line knows, the system's own text where not.
TEST(LineWords, TheLogWarningNamesTheLogAndItsError) {
  using Kind = line::LogError::Kind;
  // The kind picks the wording, whatever the code: "error 112" and its text do not show for
  // DiskFull. Only Other falls back on the code and the system's text, as in "системная ошибка 5:
  // Input/output error".
  const struct {
    line::LogError error;
    std::string says;
  } cases[] = {
      {{Kind::DiskFull, 112, "There is not enough space on the disk", "error 112 (...)"},
       "на диске нет места"},
      {{Kind::NotPermitted, 13, "Permission denied", "Permission denied"}, "нет прав на запись"},
      {{Kind::ReadOnly, 30, "Read-only file system", "Read-only file system"},
       "диск только для чтения"},
      {{Kind::NoFolder, 3, "The system cannot find the path", "error 3 (...)"}, "нет такой папки"},
      {{Kind::InUse, 32, "The process cannot access the file", "error 32 (...)"},
       "файл занят другой программой"},
      {{Kind::Other, 5, "Input/output error", "Input/output error"},
       "системная ошибка 5: Input/output error"},
  };
  for (const auto& c : cases) {
    // The path holds Cyrillic letters, a space and backslashes, and must come through unchanged
    // between the quotation marks.
    EXPECT_EQ(app::line_window::logWarningText("C:\\журнал линии\\line.log", c.error),
              "⚠ Журнал «C:\\журнал линии\\line.log» не записывается (" + c.says +
                  "): устройства больше не обновляются. Закройте окно и проверьте журнал.");
  }
  // The same reason wording serves a log that could not be opened at the start, taken here from
  // the NotPermitted case. The sentence around it differs, as no port has been touched yet.
  EXPECT_EQ(app::line_window::logNotOpenedText("/var/log/line.log", cases[1].error),
            "журнал «/var/log/line.log» не записывается (нет прав на запись); ни один порт не "
            "тронут");
}

// A tile that shows a port held by another program, a port without access, something that is
// not a serial port, an unplugged adapter or a failed update says it all in Russian: only the
// names the system and the device gave stay as they came.
TEST(LineTileView, ATileOfARefusedPortOrAFailedUpdateHoldsNoEnglishWord) {
  // Gathers the tile's five texts for one search. The line breaks keep the last word of one field
  // from running into the first of the next and hiding from the search.
  const auto words = [](const TileView& v) {
    return v.headline + "\n" + v.activity + "\n" + v.device + "\n" + v.detail + "\n" + v.timeLeft;
  };
  for (const RefusalCase& c : refusalCases()) {
    if (c.refusal.cause == Cause::NotAPortName) continue;  // it names the port names it takes
    Road road;
    road.expect(PortMachine::Action::LookAtPort);
    // Hands the machine the case's refusal in place of the fixed one in `Road::unusable`, so the
    // text travels through the machine to the tile as it does for a real port.
    road.m.looked(PortMachine::Presence::Unusable, c.refusal, road.t);
    const TileView v = app::line_window::tileView(road.m, {}, road.t);
    // The tile must pass the wording on unchanged, neither shortened nor with words of its own
    // added.
    EXPECT_EQ(v.detail, c.says);
    // Names from the refusal are exempt, since they may well be English; whatever else is found is
    // a word of the window's own. The comparison with an empty list makes a failure print the
    // words found.
    EXPECT_EQ(testing_support::englishWords(words(v), namesIn(c.refusal)),
              std::vector<std::string>{})
        << words(v);
  }
  // Reasons that can end a transfer once the device was identified. Each has its own wording in
  // the detail line, so each is searched for English words.
  const Outcome::Reason failures[] = {
      Outcome::Reason::WrongReply, Outcome::Reason::Silence, Outcome::Reason::FinalMarkMissing,
      Outcome::Reason::WriteFailed, Outcome::Reason::ClosingUnconfirmed};
  for (const Outcome::Reason reason : failures) {
    Road road;
    road.ended(Outcome::Kind::TransferFailed, reason);
    const TileView v = app::line_window::tileView(road.m, {}, road.t);
    // Makes sure the tile really shows the failure. Without this, an empty or unrelated tile would
    // pass the search for English words.
    EXPECT_NE(words(v).find("✗ ОШИБКА"), std::string::npos) << words(v);
    EXPECT_EQ(testing_support::englishWords(words(v), {"A1", "COM7"}), std::vector<std::string>{})
        << words(v);
  }
}

// A window looks at the station's snapshots at its own pace: each verdict is new once, however
// many snapshots show it, in the ports' order; a port added later brings nothing of its own.
TEST(LineNewVerdicts, EachVerdictIsNewOnceInThePortsOrder) {
  // The roads supply the verdicts themselves; how many a port has had is given separately with
  // each snapshot below.
  Road failed;
  failed.ended(Outcome::Kind::TransferFailed, Outcome::Reason::WrongReply);
  Road updated;
  updated.restarted(kNew);
  Road waiting;
  // Builds a snapshot from roads in port order, each with its count of verdicts so far. Raising
  // the count is what makes a port's verdict new; the same road may stand for several ports.
  const auto snapshot = [](std::vector<std::pair<const Road*, int>> ports) {
    line::StationSnapshot s;
    for (const auto& [road, verdicts] : ports) s.ports.push_back({road->m, {}, {}, verdicts});
    return s;
  };
  // Reduces the verdicts to their kinds, which is enough to compare which ones came and in what
  // order.
  const auto kinds = [](const std::vector<Outcome>& verdicts) {
    std::vector<Outcome::Kind> out;
    for (const Outcome& o : verdicts) out.push_back(o.kind);
    return out;
  };
  using K = Outcome::Kind;
  // One object is used for all the looks below, as it must remember the counts from the look
  // before. The order of the checks therefore matters.
  app::line_window::NewVerdicts news;
  EXPECT_TRUE(news.in(snapshot({{&waiting, 0}, {&waiting, 0}})).empty());
  // The first port's count goes from 0 to 1, so its failure is new; the second port stays at 0 and
  // adds nothing.
  EXPECT_EQ(kinds(news.in(snapshot({{&failed, 1}, {&waiting, 0}}))),
            std::vector{K::TransferFailed});
  EXPECT_TRUE(news.in(snapshot({{&failed, 1}, {&waiting, 0}})).empty()) << "sounded again";
  // The first port goes from 1 to 2 and the second from 0 to 1, which makes two new verdicts in
  // one look. The third port appears for the first time with a count of 0 and adds none.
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
  // The boot result matters only for a finished write: Confirmed and NotAwaited count as success,
  // Silent and OtherVersion call for attention. Some looks and sounds are shared, so a lost line
  // looks and sounds like a failed transfer.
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
    // Only kind and boot are set; the look and the sound must follow from these two, whatever the
    // other facts of the outcome.
    Outcome o;
    o.kind = c.kind;
    o.boot = c.boot;
    EXPECT_EQ(app::line_window::verdictLook(o), c.look) << run::kindName(c.kind);
    EXPECT_EQ(app::line_window::soundFor(o), c.sound) << run::kindName(c.kind);
  }
}

// The colours are held by the palette's own test; the symbols tell the verdicts apart without
// any colour.
TEST(LineTileLook, EachVerdictADeviceCanLeaveHasASymbolOfItsOwn) {
  // A set drops repeated values, so five looks leave five entries only if no two share a symbol.
  // The look of an unusable port is left out, because it carries the same warning sign as
  // Attention.
  std::set<app::line_window::TileSymbol> symbols;
  for (TileLook look : {TileLook::Updated, TileLook::Failed, TileLook::NotOurs,
                        TileLook::Interrupted, TileLook::Attention}) {
    symbols.insert(app::line_window::tileSymbol(look));
  }
  EXPECT_EQ(symbols.size(), 5u);
  // A tile at work has no verdict yet, so it must not show a symbol that could be taken for one.
  EXPECT_EQ(app::line_window::tileSymbol(TileLook::Working), app::line_window::TileSymbol::None);
}

TEST(LineArguments, TakesTheWatchsChoicesAndRefusesTheRest) {
  using app::line_window::parseLineArguments;
  EXPECT_FALSE(app::line_window::isLineMode({"--line"})) << "the program's name is no switch";
  EXPECT_TRUE(app::line_window::isLineMode({"updater-guard", "--port", "COM1", "--line"}));
  // The switch must match as a whole; "--lines" only begins with it.
  EXPECT_FALSE(app::line_window::isLineMode({"updater-guard", "--lines"}));
  // Even the program's name may be absent, so an empty list must be handled before the first
  // argument is skipped.
  EXPECT_FALSE(app::line_window::isLineMode({}));
  // Values are taken both as the next argument and after "=", and `--port` may be repeated.
  const auto all = parseLineArguments(
      {"p", "--line", "--port", "COM7", "--port=com12", "--log", "C:\\line.log", "--boot-wait=30"});
  // Stops the test before the empty result is dereferenced, and prints the parser's error to show
  // why.
  ASSERT_TRUE(all.arguments) << all.error;
  // Ports keep the order and the spelling they were given in: "com12" is accepted and not turned
  // into capitals.
  EXPECT_EQ(all.arguments->ports, (std::vector<std::string>{"COM7", "com12"}));
  EXPECT_EQ(all.arguments->logPath, "C:\\line.log");
  EXPECT_EQ(all.arguments->bootWaitSeconds, 30);
  const auto none = parseLineArguments({"p", "--line"});
  ASSERT_TRUE(none.arguments);
  // Naming no port is not an error: the list is simply empty, and the boot wait falls back to 10
  // seconds.
  EXPECT_TRUE(none.arguments->ports.empty());
  EXPECT_EQ(none.arguments->bootWaitSeconds, 10);
  // Each row breaks one rule. 0 and 601 lie just outside the allowed 1 to 600 seconds, "2.5" is no
  // whole number, and "com7" repeats "COM7", since names are compared without regard to case but
  // quoted as typed.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"p", "--line", "--port"}, "после --port нужно имя порта, например COM7"},
      {{"p", "--line", "--port", "COM0"}, "«COM0» — не имя порта: допустимы COM1…COM255"},
      {{"p", "--line", "--port", "/dev/ttyS0"},
       "«/dev/ttyS0» — не имя порта: допустимы COM1…COM255"},
      {{"p", "--line", "--port", "COM7", "--port", "com7"}, "порт com7 указан дважды"},
      {{"p", "--line", "--log"}, "после --log нужно имя файла журнала"},
      {{"p", "--line", "--log="}, "после --log нужно имя файла журнала"},
      {{"p", "--line", "--boot-wait", "0"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"p", "--line", "--boot-wait", "601"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"p", "--line", "--boot-wait", "2.5"}, "--boot-wait: целое число секунд от 1 до 600"},
      {{"p", "--line", "--json"}, "неизвестный параметр: --json"},
  };
  for (const auto& c : bad) {
    const auto parsed = parseLineArguments(c.args);
    // A refused command line gives no arguments at all, not even those read before the mistake.
    EXPECT_FALSE(parsed.arguments) << c.args.back();
    EXPECT_EQ(parsed.error, c.error) << c.args.back();
  }
}

}  // namespace

namespace {

TEST(LineTileGrid, GivesEachTileTheMostRoomAtTheShapeOfACard) {
  // The expected columns agree with fitting a 4:3 card into each cell and taking the layout with
  // the largest one. For 4 tiles in 1900 × 500, four columns give cells of 475 × 500 and a card
  // 475 wide; two columns give 950 × 250, where the height limits the card to about 333. With no
  // tiles the answer is still 1, so it can be divided by.
  const struct {
    int count, width, height, columns;
  } cases[] = {
      {1, 960, 560, 1},
      {2, 960, 560, 2},
      {2, 400, 900, 1},
      {3, 960, 560, 2},
      {4, 960, 560, 2},
      {4, 1900, 500, 4},
      {6, 960, 560, 3},
      {8, 1900, 1000, 4},
      {12, 1900, 1000, 4},
      {5, 300, 1200, 1},
      {0, 960, 560, 1},
      {3, 1500, 500, 3},
      // Ties: two columns or three give 8 tiles the same card, and three or four 7; the fewer
      // columns are wider at the same height.
      {8, 1000, 1000, 2},
      {7, 1600, 900, 3},
  };
  // The ties in numbers: 8 tiles in 1000 × 1000 get cells of 500 × 250 in two columns or about 333
  // × 333 in three, and a 4:3 card is about 333 × 250 in both.
  for (const auto& c : cases) {
    EXPECT_EQ(app::line_window::gridColumns(c.count, c.width, c.height), c.columns)
        << c.count << " tiles in " << c.width << "x" << c.height;
  }
}

}  // namespace
