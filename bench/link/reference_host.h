#pragma once

#include <optional>
#include <span>
#include <string>

namespace bench {

// The least a host can do over the same line, as a yardstick for the updater: one thread,
// blocking waits, each block in one write, each reply read by its known length (2 bytes,
// CRC and "FZ" after the last block), no element chain, no window, no clock. Returns the
// seconds from the first block's write to "PUSK" written, or nullopt with `why`.
std::optional<double> referenceUpdate(const std::string& devicePath,
                                      std::span<const std::uint8_t> image, std::string& why);

}  // namespace bench
