/*
 * Plays a verdict by picking the matching MessageBeep type; the call returns at once, so the
 * caller is not held up.
 */
#include "app/win32/verdict_beeps.h"

#include <windows.h>

namespace app::win32 {

void SystemBeeps::play(line_window::VerdictSound sound) {
  switch (sound) {
    case line_window::VerdictSound::Success:
      MessageBeep(MB_OK);
      return;
    case line_window::VerdictSound::Failure:
      MessageBeep(MB_ICONHAND);
      return;
    case line_window::VerdictSound::Attention:
      MessageBeep(MB_ICONEXCLAMATION);
      return;
  }
}

}  // namespace app::win32
