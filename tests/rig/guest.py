"""The rig's guest: Debian's kernel under QEMU with one 16550 UART, one FTDI adapter and a
dummy USB controller pair for native USB devices.

Builds the initramfs (busybox, the command-line updater and the device simulator with the
libraries they link, the line probe, the image, the USB and gadget modules), starts QEMU
without KVM, and talks to a shell in the guest over its console (ttyS0). The UART (the guest's
ttyS1) and the adapter (its ttyUSB0) are each wired to a host pty, where the device simulator
plays the device. A native USB device lives wholly inside the guest: a gadget with an ACM
function on the dummy controller (dummy_hcd), its host side a ttyACM on the kernel's cdc_acm
driver, its device side a ttyGS that the simulator serves in the guest.
"""

import codecs
import gzip
import io
import lzma
import os
import re
import socket
import stat
import subprocess
import threading
import time

# Loaded in this order; each one's own dependencies come first (see module_order).
WANTED_MODULES = ["xhci-pci", "ftdi_sio", "cdc_acm", "dummy_hcd", "usb_f_acm"]

INIT = r"""#!/bin/sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mkdir -p /proc /sys /dev /tmp /run/lock
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tracefs tracefs /sys/kernel/tracing
for m in $(cat /etc/modules.order); do insmod /lib/modules/$m || echo "RIG-MODULE-FAILED $m"; done
# Where USB gadgets are made (configfs is one of the modules).
mount -t configfs none /sys/kernel/config
# The adapter's node comes once the USB bus has been walked.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done
stty -echo -onlcr
export PS1=
echo RIG-BOOTED
exec /bin/sh
"""


class RigError(Exception):
    pass


def module_order(module_dir, wanted):
    """The module files to load for `wanted`, dependencies first, decompressed as needed."""
    files = {}
    for root, _, names in os.walk(module_dir):
        for name in names:
            for suffix in (".ko", ".ko.xz"):
                if name.endswith(suffix):
                    files[name[: -len(suffix)].replace("_", "-")] = os.path.join(root, name)
    order, loaded = [], {}

    def load(name):
        key = name.replace("_", "-")
        if key in loaded:
            return
        path = files.get(key)
        if path is None:
            raise RigError("module %s is not in %s" % (name, module_dir))
        data = open(path, "rb").read()
        # busybox's insmod takes a plain module only.
        if path.endswith(".xz"):
            data = lzma.decompress(data)
        m = re.search(rb"depends=([^\0]*)\0", data)
        loaded[key] = data
        for dep in (m.group(1).decode().split(",") if m and m.group(1) else []):
            load(dep)
        order.append((key + ".ko", data))

    for name in wanted:
        load(name)
    return order


