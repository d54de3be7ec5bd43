#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace run {

// How many "VERS" questions a strict bootloader took as image data before block 0, read from
// its reply to that block: the device's running CRC over k questions and the image's first
// 256 - 4k bytes, where the block's CRC was owed. 0 when the reply is no such CRC.
//
// A line that declares its boards faster than they are gives up on a question before the
// board answers and asks again; the board answers the first question, takes the second as
// image data, and the image's first block fails. The reply says exactly that, so the words
// can name the cause instead of a wrong CRC.
int questionsTakenAsImage(std::span<const std::uint8_t> image, std::string_view receivedHex);

}  // namespace run
