# Turns an image file into a C++ source that holds its bytes (cmake -P, at build time).
# Inputs: IMAGE, OUTPUT.
file(READ "${IMAGE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from the edition's image file; do not edit.
#include \"firmware/firmware_image.h\"

namespace {
alignas(16) const std::uint8_t kImage[] = {
${bytes}};
}  // namespace

namespace firmware {
std::span<const std::uint8_t> image() { return {kImage, sizeof kImage}; }
}  // namespace firmware
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
