/*
 * Keeps one on/off choice as a DWORD in the current user's registry and reads it back on each
 * call, without caching it.
 */
#include "app/win32/sound_setting.h"

#include <windows.h>

namespace app::win32 {

namespace {
constexpr const wchar_t* kValue = L"Sound";
}  // namespace

bool SoundSetting::on() const {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kValue, RRF_RT_REG_DWORD,
                                    nullptr, &value, &size);
  // A missing value, one of another type or a failed read counts as on; just a stored 0 means off.
  return read != ERROR_SUCCESS || value != 0;
}

bool SoundSetting::remember(bool on) const {
  const DWORD value = on ? 1 : 0;
  return RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), kValue, REG_DWORD, &value,
                         sizeof value) == ERROR_SUCCESS;
}

}  // namespace app::win32
