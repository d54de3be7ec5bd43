/*
 * Checks that infoSwitchGiven compares the whole first argument after the program name, case
 * included, so /IH and /ih2 fail, while a quoted path with spaces still counts as one name.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "app/win32/info_switch.h"

namespace {

TEST(InfoSwitch, OnlyAnExactFirstArgument) {
  const struct {
    const wchar_t* commandLine;
    bool given;
  } cases[] = {
      {L"updater-guard.exe /ih", true},
      {L"\"C:\\Program Files\\updater-guard.exe\" /ih", true},
      {L"updater-guard.exe /ih more", true},
      {L"updater-guard.exe /IH", false},
      {L"updater-guard.exe /ih2", false},
      {L"updater-guard.exe other /ih", false},
      {L"updater-guard.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::win32::infoSwitchGiven(c.commandLine), c.given);
}

}  // namespace
