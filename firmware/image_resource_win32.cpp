#include <windows.h>

#include "firmware/firmware_image.h"

// On Windows the image is the program's resource "STREAM0" of type 100, in Russian (1049).
namespace firmware {

std::span<const std::uint8_t> image() {
  static const std::span<const std::uint8_t> bytes = [] {
    HRSRC found = FindResourceExA(nullptr, MAKEINTRESOURCEA(100), "STREAM0",
                                  MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    if (found == nullptr) return std::span<const std::uint8_t>();
    HGLOBAL loaded = LoadResource(nullptr, found);
    const DWORD size = SizeofResource(nullptr, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return std::span<const std::uint8_t>();
    // A module's resources stay mapped for its lifetime; the writer copies what it needs.
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
  }();
  return bytes;
}

}  // namespace firmware
