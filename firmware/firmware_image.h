#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace firmware {

// Every edition carries exactly this many bytes: 508 blocks of 256.
inline constexpr std::size_t kImageSize = 130048;
inline constexpr int kImageBlocks = static_cast<int>(kImageSize / 256);

// The image built into this edition, read-only, available from the start of the run.
std::span<const std::uint8_t> image();

// The edition label the window shows, UTF-8.
const char* editionLabel();

// The edition's short name: "guard" or "noguard".
const char* editionName();

// The firmware version the image holds, as a device names it after its update ("8.5"); the
// label shows the same.
const char* editionVersion();

// SHA-256 of the image, 64 lowercase hex digits, computed when the program was built.
const char* imageSha256();

}  // namespace firmware
