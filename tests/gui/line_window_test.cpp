// The line window over real pseudo-terminals with the device simulator, in this process: every
// device judged at the device, every stage read back through the accessibility tree, the
// counts, the log and the sounds as the operator meets them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <filesystem>

#include "app/qt/line/port_tile.h"
#include "english_words.h"
#include "firmware/firmware_image.h"
#include "gui_support.h"
#include "line_bench.h"
#include "link/port_presence.h"
#include "released_port.h"
#include "support/holder_process.h"

namespace {

using namespace std::chrono_literals;
using app::line_window::VerdictSound;
using gui_support::waitFor;
using line_bench::kNew;
using line_bench::kOld;
using line_bench::kOlder;
using line_bench::Line;
using Strings = std::vector<std::string>;

std::string connect(const std::string& id) {
  return "device --id \"" + id + "\" --after-pusk-id \"" + kNew + "\"";
}

// Three ports, devices connected one after another on each: a good one and the next good one
// on COM1, a failing one and a good one after it on COM2; COM3 held by another program at
// first, then a device that is not ours, then a good one.
TEST(LineWindow, ThreePortsJudgeEveryDeviceAndSayEachStage) {
  Line line;
  auto& com1 = line.device("COM1", {"--id", kOld, "--after-pusk-id", kNew, "--slow-ms", "4"});
  auto& com2 = line.device("COM2", {"--id", kOld, "--wrong-crc-at", "5"});
  auto& com3 = line.device("COM3", {"--absent"});
  auto holder = std::make_unique<integration::HolderProcess>(com3.slavePath());
  line.open({"COM1", "COM2", "COM3"});
  ASSERT_EQ(line.window->tiles().size(), 3u);

  ASSERT_TRUE(line.waitForTile("COM3", "занят: его держит программа «port-holder»"))
      << line.tile("COM3").all().toStdString();
  EXPECT_TRUE(line.tile("COM3").name.contains("⚠ ПОРТ НЕДОСТУПЕН"));
  ASSERT_TRUE(line.waitForTile("COM1", "✓ ОБНОВЛЕНО")) << line.tile("COM1").all().toStdString();
  EXPECT_TRUE(line.tile("COM1").description.contains("Устройство A1: 8.4 → 8.5"));
  ASSERT_TRUE(line.waitForTile("COM2", "✗ ОШИБКА")) << line.tile("COM2").all().toStdString();
  EXPECT_TRUE(line.tile("COM2").description.contains("неверный ответ на блок 5"));

  // The next device on each port.
  holder.reset();
  ASSERT_TRUE(line.waitForTile("COM3", "ОЖИДАНИЕ"));
  ASSERT_TRUE(com3.command("device --foreign-id"));
  ASSERT_TRUE(com1.command("absent"));
  ASSERT_TRUE(com2.command(connect(kOld)));
  ASSERT_TRUE(line.waitForTile("COM3", "? НЕ НАШЕ")) << line.tile("COM3").all().toStdString();
  EXPECT_TRUE(line.tile("COM3").description.contains("OTHERDEVICE B2 1.0"));
  ASSERT_TRUE(com3.command("absent"));
  ASSERT_TRUE(line.waitForTile("COM1", "Предыдущее: ✓ ОБНОВЛЕНО"));
  ASSERT_TRUE(com1.command(connect(kOlder)));
  ASSERT_TRUE(line.waitForTile("COM3", "Предыдущее: ? НЕ НАШЕ"));
  ASSERT_TRUE(com3.command(connect(kOlder)));
  for (const char* port : {"COM1", "COM2", "COM3"}) {
    ASSERT_TRUE(waitFor([&] { return line.tile(port).name.contains("✓ ОБНОВЛЕНО"); }, 30s))
        << port << ": " << line.tile(port).all().toStdString();
  }
  ASSERT_TRUE(waitFor([&] { return line.station->snapshot()->updated == 4; }, 10s));
  EXPECT_EQ(line_bench::spoken(line.window->counts()).name,
            QStringLiteral("Обновлено: 4    Ошибок: 1    Не наших: 1"));

  // Every stage was said, in order, through the accessibility tree. COM1's and COM2's first
  // boards are on their ports as the ports appear: the station hears them as soon as they
  // answer, so the tile may go from no port straight to the transfer.
  auto& h = *line.history;
  h.look();  // what the tiles say now, too
  EXPECT_TRUE(
      h.saidInOrder("COM1", {"ЗАПИСЬ", "блоков — не отключайте", "ПЕРЕЗАПУСК", "✓ ОБНОВЛЕНО",
                             "Предыдущее: ✓ ОБНОВЛЕНО", "ПЕРЕЗАПУСК", "Устройство A1: 8.3 → 8.5"}))
      << h.text("COM1");
  EXPECT_TRUE(h.saidInOrder("COM2", {"✗ ОШИБКА", "✓ ОБНОВЛЕНО"})) << h.text("COM2");
  EXPECT_TRUE(h.saidInOrder("COM3", {"⚠ ПОРТ НЕДОСТУПЕН", "ОЖИДАНИЕ", "? НЕ НАШЕ",
                                     "Предыдущее: ? НЕ НАШЕ", "✓ ОБНОВЛЕНО"}))
      << h.text("COM3");

  // One sound per verdict.
  EXPECT_EQ(line.sounds.played.size(), 6u);
  EXPECT_EQ(line.sounds.count(VerdictSound::Success), 4);
  EXPECT_EQ(line.sounds.count(VerdictSound::Failure), 1);
  EXPECT_EQ(line.sounds.count(VerdictSound::Attention), 1);

  // Nothing is being written: the window closes without asking and lets go of every port.
  ASSERT_TRUE(line.closeAndWait());
  for (const auto& [port, sim] : line.sims) cli_tests::expectReleased(sim->slavePath());
  for (auto& [port, sim] : line.sims) sim->stop();

  line.expectUpdated("COM1", 1);
  line.expectUpdated("COM1", 2);
  const auto failed = line.report("COM2", 1);
  EXPECT_FALSE(failed.flag("pusk_seen"));
  EXPECT_EQ(failed.number("blocks_answered"), 6) << "blocks after the failing one";
  const double afterFailure = failed.number("bytes_received") - 6 * 256;
  EXPECT_EQ(static_cast<long>(afterFailure) % 4, 0) << "more than VERS after the failed block";
  line.expectUpdated("COM2", 2);
  EXPECT_EQ(line.report("COM3", 1).number("bytes_received"), 0) << "the foreign device was written";
  line.expectUpdated("COM3", 2);

  std::map<std::string, Strings> outcomes;
  for (const auto& r : line.records()) {
    outcomes[r.at("port")].push_back(r.at("outcome") + (r.count("boot") ? " " + r.at("boot") : ""));
  }
  EXPECT_EQ(outcomes["COM1"], (Strings{"updated confirmed", "updated confirmed"}));
  EXPECT_EQ(outcomes["COM2"], (Strings{"transfer-failed", "updated confirmed"}));
  EXPECT_EQ(outcomes["COM3"], (Strings{"not-identified", "updated confirmed"}));
}

}  // namespace

