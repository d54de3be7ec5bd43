/*
 * Drains the console's waiting input events without blocking and tells whether a Return key went
 * down among them; input that is no console turns the answer to false for good.
 */
#include <windows.h>

#include "app/cli/operator_keys.h"

namespace cli {

bool OperatorKeys::enterPressed() {
  if (closed_) return false;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    // Only a console's keys are read: a pipe or a file is no operator.
    closed_ = true;
    return false;
  }
  bool enter = false;
  DWORD waiting = 0;
  // ReadConsoleInputW blocks on an empty queue, so the count is asked before each read.
  while (GetNumberOfConsoleInputEvents(in, &waiting) && waiting > 0) {
    INPUT_RECORD records[16];
    DWORD got = 0;
    if (!ReadConsoleInputW(in, records, 16, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
          r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
        enter = true;
      }
    }
  }
  return enter;
}

}  // namespace cli
