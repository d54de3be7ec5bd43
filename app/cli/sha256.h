#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cli {

// SHA-256 of the bytes as 64 lower-case hex digits: the production log names the image it
// wrote by this, so that a record can be matched with a release file's checksum.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace cli