namespace {

// Everything the accessibility tree says of a widget and all that is inside it.
QStringList everythingSaid(QAccessibleInterface* a) {
  QStringList out;
  // A hidden widget (the empty field's hint once tiles are there) is heard by nobody.
  if (a == nullptr || a->state().invisible) return out;
  for (const QAccessible::Text t :
       {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
    if (!a->text(t).isEmpty()) out << a->text(t);
  }
  for (int i = 0; i < a->childCount(); ++i) out << everythingSaid(a->child(i));
  return out;
}

// A port held by another program, one this account may not use, one that is not a serial port
// and a failed update, side by side: a screen reader hears no English word in the window, only
// the names the system and the device gave (ports, nodes, programs, groups, designations).
TEST(LineWindow, SaysHeldPortsPortsWithoutAccessAndFailuresInRussian) {
  Line line;
  auto& held = line.device("COM1", {"--absent"});
  integration::HolderProcess holder(held.slavePath());
  std::filesystem::create_symlink("/dev/null", line.ports + "/COM2");
  line.device("COM4", {"--id", kOld, "--wrong-crc-at", "5"});
  // These tests may run as root, who may use every node: the port without access is the
  // refusal the link gives an ordinary account for a node of group dialout.
  serial::PortRefusal noAccess;
  noAccess.cause = serial::PortRefusal::Cause::JoinGroup;
  noAccess.node = "/dev/ttyUSB0";
  noAccess.owner = "root";
  noAccess.group = "dialout";
  noAccess.mode = 0660;
  line.platform.lookAtPort = [noAccess](const std::string& port, serial::PortRefusal* why) {
    if (port != "COM3") return serial::lookAtPort(port, why);
    if (why != nullptr) *why = noAccess;
    return serial::PortPresence::Held;
  };
  line.open({"COM1", "COM2", "COM3", "COM4"});

  ASSERT_TRUE(line.waitForTile("COM1", "занят: его держит программа «port-holder» (процесс " +
                                           QString::number(holder.pid()) + ")"))
      << line.tile("COM1").all().toStdString();
  EXPECT_TRUE(line.tile("COM1").description.contains("Порт занят другой программой: закройте её"));
  ASSERT_TRUE(line.waitForTile(
      "COM2",
      "/dev/null — не последовательный порт: это символьное устройство драйвера ядра «mem»"))
      << line.tile("COM2").all().toStdString();
  ASSERT_TRUE(line.waitForTile("COM3",
                               "нет прав на чтение и запись /dev/ttyUSB0: он принадлежит "
                               "группе «dialout»; добавьте пользователя в эту группу"))
      << line.tile("COM3").all().toStdString();
  ASSERT_TRUE(line.waitForTile("COM4", "неверный ответ на блок 5"))
      << line.tile("COM4").all().toStdString();

  const QStringList said = everythingSaid(QAccessible::queryAccessibleInterface(line.window.get()));
  ASSERT_GE(said.size(), 8) << said.join(" | ").toStdString();
  const std::vector<std::string> names = {"COM1",
                                          "COM2",
                                          "COM3",
                                          "COM4",
                                          held.slavePath(),
                                          "port-holder",
                                          "/dev/null",
                                          "mem",
                                          "/dev/ttyUSB0",
                                          "dialout",
                                          "A1",
                                          line.log,
                                          "SHA-256",
                                          std::string(firmware::imageSha256()).substr(0, 12)};
  for (const QString& text : said) {
    EXPECT_EQ(testing_support::englishWords(text.toStdString(), names), std::vector<std::string>{})
        << text.toStdString();
  }
  ASSERT_TRUE(line.closeAndWait());
}

}  // namespace
