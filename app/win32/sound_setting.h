#pragma once

#include <string>

namespace app::win32 {

// Whether the line window sounds its verdicts: the operator's choice, kept per user in the
// registry (HKCU), so that a quiet line stays quiet after the next start.
class SoundSetting {
 public:
  // The key under HKEY_CURRENT_USER; tests give one of their own.
  explicit SoundSetting(std::wstring key = kKey) : key_(std::move(key)) {}

  // On unless the operator switched it off.
  bool on() const;
  // False when the choice could not be kept; it still holds for this run.
  bool remember(bool on) const;

  static constexpr const wchar_t* kKey = L"Software\\Quorvandell\\updater-line";

 private:
  std::wstring key_;
};

}  // namespace app::win32
