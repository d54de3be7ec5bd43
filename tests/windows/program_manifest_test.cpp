// The manifest every program carries, read from the program files, and what it gives this
// test program, which carries the same one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "program_file.h"

namespace {

using windows_tests::besideThisTest;
using windows_tests::ProgramFile;

// The manifest the loader reads when it starts the program: resource 1 of type RT_MANIFEST.
std::string manifestOf(const wchar_t* program) {
  const ProgramFile file(besideThisTest(program));
  if (file.get() == nullptr) return {};
  constexpr WORD kManifestType = 24;    // RT_MANIFEST
  constexpr WORD kProcessManifest = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  return file.resource(MAKEINTRESOURCEW(kManifestType), MAKEINTRESOURCEW(kProcessManifest),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgramManifest, EveryProgramAsksForCommonControls6AndPerMonitorDpiAwareness) {
  for (const wchar_t* program : {L"updater-guard.exe", L"updater-noguard.exe",
                                 L"updater-guard-cli.exe", L"updater-noguard-cli.exe"}) {
    SCOPED_TRACE(testing::Message() << program);
    const std::string m = manifestOf(program);
    ASSERT_FALSE(m.empty()) << "no manifest";
    EXPECT_TRUE(holds(m, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_TRUE(holds(m, "publicKeyToken=\"6595b64144ccf1df\""));
    EXPECT_TRUE(holds(m, ">PerMonitorV2, PerMonitor</dpiAwareness>"));
    EXPECT_TRUE(holds(m, ">true/pm</dpiAware>"));
    EXPECT_TRUE(holds(m, "level=\"asInvoker\""));
    // Windows 10 and 11: without it the system treats the program as one made for Vista.
    EXPECT_TRUE(holds(m, "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));
  }
}

// The command-line programs show the chip in Explorer and on the console's title bar.
TEST(ProgramManifest, CommandLineProgramsCarryTheChipIcon) {
  for (const wchar_t* program : {L"updater-guard-cli.exe", L"updater-noguard-cli.exe"}) {
    const ProgramFile file(besideThisTest(program));
    ASSERT_NE(file.get(), nullptr);
    HICON icon = static_cast<HICON>(LoadImageW(file.get(), L"ASMA", IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon != nullptr) DestroyIcon(icon);
  }
}

// What the manifest does, seen from inside a program that carries it: the controls come from
// the common-controls 6 assembly (Wine's copy of it still gives its version as 5), and the process
// is aware of each monitor's DPI.
TEST(ProgramManifest, GivesTheProgramCommonControls6AndPerMonitorAwareness) {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(controls, path, MAX_PATH);
  std::wstring lower = path;
  for (wchar_t& c : lower) c = towlower(c);
  EXPECT_NE(lower.find(L"\\winsxs\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6."),
            std::wstring::npos)
      << path;

  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
