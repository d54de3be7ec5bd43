// The rig's look at a serial line as the kernel driver holds it, run inside the guest.
//
//   line-probe peek PID DEVICE   the line settings and modem lines of PID's open descriptor of
//                                DEVICE. The descriptor is duplicated (pidfd_getfd), never
//                                opened: an open would raise DTR and RTS on the very line
//                                under test.
//   line-probe settype DEVICE N  sets the UART type the 8250 driver believes is in DEVICE's
//                                slot (TIOCSSERIAL, as setserial does): 4 makes an empty slot
//                                claim a 16550A that is not there, 0 empties it again.
//   line-probe hold DEVICE       opens DEVICE, raises DTR and lowers RTS (a pattern no open
//                                or close makes), prints the modem lines, and prints them again
//                                when SIGTERM comes, then exits: whatever ran in between left
//                                them as they were, or not.
//
// Output is one line of key=value words for the rig to read.
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_getfd
#define SYS_pidfd_getfd 438
#endif

static int fail(const char* what) {
  fprintf(stderr, "line-probe: %s: %s\n", what, strerror(errno));
  return 2;
}

static void print_modem(const char* label, int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    printf("%s=error:%s\n", label, strerror(errno));
  } else {
    printf("%s dtr=%d rts=%d\n", label, (lines & TIOCM_DTR) != 0, (lines & TIOCM_RTS) != 0);
  }
  fflush(stdout);
}

// The descriptor number under which `pid` holds `device`, or -1.
static int find_descriptor(int pid, const char* device) {
  struct stat want;
  if (stat(device, &want) != 0) return -1;
  char dir_path[64];
  snprintf(dir_path, sizeof dir_path, "/proc/%d/fd", pid);
  DIR* dir = opendir(dir_path);
  if (!dir) return -1;
  int found = -1;
  for (struct dirent* e; found < 0 && (e = readdir(dir)) != NULL;) {
    char path[PATH_MAX];
    struct stat st;
    snprintf(path, sizeof path, "%s/%s", dir_path, e->d_name);
    if (e->d_name[0] != '.' && stat(path, &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == want.st_rdev) {
      found = atoi(e->d_name);
    }
  }
  closedir(dir);
  return found;
}

static int peek(int pid, const char* device) {
  int target = -1;
  // The program may not have opened the line yet.
  for (int tries = 0; tries < 100 && (target = find_descriptor(pid, device)) < 0; ++tries) {
    usleep(100 * 1000);
  }
  if (target < 0) return fail("no descriptor of the device in that process");
  const int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) return fail("pidfd_open");
  const int fd = (int)syscall(SYS_pidfd_getfd, pidfd, target, 0);
  if (fd < 0) return fail("pidfd_getfd");
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return fail("TCGETS2");
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return fail("TIOCMGET");
  // The driver keeps the rate asked for; the chip runs at its clock over a whole divisor.
  struct serial_struct serial;
  const int base = ioctl(fd, TIOCGSERIAL, &serial) == 0 ? serial.baud_base : 0;
  const unsigned csize = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 0;
  printf(
      "ispeed=%u ospeed=%u csize=%u parity=%d stopbits=%d crtscts=%d ixon=%d ixoff=%d "
      "clocal=%d dtr=%d rts=%d baud_base=%d\n",
      t.c_ispeed, t.c_ospeed, csize, (t.c_cflag & PARENB) != 0, (t.c_cflag & CSTOPB) ? 2 : 1,
      (t.c_cflag & CRTSCTS) != 0, (t.c_iflag & IXON) != 0, (t.c_iflag & IXOFF) != 0,
      (t.c_cflag & CLOCAL) != 0, (lines & TIOCM_DTR) != 0, (lines & TIOCM_RTS) != 0, base);
  return 0;
}

static int settype(const char* device, int type) {
  const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail("open");
  struct serial_struct serial;
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return fail("TIOCGSERIAL");
  serial.type = type;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0) return fail("TIOCSSERIAL");
  close(fd);
  return 0;
}

static volatile sig_atomic_t stop_requested = 0;
static void on_term(int signo) {
  (void)signo;
  stop_requested = 1;
}

static int hold(const char* device) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, NULL);
  const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail("open");
  const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &dtr) != 0 || ioctl(fd, TIOCMBIC, &rts) != 0) return fail("TIOCMBIS");
  print_modem("before", fd);
  while (!stop_requested) pause();
  print_modem("after", fd);
  close(fd);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "peek") == 0) return peek(atoi(argv[2]), argv[3]);
  if (argc == 3 && strcmp(argv[1], "hold") == 0) return hold(argv[2]);
  if (argc == 4 && strcmp(argv[1], "settype") == 0) return settype(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: line-probe peek PID DEVICE | hold DEVICE | settype DEVICE N\n");
  return 64;
}
