// The line window's sound per verdict, against the device simulator on UPDATER_TEST_PORT:
// scripts/test-windows starts it updating (the image, then the new firmware after PUSK) or
// failing at block UPDATER_TEST_FAULT_BLOCK, and judges the device afterwards. Each verdict
// asks for exactly one sound, the one of its kind.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/win32/line_window.h"
#include "chain_window.h"

namespace {

using namespace std::chrono_literals;
using app::line_window::VerdictSound;

constexpr const wchar_t* kTestKey = L"Software\\QuorvandellUpdaterTests\\line-sound";

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct CountingSounds : app::line_window::VerdictSounds {
  void play(VerdictSound sound) override { played.push_back(sound); }
  std::vector<VerdictSound> played;
};

TEST(LineWindowSound, EachVerdictAsksForTheSoundOfItsKindOnce) {
  const char* port = std::getenv("UPDATER_TEST_PORT");
  ASSERT_NE(port, nullptr);
  const char* fault = std::getenv("UPDATER_TEST_FAULT_BLOCK");
  const bool failing = fault != nullptr && *fault != '\0';
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  line::StationThread station({{port}, nullptr, 10.0, secondsNow});
  CountingSounds sounds;
  app::win32::LineWindow window({GetModuleHandleW(nullptr), station, sounds,
                                 app::win32::SoundSetting(kTestKey), "label", "0123456789ab", "",
                                 secondsNow, [](HWND) { return true; }});
  // Only a guard against a hang: the transfer runs at the pseudo-terminal's pace.
  ASSERT_TRUE(windows_tests::pumpUntil(
      [&] {
        const auto s = station.snapshot();
        return s->updated + s->failed + s->notOurs > 0;
      },
      300s));
  windows_tests::pumpFor(500ms);  // nothing more may sound for the same device
  EXPECT_EQ(sounds.played,
            std::vector<VerdictSound>{failing ? VerdictSound::Failure : VerdictSound::Success});
  EXPECT_EQ(station.snapshot()->updated, failing ? 0 : 1);
  EXPECT_EQ(station.snapshot()->failed, failing ? 1 : 0);
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

}  // namespace