class Cpio:
    """A newc archive, as the kernel unpacks an initramfs."""

    def __init__(self):
        self.out = io.BytesIO()
        self.ino = 1
        self.dirs = set()

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        fields = [self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(name) + 1, 0]
        self.ino += 1
        head = b"070701" + b"".join(b"%08X" % f for f in fields) + name.encode() + b"\0"
        self.out.write(head + b"\0" * (-len(head) % 4))
        self.out.write(data + b"\0" * (-len(data) % 4))

    def dir(self, path):
        path = path.strip("/")
        if not path or path in self.dirs:
            return
        self.dir(os.path.dirname(path))
        self.dirs.add(path)
        self._entry(path, stat.S_IFDIR | 0o755)

    def file(self, path, data, mode=0o755):
        path = path.strip("/")
        self.dir(os.path.dirname(path))
        self._entry(path, stat.S_IFREG | mode, data)

    def symlink(self, path, target):
        path = path.strip("/")
        self.dir(os.path.dirname(path))
        self._entry(path, stat.S_IFLNK | 0o777, target.encode())

    def char_device(self, path, major, minor):
        path = path.strip("/")
        self.dir(os.path.dirname(path))
        self._entry(path, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.out.getvalue()


def shared_libraries(program):
    """Each library `program` links, by the path the loader looks for it at."""
    # A static program has none; ldd then says so and fails.
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    paths = []
    for line in out.splitlines():
        m = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if m:
            paths.append(m.group(1))
    return paths


def build_initramfs(path, kernel_cache, programs, files=None, busybox="/bin/busybox"):
    """`programs` go into /usr/bin with the libraries they link; `files` maps a path in the
    guest to the host file that goes there."""
    archive = Cpio()
    # The kernel gives init this console as its standard streams.
    archive.char_device("dev/console", 5, 1)
    archive.file("bin/busybox", open(busybox, "rb").read())
    archive.symlink("bin/sh", "busybox")
    archive.file("init", INIT.encode())
    libraries = set()
    for program in programs:
        archive.file("usr/bin/" + os.path.basename(program), open(program, "rb").read())
        libraries.update(shared_libraries(program))
    for library in sorted(libraries):
        archive.file(library, open(os.path.realpath(library), "rb").read())
    for guest_path, host_path in sorted((files or {}).items()):
        archive.file(guest_path, open(host_path, "rb").read(), 0o644)
    modules = module_order(os.path.join(kernel_cache, "modules"), WANTED_MODULES)
    for name, data in modules:
        archive.file("lib/modules/" + name, data, 0o644)
    archive.file("etc/modules.order", "".join(n + "\n" for n, _ in modules).encode(), 0o644)
    with open(path, "wb") as f:
        # Fast compression: the kernel spends less time on it than on a smaller archive.
        f.write(gzip.compress(archive.finish(), compresslevel=1))


class Console:
    """A shell on the guest's console, read by a thread into one growing transcript."""

    def __init__(self, sock_path, log_path, deadline_s):
        end = time.monotonic() + deadline_s
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(sock_path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > end:
                    raise RigError("no console socket from QEMU")
                time.sleep(0.05)
        self.log = open(log_path, "wb")
        # The console hands over a few bytes at a time: a character may straddle two reads.
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.text = ""
        self.cond = threading.Condition()
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                data = b""
            with self.cond:
                if not data:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.log.write(data)
                self.log.flush()
                self.text += self.decoder.decode(data).replace("\r", "")
                self.cond.notify_all()

    def expect(self, pattern, timeout_s, start=0):
        """Waits for `pattern` in the transcript after `start`; returns the match."""
        rx = re.compile(pattern)
        end = time.monotonic() + timeout_s
        with self.cond:
            while True:
                m = rx.search(self.text, start)
                if m:
                    return m
                left = end - time.monotonic()
                if left <= 0 or self.closed:
                    raise RigError("guest console: no %r within %.0f s; last output:\n%s"
                                   % (pattern, timeout_s, self.text[-1500:]))
                self.cond.wait(left)

    def mark(self):
        with self.cond:
            return len(self.text)

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def run(self, command, timeout_s=60):
        """Runs `command` in the guest's shell; returns (exit code, output)."""
        start = self.mark()
        token = "%08x" % (int(time.monotonic() * 1e6) & 0xFFFFFFFF)
        # The marker is printed, never echoed: the line sent holds "%s", not the code.
        self.send("%s\nprintf '\\n@@%s %%s@@\\n' \"$?\"" % (command, token))
        m = self.expect(r"@@%s (\d+)@@" % token, timeout_s, start)
        return int(m.group(1)), self.text[start:m.start()].strip("\n")


class Guest:
    def __init__(self, workdir, kernel_cache, initramfs):
        self.workdir = workdir
        self.monitor_path = os.path.join(workdir, "monitor.sock")
        console_path = os.path.join(workdir, "console.sock")
        command = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
            "-machine", "pc", "-accel", "tcg", "-m", "256M", "-smp", "1", "-no-reboot",
            "-kernel", os.path.join(kernel_cache, "vmlinuz"), "-initrd", initramfs,
            "-append", "console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init",
            "-chardev", "socket,id=con,path=%s,server=on,wait=off" % console_path,
            "-serial", "chardev:con",
            "-chardev", "pty,id=uart", "-serial", "chardev:uart",
            "-chardev", "pty,id=ftdi",
            "-device", "qemu-xhci,id=xhci",
            "-device", "usb-serial,chardev=ftdi,id=adapter,bus=xhci.0",
            "-monitor", "unix:%s,server=on,wait=off" % self.monitor_path,
        ]
        self.started = time.monotonic()
        self.qemu = subprocess.Popen(command, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(workdir, "qemu.err"), "wb"))
        self.ptys = {}
        # "char device redirected to /dev/pts/5 (label uart)", one line for each pty.
        while len(self.ptys) < 2:
            line = self.qemu.stdout.readline().decode()
            if not line:
                raise RigError("QEMU ended before naming its ptys: "
                               + open(os.path.join(workdir, "qemu.err")).read())
            m = re.search(r"redirected to (/dev/pts/\d+) \(label (\w+)\)", line)
            if m:
                self.ptys[m.group(2)] = m.group(1)
        self.console = Console(console_path, os.path.join(workdir, "console.log"), 10)
        self.boot_s = None

    def wait_booted(self, timeout_s):
        self.console.expect(r"RIG-BOOTED", timeout_s)
        # The shell greets first; the greeting is nobody's command output.
        self.console.run("true", 30)
        self.boot_s = time.monotonic() - self.started
        if "RIG-MODULE-FAILED" in self.console.text:
            raise RigError("a module did not load:\n" + self.console.text)

    def monitor(self, command):
        """One command on QEMU's human monitor; returns its answer."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.monitor_path)
            s.settimeout(10)
            buf = b""
            while not buf.endswith(b"(qemu) "):
                buf += s.recv(4096)
            s.sendall(command.encode() + b"\n")
            buf = b""
            while not buf.endswith(b"(qemu) "):
                buf += s.recv(4096)
        answer = buf.decode("utf-8", "replace").replace("\r", "")
        # The monitor echoes the command line with terminal escapes first.
        return answer.split("\n", 1)[1] if "\n" in answer else ""

    def stop(self):
        if self.qemu.poll() is None:
            try:
                self.console.send("poweroff -f")
                self.qemu.wait(timeout=5)
            except Exception:
                pass
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()
