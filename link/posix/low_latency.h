#pragma once

namespace serial {

// Asks the driver to hand received bytes on at once. A USB serial adapter otherwise holds a
// 2-byte reply for its latency timer (often 16 ms), about 8 s over the 508 blocks of an
// update. Drivers without the setting (pseudo-terminals among them) are left as they are;
// true when the setting is on afterwards.
bool requestLowLatency(int fd);

}  // namespace serial
