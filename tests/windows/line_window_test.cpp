// The line window over a station whose ports are nowhere (COM200 up): what it shows and where,
// the sound switch that is remembered, and closing when nothing is being written; over a
// scripted line whose close takes two seconds, painting while it closes. The road with devices
// is in line_window_road.sh and line_window_sound_test.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/line_window.h"
#include "chain_window.h"
#include "english_words.h"
#include "line/port_line.h"
#include "line/station_thread.h"
#include "link/win32/wide_text.h"
#include "scripted_line.h"
#include "updater_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::win32::LineWindow;
using windows_tests::pumpUntil;
using windows_tests::textOf;

constexpr const wchar_t* kTestKey = L"Software\\QuorvandellUpdaterTests\\line";

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct CountingSounds : app::line_window::VerdictSounds {
  void play(app::line_window::VerdictSound sound) override { played.push_back(sound); }
  std::vector<app::line_window::VerdictSound> played;
};

// A test's own key for the sound switch, removed before and after.
struct TestKey {
  TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
};

struct Line {
  explicit Line(std::vector<std::string> ports, line::StationPlatform platform = {})
      : station({std::move(ports), nullptr, 10.0, secondsNow, 4.0, std::move(platform)}) {}
  TestKey key;
  line::StationThread station;
  CountingSounds sounds;
  int asked = 0;
  std::unique_ptr<LineWindow> window;

  void open() {
    window = std::make_unique<LineWindow>(LineWindow::Setup{
        GetModuleHandleW(nullptr), station, sounds, app::win32::SoundSetting(kTestKey),
        "Версия ПО для обновления:8.5 (с защитой симисторов)",
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "", secondsNow,
        [this](HWND) {
          ++asked;
          return true;
        }});
    window->refresh();
  }
};

RECT placeOf(HWND child) {
  RECT box = windows_tests::clientPlace(child);
  return box;
}

TEST(LineWindow, ShowsATilePerPortWithItsFieldsAsTheTilesText) {
  Line line({"COM200", "COM201"});
  line.open();
  ASSERT_EQ(line.window->tiles().size(), 2u);
  const app::win32::LineTile& tile = *line.window->tiles()[1];
  using Field = app::win32::LineTile::Field;
  EXPECT_EQ(textOf(tile.handle()), L"COM201\nНЕТ ПОРТА\nОжидание порта: адаптер не подключён?");
  EXPECT_EQ(tile.text(Field::Title), "COM201");
  EXPECT_EQ(tile.text(Field::Headline), "НЕТ ПОРТА");
  EXPECT_EQ(tile.text(Field::Activity), "Ожидание порта: адаптер не подключён?");
  EXPECT_EQ(tile.view().percent, -1) << "no bar without a transfer";
  EXPECT_EQ(textOf(line.window->counts()), L"Обновлено: 0    Ошибок: 0    Не наших: 0");
  EXPECT_EQ(textOf(line.window->about()),
            L"Версия ПО для обновления:8.5 (с защитой симисторов)   ·   образ SHA-256 "
            L"0123456789ab   ·   журнал не ведётся");
  EXPECT_FALSE(windows_tests::shown(line.window->logWarning()));
  EXPECT_TRUE(line.sounds.played.empty());
}

TEST(LineWindow, TheTilesFillTheWindowInTheGridThatGivesThemMostRoom) {
  Line line({"COM200", "COM201", "COM202", "COM203"});
  line.open();
  const struct {
    int width, height, columns;
  } sizes[] = {{1000, 300, 4}, {700, 700, 2}};  // within the test screen (1024x768)
  for (const auto& size : sizes) {
    SetWindowPos(line.window->handle(), nullptr, 0, 0, size.width, size.height,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    EXPECT_EQ(line.window->columns(), size.columns) << size.width << "x" << size.height;
    RECT client{};
    GetClientRect(line.window->handle(), &client);
    const RECT about = placeOf(line.window->about());
    std::vector<RECT> boxes;
    for (const auto& tile : line.window->tiles()) boxes.push_back(placeOf(tile->handle()));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const RECT& b = boxes[i];
      EXPECT_GE(b.top, about.bottom) << "tile " << i << " under the header";
      EXPECT_LE(b.right, client.right) << "tile " << i;
      EXPECT_LE(b.bottom, client.bottom) << "tile " << i;
      // Together they fill most of the field: none is left small in a corner.
      EXPECT_GE((b.right - b.left) * size.columns, client.right * 9 / 10) << "tile " << i;
      for (std::size_t j = 0; j < i; ++j) {
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &b, &boxes[j])) << "tiles " << j << " and " << i;
      }
    }
  }
}

