/*
 * Runs one whole update over a serial device with blocking calls and times it. The port is put in
 * raw mode, the identification is requested and drained, then the image goes out in 256-byte
 * blocks, each sent only after the reply to the one before matched the CRC computed here. A wrong
 * or missing block reply ends the run with no result.
 */
#include "reference_host.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Feeds one byte, low bit first, into a CRC-16 with the reflected polynomial 0xA001. From 0xFFFF,
// byte 0xFF gives 0xFF00, then eight plain shifts give 0x00FF.
std::uint16_t crcStep(std::uint16_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
  return crc;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, or gives up after `limit` of silence.
bool readExactly(int fd, std::uint8_t* data, std::size_t size, std::chrono::milliseconds limit) {
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    // The limit starts afresh after every chunk received, so it bounds a gap in the data, not the
    // whole read.
    const int rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the identification: whatever comes until the line is quiet for 30 ms.
bool readIdentification(int fd) {
  std::uint8_t buf[256];
  if (!readExactly(fd, buf, 1, std::chrono::milliseconds(3000))) return false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Draining to silence keeps leftover identification bytes from being taken for the first
    // block's reply.
    if (::poll(&p, 1, 30) <= 0) return true;
    if (::read(fd, buf, sizeof buf) <= 0) return true;
  }
}

}  // namespace

std::optional<double> referenceUpdate(const std::string& devicePath,
                                      std::span<const std::uint8_t> image, std::string& why) {
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("open: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Raw mode stops the terminal layer from translating or acting on image bytes such as 0x0D or
  // 0x03.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIOFLUSH);

  std::optional<double> seconds;
  const std::uint8_t vers[] = {'V', 'E', 'R', 'S'};
  if (!writeAll(fd, vers, sizeof vers) || !readIdentification(fd)) {
    why = "no identification";
  } else {
    const std::size_t blocks = image.size() / 256;
    // Never reset between blocks: the reply to block k covers the image from its start through
    // that block, high byte first.
    std::uint16_t crc = 0xFFFF;
    const auto t0 = Clock::now();
    bool ok = true;
    for (std::size_t k = 0; k < blocks && ok; ++k) {
      const std::uint8_t* block = image.data() + 256 * k;
      for (std::size_t i = 0; i < 256; ++i) crc = crcStep(crc, block[i]);
      const bool last = k + 1 == blocks;
      std::uint8_t reply[4];
      const std::uint8_t expected[4] = {static_cast<std::uint8_t>(crc >> 8),
                                        static_cast<std::uint8_t>(crc & 0xFF), 'F', 'Z'};
      const std::size_t length = last ? 4 : 2;
      ok = writeAll(fd, block, 256) && readExactly(fd, reply, length, std::chrono::seconds(3)) &&
           std::memcmp(reply, expected, length) == 0;
      if (!ok) why = "block " + std::to_string(k) + " was not answered right";
    }
    const std::uint8_t pusk[] = {'P', 'U', 'S', 'K'};
    if (ok && writeAll(fd, pusk, sizeof pusk)) {
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }
  ::close(fd);
  return seconds;
}

}  // namespace bench
