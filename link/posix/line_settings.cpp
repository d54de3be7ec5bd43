// The arbitrary-rate interface (termios2, BOTHER) lives in <asm/termbits.h>, which clashes
// with the C library's <termios.h>; this file is the only one that includes it.
#include "link/posix/line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace serial {

namespace {

// applyLineSettings clears these masks and readLineSettings tests them, so a flag added here is
// both switched off and checked.
constexpr tcflag_t kInputProcessing = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL |
                                      IUTF8;
constexpr tcflag_t kLocalProcessing = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL |
                                      ECHOPRT | ECHOKE | IEXTEN | NOFLSH | TOSTOP | XCASE;

// A signal can interrupt the call, so EINTR means try again; any other error gives false.
bool getState(int fd, termios2& tio) {
  int rc;
  do rc = ::ioctl(fd, TCGETS2, &tio);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool rateClose(unsigned actual) {
  // Integer division gives 384, so 38078 to 38846 passes; the standard 38400, 62 away, does too.
  const unsigned long tolerance = kLineBitRate / 100;
  // The larger value comes first because an unsigned difference below zero would wrap to a huge
  // number.
  const unsigned long diff = actual > kLineBitRate ? actual - kLineBitRate : kLineBitRate - actual;
  return diff <= tolerance;
}

}  // namespace

bool applyLineSettings(int fd) {
  termios2 tio{};
  if (!getState(fd, tio)) return false;

  tio.c_iflag &= ~kInputProcessing;
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~kLocalProcessing;
  // Rate codes are bit fields, so the old CBAUD and CIBAUD bits must go before BOTHER is set;
  // leftovers would combine with it into another code.
  tio.c_cflag &=
      ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
  // The same rate for input: CIBAUD holds BOTHER shifted to its place.
  tio.c_cflag |= static_cast<tcflag_t>(BOTHER) << IBSHIFT;
  tio.c_ispeed = kLineBitRate;
  tio.c_ospeed = kLineBitRate;
  // A read with nothing queued returns 0 bytes at once, so 0 alone does not mean the line has
  // closed.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  int rc;
  do rc = ::ioctl(fd, TCSETS2, &tio);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;

  // TCSETS2 can succeed although the driver adjusted some settings, so the result is judged on a
  // fresh copy.
  termios2 back{};
  if (!getState(fd, back)) return false;
  return rateClose(back.c_ispeed) && rateClose(back.c_ospeed) && (back.c_cflag & CSIZE) == CS8 &&
         (back.c_cflag & PARENB) == 0 && (back.c_cflag & CRTSCTS) == 0;
}

// On false, `out` keeps what the caller had in it.
bool readLineSettings(int fd, LineSettingsReadBack& out) {
  termios2 tio{};
  if (!getState(fd, tio)) return false;
  out.inputRate = tio.c_ispeed;
  out.outputRate = tio.c_ospeed;
  out.raw8N1 = (tio.c_cflag & CSIZE) == CS8 && (tio.c_cflag & (PARENB | CSTOPB)) == 0 &&
               (tio.c_cflag & CREAD) != 0 && (tio.c_cflag & CLOCAL) != 0;
  out.noFlowControl = (tio.c_cflag & CRTSCTS) == 0 && (tio.c_iflag & (IXON | IXOFF | IXANY)) == 0;
  out.noProcessing = (tio.c_iflag & kInputProcessing) == 0 && (tio.c_oflag & OPOST) == 0 &&
                     (tio.c_lflag & kLocalProcessing) == 0;
  out.readsNeverWait = tio.c_cc[VMIN] == 0 && tio.c_cc[VTIME] == 0;
  return true;
}

}  // namespace serial