TEST(LineWindow, TheSoundSwitchIsRememberedForTheNextStart) {
  Line line({"COM200"});
  ASSERT_TRUE(app::win32::SoundSetting(kTestKey).on()) << "on until switched off";
  ASSERT_TRUE(app::win32::SoundSetting(kTestKey).remember(false));
  line.open();
  EXPECT_EQ(SendMessageW(line.window->soundSwitch(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(line.window->soundSwitch(), BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(line.window->soundSwitch(), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(app::win32::SoundSetting(kTestKey).on());
  SendMessageW(line.window->soundSwitch(), BM_CLICK, 0, 0);
  EXPECT_FALSE(app::win32::SoundSetting(kTestKey).on());
}

TEST(LineWindow, ClosingWithNothingBeingWrittenAsksNothingAndEndsTheLoop) {
  Line line({"COM200"});
  line.open();
  windows_tests::takeQuit();
  const HWND window = line.window->handle();
  SendMessageW(window, WM_CLOSE, 0, 0);
  bool quit = false;
  ASSERT_TRUE(pumpUntil(
      [&] {
        quit = quit || windows_tests::takeQuit();
        return !IsWindow(window) && quit;
      },
      5s));
  EXPECT_EQ(line.asked, 0);
  EXPECT_TRUE(line.station.snapshot()->stopped);
  EXPECT_EQ(line.window->handle(), nullptr);
}

// A held line whose device names an old version and whose update fails at block 5.
class FailingUpdateLine : public line::PortLine {
 public:
  explicit FailingUpdateLine(std::string port) : port_(std::move(port)) {
    reports_.push_back({line::LineReport::Kind::Opened, "\\\\.\\" + port_});
  }
  void ask() override {
    reports_.push_back({line::LineReport::Kind::Reply, "QUORVANDELL A1 8.4", false, true});
  }
  void update(std::string) override {
    run::Outcome o;
    o.port = port_;
    o.kind = run::Outcome::Kind::TransferFailed;
    o.reason = run::Outcome::Reason::WrongReply;
    o.device = "A1";
    o.version = "8.4";
    o.block = 5;
    o.blocksAcknowledged = 5;
    reports_.push_back({line::LineReport::Kind::UpdateEnded, {}, false, false, o});
  }
  void interrupt() override {}
  std::vector<line::LineReport> take() override { return std::exchange(reports_, {}); }
  run::Progress progress() const override { return {}; }

 private:
  std::string port_;
  std::vector<line::LineReport> reports_;
};

// Every text of a window's shown controls, the window's own first: a hidden one (the empty
// field's hint once tiles are there) is read by nobody.
std::vector<std::string> controlTexts(HWND window) {
  std::vector<std::string> texts = {serial::win32::utf8Of(textOf(window))};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM out) {
        if (IsWindowVisible(child)) {
          reinterpret_cast<std::vector<std::string>*>(out)->push_back(
              serial::win32::utf8Of(textOf(child)));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// A port another program holds (as Windows refuses it), one this account may not use, one that
// is not a serial port and a failed update, side by side: no control of the window says an
// English word, only the names the system and the device gave.
TEST(LineWindow, SaysHeldPortsPortsWithoutAccessAndFailuresInRussian) {
  using Cause = serial::PortRefusal::Cause;
  std::map<std::string, serial::PortRefusal> refused;
  refused["COM200"].cause = Cause::InUseUnnamed;
  refused["COM200"].node = "\\\\.\\COM200";
  refused["COM200"].step = "CreateFile";
  refused["COM200"].code = ERROR_ACCESS_DENIED;
  refused["COM201"].cause = Cause::JoinGroup;
  refused["COM201"].node = "/dev/ttyUSB0";
  refused["COM201"].owner = "root";
  refused["COM201"].group = "dialout";
  refused["COM201"].mode = 0660;
  refused["COM202"].cause = Cause::OtherDevice;
  refused["COM202"].node = "/dev/null";
  refused["COM202"].driver = "mem";
  line::StationPlatform platform;
  platform.lookAtPort = [refused](const std::string& port, serial::PortRefusal* why) {
    const auto it = refused.find(port);
    if (it == refused.end()) return serial::PortPresence::Free;
    if (why != nullptr) *why = it->second;
    return serial::PortPresence::Held;
  };
  platform.adapterBehindPort = [](const std::string&) { return serial::PortAdapter{}; };
  platform.openLine = [](const std::string& port) -> std::unique_ptr<line::PortLine> {
    return std::make_unique<FailingUpdateLine>(port);
  };
  Line line({"COM200", "COM201", "COM202", "COM203"}, std::move(platform));
  line.open();
  const auto& tiles = line.window->tiles();
  ASSERT_EQ(tiles.size(), 4u);
  const auto tileSays = [&](std::size_t i, const std::wstring& part) {
    return textOf(tiles[i]->handle()).find(part) != std::wstring::npos;
  };
  ASSERT_TRUE(pumpUntil(
      [&] {
        return tileSays(0, L"порт занят другой программой (система не называет какой)") &&
               tileSays(1,
                        L"нет прав на чтение и запись /dev/ttyUSB0: он принадлежит группе "
                        L"«dialout»; добавьте пользователя в эту группу") &&
               tileSays(2,
                        L"/dev/null — не последовательный порт: это символьное устройство "
                        L"драйвера ядра «mem»") &&
               tileSays(3, L"неверный ответ на блок 5");
      },
      10s))
      << serial::win32::utf8Of(textOf(tiles[0]->handle())) << "\n"
      << serial::win32::utf8Of(textOf(tiles[3]->handle()));
  EXPECT_TRUE(tileSays(3, L"✗ ОШИБКА"));

  const std::vector<std::string> names = {"COM200",       "COM201",  "COM202",      "COM203",
                                          "/dev/ttyUSB0", "dialout", "/dev/null",   "mem",
                                          "A1",           "SHA-256", "0123456789ab"};
  for (const std::string& text : controlTexts(line.window->handle())) {
    EXPECT_EQ(testing_support::englishWords(text, names), std::vector<std::string>{}) << text;
  }
}

// The paints the window got while the line's close was under way, with their times.
std::vector<std::chrono::steady_clock::time_point> paintsDuringClose;
const line_tests::LineScript* closingScript = nullptr;
WNDPROC lineWindowProcedure = nullptr;

LRESULT CALLBACK countingPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && closingScript != nullptr && closingScript->closing()) {
    paintsDuringClose.push_back(std::chrono::steady_clock::now());
  }
  return CallWindowProcW(lineWindowProcedure, window, message, wParam, lParam);
}

// A held line whose close takes two seconds, as a system's close of a serial port can: the
// window closed meanwhile goes on painting in both halves of the close (a window that waited
// for it at any of its refreshes would paint no more until it had ended), and goes only once
// the port has been let go.
TEST(LineWindow, ItPaintsWhileAHeldLineTakesTwoSecondsToClose) {
  using Clock = std::chrono::steady_clock;
  TestKey key;
  auto script = std::make_shared<line_tests::LineScript>(2s);
  line::StationThread station(line_tests::scriptedStation("COM7", script, secondsNow));
  CountingSounds sounds;
  LineWindow window({GetModuleHandleW(nullptr), station, sounds, app::win32::SoundSetting(kTestKey),
                     "label", "0123456789ab", "", secondsNow, [](HWND) { return true; }});
  window.show();
  ASSERT_TRUE(pumpUntil(
      [&] {
        return station.snapshot()->ports[0].machine.stage() ==
               line::PortMachine::Stage::WaitingForDevice;
      },
      10s))
      << "the line was never held";

  const HWND handle = window.handle();
  paintsDuringClose.clear();
  closingScript = script.get();
  lineWindowProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingPaints)));
  windows_tests::takeQuit();
  PostMessageW(handle, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return script->closing(); }, 10s)) << "the close never began";
  const Clock::time_point closeSeen = Clock::now();
  bool shownDuringClose = false;
  const bool closed = pumpUntil(
      [&] {
        // The system asks the window to paint itself again and again, as it does while
        // another window moves over it.
        if (IsWindow(handle)) InvalidateRect(handle, nullptr, FALSE);
        shownDuringClose = shownDuringClose || (script->closing() && IsWindow(handle));
        return !IsWindow(handle);
      },
      10s);
  closingScript = nullptr;
  ASSERT_TRUE(closed) << "the window did not close";
  EXPECT_TRUE(script->closed()) << "the window went before the port was let go";
  EXPECT_TRUE(shownDuringClose);
  EXPECT_TRUE(windows_tests::takeQuit());
  const auto half = closeSeen + 1s;
  const auto& paints = paintsDuringClose;
  EXPECT_TRUE(std::any_of(paints.begin(), paints.end(), [&](auto t) { return t < half; }))
      << "the window did not paint while the line began to close";
  EXPECT_TRUE(std::any_of(paints.begin(), paints.end(), [&](auto t) { return t > half; }))
      << "the window did not paint in the second half of the line's close";
  std::printf("paints during the 2 s close: %zu\n", paints.size());
}

}  // namespace

// A log that stops taking records stops the line: every tile turns to the stop, with the log and
// its error in Russian, and no tile keeps a verdict of before.
TEST(LineWindow, ALogThatCannotBeWrittenTurnsEveryTileToTheStop) {
  line::StationPlatform platform;
  platform.lookAtPort = [](const std::string&, serial::PortRefusal*) {
    return serial::PortPresence::Free;
  };
  platform.adapterBehindPort = [](const std::string&) { return serial::PortAdapter{}; };
  platform.openLine = [](const std::string& port) -> std::unique_ptr<line::PortLine> {
    return std::make_unique<FailingUpdateLine>(port);
  };
  platform.record = [](const run::Outcome&, line::LogError& why) {
    why.kind = line::LogError::Kind::DiskFull;
    why.code = ERROR_DISK_FULL;
    why.text = "error 112 (There is not enough space on the disk.)";
    return false;
  };
  Line line({"COM200", "COM201"}, std::move(platform));
  line.open();
  const auto& tiles = line.window->tiles();
  ASSERT_EQ(tiles.size(), 2u);
  const auto tileSays = [&](std::size_t i, const std::wstring& part) {
    return textOf(tiles[i]->handle()).find(part) != std::wstring::npos;
  };
  ASSERT_TRUE(pumpUntil([&] { return windows_tests::shown(line.window->logWarning()); }, 10s));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_TRUE(tileSays(i, L"■ ЛИНИЯ ОСТАНОВЛЕНА"))
        << serial::win32::utf8Of(textOf(tiles[i]->handle()));
    EXPECT_TRUE(tileSays(i, L"на диске нет места")) << i;
    EXPECT_FALSE(tileSays(i, L"✗ ОШИБКА")) << i;
  }
  for (const std::string& text : controlTexts(line.window->handle())) {
    EXPECT_EQ(
        testing_support::englishWords(text, {"COM200", "COM201", "A1", "SHA-256", "0123456789ab"}),
        std::vector<std::string>{})
        << text;
  }
}

// With no port named and none appeared yet, the field says what the window watches and what to
// do; the first port that appears takes its place.
TEST(LineWindow, AnEmptyWindowSaysWhatToDoUntilAPortAppears) {
  auto present = std::make_shared<std::vector<std::string>>();
  line::StationPlatform platform;
  platform.presentPortNames = [present] { return *present; };
  platform.lookAtPort = [](const std::string&, serial::PortRefusal*) {
    return serial::PortPresence::Absent;
  };
  platform.adapterBehindPort = [](const std::string&) { return serial::PortAdapter{}; };
  Line line({}, std::move(platform));
  line.open();
  ASSERT_TRUE(pumpUntil([&] { return line.station.snapshot()->discovering; }, 5s));
  EXPECT_TRUE(windows_tests::shown(line.window->emptyHint()));
  const std::wstring hint = textOf(line.window->emptyHint());
  EXPECT_NE(hint.find(L"Подключите USB-адаптер"), std::wstring::npos);
  EXPECT_NE(hint.find(L"--port COM7"), std::wstring::npos);
  *present = {"COM200"};
  ASSERT_TRUE(pumpUntil([&] { return line.window->tiles().size() == 1; }, 10s));
  pumpUntil([] { return false; }, 300ms);
  EXPECT_FALSE(windows_tests::shown(line.window->emptyHint()));
}
