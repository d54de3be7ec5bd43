#!/usr/bin/env python3
"""The command-line updater on the kernel's own serial drivers.

Boots Debian's kernel under QEMU (no KVM) with a 16550 UART (the guest's ttyS1, COM2) and an
FTDI USB adapter (ftdi_sio, the guest's ttyUSB0, COM33); the device simulator plays the device
behind each of them on the host. Native USB boards (cdc_acm, the guest's ttyACM0, COM97) are
USB gadgets on the guest's dummy controller, each played by the simulator inside the guest on
the gadget's ttyGS, which it takes off the bus and back as a board that restarts does. The
guest's console is ttyS0 (COM1). Every case is judged where it matters: updates at the device
(exactly the image, then "PUSK", nothing more) and in the updater's log, the line at the
driver, the list in the guest.

    rig.py --cli build/bin/updater-guard-cli --sim build/bin/device-sim \\
           --probe build/bin/rig-line-probe --image build/firmware/sample-guard-image.bin \\
           --kernel build/rig-kernel --work build/rig

Prints one line per case and closes with "N passed, M failed". `--only CASE` (repeatable)
runs only the named cases after the boot, such as `--only watch-swap`.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

# The source tree stays as it was: no bytecode cache beside the scripts.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest as rig_guest  # noqa: E402

BLOCKS = 508
LINE_RATE = 38462
CLI = "updater-guard-cli"
# What the watch's devices name themselves: before the update, and the image's own version.
OLD_FIRMWARE = "QUORVANDELL A1 8.4"
OLDER_FIRMWARE = "QUORVANDELL A1 8.3"
NEW_FIRMWARE = "QUORVANDELL A1 8.5"
# The native USB boards: one product, told apart by their serial numbers.
ACM_PORT = "COM97"
ACM_NODE = "/dev/ttyACM0"
ACM_USB_ID = "1209:0001"
GADGETS = {"a": "RIG-A", "b": "RIG-B"}
# Where the initramfs puts the image, for the guest's simulators to be judged against.
GUEST_IMAGE = "/rig/image.bin"


class CaseFailure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise CaseFailure(what)


class SimEnd:
    """What every simulator's device is judged by: its report and the image it kept."""

    def check_updated(self, image, what, device=None, watched=False):
        """At the device: exactly the image, then "PUSK", then nothing; for the watch and
        --confirm, which ask the restarted device who it is, nothing but "VERS" after "PUSK"."""
        r = self.stop() if device is None else self.device_report(device)
        check(self.got_image(image, device),
              what + ": the device did not get exactly the image")
        check(r["pusk_seen"], what + ": no PUSK at the device")
        check(r["bytes_after_image"] == 0, what + ": bytes after the image")
        allowed = 4 * r.get("queries_after_pusk", 0) if watched else 0
        check(r["bytes_after_pusk"] == allowed,
              what + ": %d bytes after PUSK, %d of them questions the device answered"
              % (r["bytes_after_pusk"], allowed))
        check(r["queries"] >= 1, what + ": the device was never asked VERS")
        return r


class DeviceSim(SimEnd):
    """device-sim on the host end of one of the guest's lines. With `control` it takes commands
    on its standard input (a new device behind the same line, the device taken away)."""

    def __init__(self, binary, terminal, workdir, name, paced, extra=(), control=False):
        self.report_path = os.path.join(workdir, name + ".report.json")
        self.image_path = os.path.join(workdir, name + ".image.bin")
        for path in (self.report_path, self.image_path):
            if os.path.exists(path):
                os.unlink(path)
        command = [binary, "--terminal", terminal, "--name", name,
                   "--report", self.report_path, "--image-out", self.image_path]
        if paced:
            command.append("--paced")
        if control:
            command.append("--control")
        command.extend(extra)
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE,
                                     stdin=subprocess.PIPE if control else subprocess.DEVNULL,
                                     stderr=open(os.path.join(workdir, name + ".err"), "ab"))
        # Every line the simulator prints, with when it came: a case may act the moment the
        # device has taken "PUSK".
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = self.wait_line(lambda l: l.startswith("READY "), 10)
        check(line is not None and line.startswith("READY %s %s" % (name, terminal)),
              "simulator: %s" % line)
        self.report = None

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").strip()))
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.monotonic(), None))
            self.cond.notify_all()

    def wait_line(self, wanted, timeout_s, start=0):
        """The first line from `start` on that `wanted` accepts (a string: that line), or None
        once the time is up or the simulator has ended."""
        accept = wanted if callable(wanted) else (lambda l: l == wanted)
        end = time.monotonic() + timeout_s
        with self.cond:
            i = start
            while True:
                while i < len(self.lines):
                    text = self.lines[i][1]
                    if text is None:
                        return None
                    if accept(text):
                        return text
                    i += 1
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def command(self, text, timeout_s=10):
        """One control command; returns once the simulator says it has taken effect."""
        start = len(self.lines)
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.wait_line(lambda l: l == "OK " + text or l.startswith("ERR " + text),
                                timeout_s, start)
        check(answer == "OK " + text, "simulator command %r: %s" % (text, answer))

    def stop(self):
        if self.report is None:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)
            with open(self.report_path) as f:
                self.report = json.load(f)
        return self.report

    def device_report(self, n):
        """The report of the n-th device connected behind the line (1 for the first)."""
        self.stop()
        with open("%s.dev%d" % (self.report_path, n)) as f:
            return json.load(f)

    def received(self, n=None):
        path = self.image_path if n is None else "%s.dev%d" % (self.image_path, n)
        with open(path, "rb") as f:
            return f.read()

    def got_image(self, image, device=None):
        return self.received(device) == image


class Gadget:
    """A native USB board's USB side in the guest: a gadget made through configfs with one ACM
    function, its device side a ttyGS for the simulator, its host side a ttyACM on cdc_acm."""

    FOLDER = "/sys/kernel/config/usb_gadget"

    def __init__(self, rig, name, serial):
        self.rig = rig
        self.name = name
        self.serial = serial
        self.folder = "%s/%s" % (self.FOLDER, name)
        # The strings a board's firmware gives; the port's number comes from the function.
        rc, out = rig.sh(
            "(mkdir -p {g} && cd {g} && echo 0x1209 > idVendor && echo 0x0001 > idProduct && "
            "mkdir -p strings/0x409 configs/c.1 functions/acm.usb0 && "
            "echo {serial} > strings/0x409/serialnumber && "
            "echo Quorvandell > strings/0x409/manufacturer && "
            "echo 'A1 bootloader' > strings/0x409/product && "
            "{{ [ -e configs/c.1/acm.usb0 ] || ln -s {g}/functions/acm.usb0 configs/c.1/; }} && "
            "cat functions/acm.usb0/port_num)".format(g=self.folder, serial=serial))
        number = out.strip().splitlines()[-1] if out.strip() else ""
        check(rc == 0 and number.isdigit(), "gadget %s: %s" % (name, out))
        self.tty = "/dev/ttyGS" + number

    def unplug(self):
        """Off the bus, as a board pulled out: its host port hangs up and goes."""
        rc, out = self.rig.sh("[ -z \"$(cat {g}/UDC)\" ] || echo > {g}/UDC".format(g=self.folder))
        check(rc == 0, "unbinding gadget %s: %s" % (self.name, out))


class GuestSim(SimEnd):
    """device-sim inside the guest on a gadget's ttyGS: a native USB board. It plugs the gadget
    in once its terminal is ready, and takes it off the bus and back as its options say. Its
    lines, report and image stay in the guest's /tmp, and in the work folder once it stopped."""

    def __init__(self, rig, gadget, tag, extra):
        self.rig = rig
        self.gadget = gadget
        self.name = "acm-" + gadget.name + tag
        self.base = "/tmp/sim-" + self.name
        self.report_path = self.base + ".report.json"
        self.image_path = self.base + ".image.bin"
        self.report = None
        command = ["device-sim", "--terminal", gadget.tty, "--gadget", gadget.folder,
                   "--name", self.name, "--report", self.report_path,
                   "--image-out", self.image_path] + list(extra)
        rc, out = rig.sh("rm -f {b}.*; {c} >{b}.out 2>{b}.err & echo SIMPID=$!".format(
            b=self.base, c=" ".join(shlex.quote(a) for a in command)))
        m = re.search(r"SIMPID=(\d+)", out)
        check(rc == 0 and m, "simulator in the guest: " + out)
        self.pid = int(m.group(1))
        rig.guest_sims.append(self)
        ready = "READY %s %s" % (self.name, gadget.tty)
        if not self.wait_line(ready, 20):
            _, err = rig.sh("cat {b}.out {b}.err".format(b=self.base))
            raise CaseFailure("simulator in the guest not ready: " + err)

    def wait_line(self, text, timeout_s, count=1):
        """Whether the simulator has printed the line `text` `count` times within the time."""
        seen = "[ \"$(grep -cFx %s %s.out)\" -ge %d ]" % (shlex.quote(text), self.base, count)
        rc, _ = self.rig.sh("i=0; until %s || [ $i -ge %d ]; do sleep 0.05; i=$((i+1)); done; %s"
                            % (seen, timeout_s * 20, seen), timeout_s + 30)
        return rc == 0

    def running(self):
        return self.report is None

    def stop(self):
        if self.report is None:
            self.rig.sh("kill %d 2>/dev/null; wait %d" % (self.pid, self.pid), 30)
            self.rig.guest_sims.remove(self)
            texts = {}
            for suffix in ("out", "err", "report.json"):
                _, texts[suffix] = self.rig.sh("cat %s.%s" % (self.base, suffix))
                with open(os.path.join(self.rig.work, "%s.%s" % (self.name, suffix)), "w") as f:
                    f.write(texts[suffix] + "\n")
            try:
                self.report = json.loads(texts["report.json"])
            except ValueError:
                raise CaseFailure("%s left no report: %s" % (self.name, texts["err"][-300:]))
        return self.report

    def device_report(self, n):
        # One board per simulator in the guest: a swap is another gadget with its own.
        check(n == 1, "%s played one board, not %d" % (self.name, n))
        return self.stop()

    def got_image(self, image, device=None):
        rc, _ = self.rig.sh("cmp -s %s %s" % (self.image_path, GUEST_IMAGE))
        return rc == 0

    def image_prefix(self):
        """How many bytes of the image the board took, and whether they are its beginning."""
        rc, out = self.rig.sh("n=$(wc -c < {i}); echo $n; head -c $n {g} | cmp -s - {i}"
                              .format(i=self.image_path, g=GUEST_IMAGE))
        return int(out.split()[0]), rc == 0


class Rig:
    def __init__(self, args):
        self.args = args
        self.image = open(args.image, "rb").read()
        check(len(self.image) == BLOCKS * 256, "image of %d bytes" % len(self.image))
        self.work = args.work
        self.figures = []
        self.sims = {}
        self.adapter_out = False
        # The native USB boards' gadgets, made when a case first needs them, and the
        # simulators still running in the guest.
        self.gadgets = {}
        self.guest_sims = []

    # -- the guest -----------------------------------------------------------------------

    def boot(self):
        if os.path.isdir(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)
        initramfs = os.path.join(self.work, "initramfs.gz")
        rig_guest.build_initramfs(initramfs, self.args.kernel,
                                  [self.args.cli, self.args.probe, self.args.sim],
                                  {GUEST_IMAGE: self.args.image})
        self.guest = rig_guest.Guest(self.work, self.args.kernel, initramfs)
        # QEMU attaches its USB adapter only while someone holds the far end of its line, as
        # a device is only plugged in while it is there: both devices are there from the start.
        self.sims["uart"] = self.start_sim("uart", paced=True)
        self.sims["ftdi"] = self.start_sim("ftdi", paced=True)
        self.guest.wait_booted(180)
        self.figures.append("boot to a shell with the adapter present: %.1f s" % self.guest.boot_s)

    def start_sim(self, line, paced, tag="", extra=(), control=False):
        # One device at a time on a line: two simulators on one terminal would share its bytes.
        previous = self.sims.get(line)
        if previous is not None and previous.proc.poll() is None:
            previous.proc.kill()
            previous.proc.wait()
        return DeviceSim(self.args.sim, self.guest.ptys[line], self.work, line + tag, paced, extra,
                         control)

    def unplug_adapter(self):
        """The FTDI adapter pulled out, through QEMU's monitor; returns when QEMU took it."""
        answer = self.guest.monitor("device_del adapter")
        check("rror" not in answer, "device_del: " + answer)
        self.adapter_out = True

    def plug_adapter(self):
        answer = self.guest.monitor("device_add usb-serial,chardev=ftdi,id=adapter,bus=xhci.0")
        check("rror" not in answer, "device_add: " + answer)
        self.adapter_out = False

    def recover(self):
        """After a failed case: nothing of it is left running in the guest, and the adapter is
        plugged in, so that the next case starts as it would after a passing one."""
        self.sh("for p in $watch $run; do kill -INT $p 2>/dev/null; done; wait", 30)
        if self.adapter_out:
            self.plug_adapter()
        for sim in list(self.guest_sims):
            sim.stop()
        for gadget in self.gadgets.values():
            gadget.unplug()

    def sh(self, command, timeout_s=60):
        return self.guest.console.run(command, timeout_s)

    def wait_for_node(self, node, present=True):
        absent, there = ("! -e", "-e") if present else ("-e", "! -e")
        rc, _ = self.sh("i=0; while [ %s %s ] && [ $i -lt 150 ]; do sleep 0.1; i=$((i+1)); done;"
                        " [ %s %s ]" % (absent, node, there, node), 30)
        check(rc == 0, "%s did not %s" % (node, "appear" if present else "go away"))

    def list_ports(self, env=""):
        rc, out = self.sh("%s%s --list" % (env, CLI))
        return rc, [line for line in out.splitlines() if line.strip()]

    def start_update(self, port, blocks="[1-9][0-9]*", extra=""):
        """Starts an update in the guest's background; returns once the progress shows
        `blocks` (a pattern) acknowledged."""
        self.sh("rm -f /tmp/run.json /tmp/run.err; %s --port %s --json %s >/tmp/run.json "
                "2>/tmp/run.err & run=$!" % (CLI, port, extra))
        # Without a terminal, progress comes as plain lines at every tenth.
        seen = "grep -Eq ' %s/%d' /tmp/run.err" % (blocks, BLOCKS)
        rc, _ = self.sh("i=0; until %s || ! kill -0 $run 2>/dev/null || [ $i -ge 600 ]; "
                        "do sleep 0.1; i=$((i+1)); done; %s" % (seen, seen), 90)
        if rc != 0:
            _, err = self.sh("cat /tmp/run.err /tmp/run.json")
            raise CaseFailure("no transfer on %s: %s" % (port, err))

    def finish_update(self, timeout_s=120):
        """Waits for the background update; returns (exit code, its JSON result, seconds)."""
        started = time.monotonic()
        rc, _ = self.sh("wait $run", timeout_s)
        waited = time.monotonic() - started
        _, text = self.sh("cat /tmp/run.json")
        _, err = self.sh("cat /tmp/run.err")
        try:
            result = json.loads(text.strip().splitlines()[-1])
        except (ValueError, IndexError):
            raise CaseFailure("no JSON result (exit %d): %r %r" % (rc, text, err[-500:]))
        return rc, result, waited

    def peek_line(self, node):
        rc, out = self.sh("rig-line-probe peek $run %s" % node, 30)
        check(rc == 0, "line probe on %s: %s" % (node, out))
        return dict(word.split("=", 1) for word in out.split())

    @staticmethod
    def line_rate(settings, node):
        """The rate the chip runs at: the driver keeps the rate asked for in its settings, the
        chip divides its clock by a whole divisor."""
        asked = int(settings["ospeed"])
        base = int(settings["baud_base"])
        if node.startswith("/dev/ttyS"):
            # A 16550: the base (clock / 16) over a whole divisor.
            return base / round(base / asked), "%d / %d" % (base, round(base / asked))
        # An FT232BM: 3 MHz over a divisor in eighths.
        eighths = round(24_000_000 / asked)
        return 24_000_000 / eighths, "3 MHz / %g" % (eighths / 8)

    def check_line(self, settings, node):
        asked = int(settings["ospeed"])
        rate, how = self.line_rate(settings, node)
        check(abs(rate - LINE_RATE) <= LINE_RATE / 100,
              "%s runs at %.1f bit/s (%s), not within 1 %% of %d" % (node, rate, how, LINE_RATE))
        check(int(settings["ispeed"]) in (0, asked), "%s: input rate %s" % (node, settings))
        expected = {"csize": "8", "parity": "0", "stopbits": "1", "crtscts": "0", "ixon": "0",
                    "ixoff": "0", "dtr": "0", "rts": "0"}
        wrong = {k: settings.get(k) for k, v in expected.items() if settings.get(k) != v}
        check(not wrong, "%s as the driver holds it: %s (all: %s)" % (node, wrong, settings))
        return rate

    TRACING = "/sys/kernel/tracing"

    def count_opens(self):
        """From now on every open of a terminal in the guest is counted by the kernel itself,
        with the opener's name, until opens() reads them."""
        rc, out = self.sh("echo 'p:rig/ttyopen tty_open' > %s/kprobe_events && "
                          "echo 1 > %s/events/rig/ttyopen/enable && echo > %s/trace"
                          % (self.TRACING, self.TRACING, self.TRACING))
        check(rc == 0, "kprobe on tty_open: " + out)

    def opens(self):
        """The opens of a terminal since count_opens(), one trace line each; counting stops."""
        _, trace = self.sh("cat %s/trace | grep -v '^#'" % self.TRACING)
        self.sh("echo 0 > %s/events/rig/ttyopen/enable" % self.TRACING)
        return [l for l in trace.splitlines() if l.strip()]

    # -- the cases -----------------------------------------------------------------------

    def case_list(self):
        """--list: the ports with hardware behind them, the console busy, no empty slot."""
        self.count_opens()
        # A holder with a pattern of modem lines that neither an open nor a close makes.
        rc, _ = self.sh("rig-line-probe hold /dev/ttyS1 >/tmp/hold.out & hold=$!; i=0; "
                        "until grep -q before /tmp/hold.out || [ $i -ge 100 ]; do sleep 0.1; "
                        "i=$((i+1)); done; grep -q before /tmp/hold.out")
        check(rc == 0, "the holder did not take /dev/ttyS1")
        rc, held = self.list_ports()
        check(rc == 0, "--list with a holder exited %d" % rc)
        self.sh("kill $hold; wait $hold")
        _, modem = self.sh("cat /tmp/hold.out")
        trace = self.opens()
        opens_by_list = [l for l in trace if CLI[:15] in l]
        opens_by_holder = [l for l in trace if "rig-line-probe" in l]
        check(opens_by_holder,
              "the kprobe saw no open at all (not even the holder's):\n" + "\n".join(trace))
        check(not opens_by_list, "--list opened a terminal:\n" + "\n".join(opens_by_list))
        m = re.search(r"before dtr=(\d) rts=(\d)\s+after dtr=(\d) rts=(\d)", modem)
        check(m and m.group(1, 2) == ("1", "0") and m.group(3, 4) == ("1", "0"),
              "the holder's modem lines changed during --list: %r" % modem)
        check(any(re.match(r"COM2\s+/dev/ttyS1\s+busy: held by rig-line-probe hold /dev/ttyS1",
                           l) for l in held), "COM2 not busy with its holder: %s" % held)

        rc, lines = self.list_ports()
        check(rc == 0, "--list exited %d" % rc)
        names = [l.split()[0] for l in lines]
        check(names == ["COM1", "COM2", "COM33"],
              "--list shows %s, not COM1, COM2 and COM33:\n%s" % (names, "\n".join(lines)))
        check(re.match(r"COM1\s+/dev/ttyS0\s+busy: the system console", lines[0]),
              "the console line: " + lines[0])
        check(re.match(r"COM2\s+/dev/ttyS1\s+free$", lines[1]), "the UART: " + lines[1])
        self.check_adapter_line(lines[2], "the adapter: ")

        # An empty slot named through a port folder is no port either, and is not opened.
        self.sh("mkdir -p /tmp/ports; ln -sf /dev/ttyS2 /tmp/ports/COM3")
        rc, lines = self.list_ports("UPDATER_PORTS_DIR=/tmp/ports ")
        check(len(lines) == 1 and re.match(r"COM3\s+/dev/ttyS2\s+not-present: no UART", lines[0]),
              "an empty slot in a port folder: %s" % lines)
        rc, out = self.sh("UPDATER_PORTS_DIR=/tmp/ports %s --port COM3" % CLI)
        check(rc == 3 and "not-present" in out, "choosing the empty slot: exit %d, %s" % (rc, out))

        # Choosing the console: refused before a byte goes out on it.
        mark = self.guest.console.mark()
        rc, out = self.sh("%s --port COM1" % CLI)
        check(rc == 3 and "the system console" in out,
              "choosing the console: exit %d, %s" % (rc, out))
        check("VERS" not in self.guest.console.text[mark:], "VERS went out on the console")
        return "COM1 busy (system console), COM2 and COM33 free, no COM3/COM4; --list opened " \
               "no terminal (kprobe on tty_open) and left a holder's DTR/RTS as they were"

    def case_no_hardware(self):
        """A slot that claims a UART with none behind it: the open finds no hardware."""
        # As setserial does: the driver now believes a 16550A sits in ttyS3's empty slot.
        rc, out = self.sh("rig-line-probe settype /dev/ttyS3 4")
        check(rc == 0, "setting the slot's type: " + out)
        try:
            rc, lines = self.list_ports()
            check(any(re.match(r"COM4\s+/dev/ttyS3\s+free$", l) for l in lines),
                  "the slot with a type is not listed free: %s" % lines)
            rc, out = self.sh("%s --port COM4" % CLI)
            check(rc == 3 and "not-present: no hardware answers at /dev/ttyS3" in out,
                  "choosing it: exit %d, %s" % (rc, out))
        finally:
            self.sh("rig-line-probe settype /dev/ttyS3 0")
        return out.strip().splitlines()[-1]

    def update_over(self, line, port, node, what):
        sim = self.sims[line]
        started = time.monotonic()
        self.start_update(port)
        settings = self.peek_line(node)
        rc, result, _ = self.finish_update()
        wall = time.monotonic() - started
        check(rc == 0 and result.get("outcome") == "updated",
              "%s: exit %d, %s" % (what, rc, result))
        report = sim.check_updated(self.image, what)
        self.check_line(settings, node)
        rate, how = self.line_rate(settings, node)
        device_s = (report["pusk_ms"] - report["first_byte_ms"]) / 1000.0
        self.figures.append(
            "paced update over %s: %.1f s by the updater, %.1f s at the device (first byte to "
            "PUSK), %.1f s wall; line set to %s bit/s, the chip runs %.1f (%s)"
            % (what, result["seconds"], device_s, wall, settings["ospeed"], rate, how))
        return "updated; %s: %s" % (node, " ".join("%s=%s" % kv for kv in settings.items()))

    def case_update_uart(self):
        return self.update_over("uart", "COM2", "/dev/ttyS1", "the 16550 (ttyS1)")

    def case_update_ftdi(self):
        return self.update_over("ftdi", "COM33", "/dev/ttyUSB0", "the FTDI adapter (ttyUSB0)")

    def case_unplug(self):
        # The next device on the adapter. QEMU looks for the far end of a pty once a second;
        # until it has seen the new simulator there, the guest's bytes would be lost.
        sim = self.sims["ftdi"] = self.start_sim("ftdi", paced=True, tag="-unplugged")
        time.sleep(1.5)
        self.wait_for_node("/dev/ttyUSB0")
        # Well into the image: the first tenth.
        self.start_update("COM33", blocks="(5[1-9]|[6-9][0-9]|[1-9][0-9][0-9])")
        self.unplug_adapter()
        unplugged = time.monotonic()
        rc, result, _ = self.finish_update(30)
        noticed = time.monotonic() - unplugged
        check(rc == 1 and result.get("outcome") == "line-gone",
              "after the unplug: exit %d, %s" % (rc, result))
        reason = result.get("reason") or {}
        block = reason.get("after_block", -1)
        check(isinstance(block, int) and block >= 0, "no block in the reason: %s" % result)
        check(noticed <= 1.0, "the line gone was reported %.2f s after the unplug" % noticed)
        # At the device: a prefix of the image, nothing after the block it reached, no PUSK.
        report = sim.stop()
        got = sim.received()
        check(self.image.startswith(got), "the device got something other than the image")
        check(len(got) <= (block + 2) * 256 and not report["pusk_seen"],
              "the device got %d bytes (block %d acknowledged) and PUSK=%s"
              % (len(got), block, report["pusk_seen"]))
        # Released: nothing of the adapter is left, and no updater runs.
        self.wait_for_node("/dev/ttyUSB0", present=False)
        rc, lines = self.list_ports()
        check([l.split()[0] for l in lines] == ["COM1", "COM2"], "after the unplug: %s" % lines)
        rc, out = self.sh("pidof %s" % CLI)
        check(rc != 0, "an updater still runs: " + out)

        # Plugged back: the same line, a new device.
        sim = self.sims["ftdi"] = self.start_sim("ftdi", paced=False, tag="-replugged")
        time.sleep(1.5)
        self.plug_adapter()
        self.wait_for_node("/dev/ttyUSB0")
        rc, lines = self.list_ports()
        adapter = [l for l in lines if l.startswith("COM33")]
        check(len(adapter) == 1, "after the replug: %s" % lines)
        self.check_adapter_line(adapter[0], "after the replug: ")
        rc, out = self.sh("%s --port COM33 --json" % CLI, 120)
        check(rc == 0 and '"outcome":"updated"' in out.replace(" ", ""),
              "second run: exit %d, %s" % (rc, out[-400:]))
        sim.check_updated(self.image, "the replugged adapter")
        self.figures.append("unplug noticed by the updater %.2f s after device_del returned"
                            % noticed)
        return "line gone after block %d, exit 1, %.2f s after the unplug; replugged and updated" \
               % (block, noticed)

    def start_watch(self, port="COM33", extra=""):
        """The watch on a port (the adapter's unless named) in the guest's background, every
        terminal it opens counted from before it starts."""
        self.count_opens()
        self.sh("rm -f /tmp/watch.log; %s --watch --port %s %s --log /tmp/watch.log "
                ">/tmp/watch.out 2>/tmp/watch.err & watch=$!" % (CLI, port, extra))

    def end_watch(self, tag):
        """Ctrl+C to the watch; returns what it said on standard error (one plain line per
        event), and the terminals it opened, one trace line each. Its standard error, its log
        and the opens stay in the work folder as watch-TAG.*."""
        rc, _ = self.sh("kill -INT $watch; wait $watch", 30)
        _, err = self.sh("cat /tmp/watch.err")
        _, log = self.sh("cat /tmp/watch.log")
        opens = [l for l in self.opens() if CLI[:15] in l]
        for suffix, text in (("err", err), ("log", log), ("opens", "\n".join(opens))):
            with open(os.path.join(self.work, "watch-%s.%s" % (tag, suffix)), "w") as f:
                f.write(text + "\n")
        check(rc == 130, "the watch ended with %d after Ctrl+C, not 130" % rc)
        return err, opens

    def watch_records(self, count, timeout_s):
        """Waits until the watch's log holds `count` whole lines; returns them parsed."""
        # Before its first record the log may not be there yet: no lines, not a failed grep.
        lines = "$(cat /tmp/watch.log 2>/dev/null | grep -c '}$')"
        rc, _ = self.sh("i=0; until [ \"%s\" -ge %d ] || ! kill -0 $watch 2>/dev/null || "
                        "[ $i -ge %d ]; do sleep 0.2; i=$((i+1)); done; [ \"%s\" -ge %d ]"
                        % (lines, count, timeout_s * 5, lines, count), timeout_s + 30)
        _, text = self.sh("cat /tmp/watch.log")
        if rc != 0:
            _, err = self.sh("tail -5 /tmp/watch.err")
            raise CaseFailure("%d record(s) expected in the log: %r %r" % (count, text, err))
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def case_watch_replug(self):
        """The production line on the real adapter: the watch updates the device on the FTDI
        adapter, notices the adapter unplugged and plugged back in through QEMU's monitor, and
        updates the next device on it; the log records both with the adapter's USB identity."""
        new_firmware = ("--id", OLD_FIRMWARE, "--after-pusk-id", NEW_FIRMWARE)
        first = self.sims["ftdi"] = self.start_sim("ftdi", paced=False, tag="-watch1",
                                                   extra=new_firmware)
        time.sleep(1.5)
        self.wait_for_node("/dev/ttyUSB0")
        self.start_watch()
        records = self.watch_records(1, 60)
        self.unplug_adapter()
        self.wait_for_node("/dev/ttyUSB0", present=False)
        first.check_updated(self.image, "the first device of the watch", watched=True)

        second = self.sims["ftdi"] = self.start_sim("ftdi", paced=False, tag="-watch2",
                                                    extra=new_firmware)
        time.sleep(1.5)
        self.plug_adapter()
        plugged = time.monotonic()
        records = self.watch_records(2, 60)
        second_after = time.monotonic() - plugged
        self.end_watch("replug")
        second.check_updated(self.image, "the second device of the watch", watched=True)
        check(len(records) == 2, "records: %s" % records)
        for r in records:
            check(r.get("outcome") == "updated" and r.get("port") == "COM33"
                  and r.get("node") == "/dev/ttyUSB0", "record: %s" % r)
            # QEMU's usb-serial is an FTDI FT232 as the kernel sees it.
            check(r.get("usb_id") == "0403:6001", "no USB identity in the record: %s" % r)
        self.figures.append("watch: the replugged adapter's device recorded as updated %.1f s "
                            "after device_add" % second_after)
        return "two devices updated and recorded (usb_id %s), the replug noticed; exit 130 " \
               "on Ctrl+C" % records[0].get("usb_id")

    def adapter_latency(self):
        """The FTDI adapter's latency timer as its driver holds it (sysfs), in ms."""
        rc, out = self.sh("cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer")
        check(rc == 0 and out.strip().isdigit(), "no latency_timer in sysfs: %r" % out)
        return int(out.strip())

    def check_adapter_line(self, line, what):
        """--list's line of the FTDI adapter: free, with the latency timer the driver holds."""
        # QEMU's usb-serial is an FTDI FT232 as the kernel sees it, with a serial number.
        m = re.match(r"COM33\s+/dev/ttyUSB0\s+free\s+"
                     r"\(USB 0403:6001 serial \S+, adapter latency timer (\d+) ms\)$", line)
        check(m is not None, what + line)
        held = self.adapter_latency()
        check(int(m.group(1)) == held,
              "%s--list names %s ms, the driver holds %d ms" % (what, m.group(1), held))

    def check_watch_records(self, records, expected):
        """Each record updated on the adapter, with the versions before and after and its
        boot: expected holds (version, version_after, boot) per record, in order."""
        check(len(records) == len(expected), "%d record(s), not %d: %s"
              % (len(records), len(expected), records))
        for r, (version, after, boot) in zip(records, expected):
            check(r.get("outcome") == "updated" and r.get("port") == "COM33"
                  and r.get("node") == "/dev/ttyUSB0" and r.get("usb_id") == "0403:6001",
                  "record: %s" % r)
            # Read once the watch held the port, after its low-latency request.
            check(r.get("adapter_latency_ms") == self.adapter_latency(),
                  "record's adapter_latency_ms %r, the driver holds %d ms: %s"
                  % (r.get("adapter_latency_ms"), self.adapter_latency(), r))
            got = (r.get("device"), r.get("version"), r.get("version_after"), r.get("boot"))
            check(got == ("A1", version, after, boot),
                  "record says device, version, version_after, boot = %s, not %s: %s"
                  % (got, ("A1", version, after, boot), r))

    def case_watch_swap(self):
        """The adapter stays plugged and the watch holds its port while the device behind it is
        swapped: A is updated and names its new firmware, goes away, and B (older still) comes.
        Both are updated on the one open of the port, each without a second "VERS"."""
        sim = self.sims["ftdi"] = self.start_sim(
            "ftdi", paced=False, tag="-swap", control=True,
            extra=("--id", OLD_FIRMWARE, "--after-pusk-id", NEW_FIRMWARE))
        time.sleep(1.5)
        self.wait_for_node("/dev/ttyUSB0")
        self.start_watch()
        self.watch_records(1, 60)
        sim.command("absent")
        time.sleep(1.0)
        sim.command('device --id "%s" --after-pusk-id "%s"' % (OLDER_FIRMWARE, NEW_FIRMWARE))
        records = self.watch_records(2, 60)
        err, opens = self.end_watch("swap")
        sim.stop()
        for n in (1, 2):
            r = sim.check_updated(self.image, "device %d behind the adapter" % n, device=n,
                                  watched=True)
            check(r["queries"] == 1, "device %d was asked VERS %d times before its image"
                  % (n, r["queries"]))
            check(r["queries_after_pusk"] >= 1, "device %d never named its new firmware" % n)
        check(sim.report["devices"] == 2, "%d devices behind the line" % sim.report["devices"])
        self.check_watch_records(records, [("8.4", "8.5", "confirmed"),
                                           ("8.3", "8.5", "confirmed")])
        check("port is back" not in err and "port not there" not in err,
              "the watch lost the port between the devices:\n" + err)
        check(len(opens) == 1, "the watch opened a terminal %d times:\n%s"
              % (len(opens), "\n".join(opens)))
        return "A (8.4) and B (8.3) updated and confirmed (8.5) on one open of ttyUSB0"

    def case_watch_reboot_replug(self):
        """The adapter pulled the moment the device has taken "PUSK" and plugged back within
        the boot wait: the device restarting, not a new one. One update, confirmed once the new
        firmware names itself on the returned port."""
        sim = self.sims["ftdi"] = self.start_sim(
            "ftdi", paced=False, tag="-reboot", control=True,
            extra=("--id", OLD_FIRMWARE, "--after-pusk-id", NEW_FIRMWARE))
        time.sleep(1.5)
        self.wait_for_node("/dev/ttyUSB0")
        self.start_watch()
        check(sim.wait_line("PUSK", 60) is not None, "no PUSK at the device")
        self.unplug_adapter()
        unplugged = time.monotonic()
        self.wait_for_node("/dev/ttyUSB0", present=False)
        # Back well within the boot wait (10 s), and later than a loose contact (2 s).
        time.sleep(max(0.0, unplugged + 2.5 - time.monotonic()))
        self.plug_adapter()
        plugged = time.monotonic()
        records = self.watch_records(1, 30)
        confirmed_after = time.monotonic() - plugged
        # Room for a second update to start, were the returned device taken for a new one.
        time.sleep(4)
        err, opens = self.end_watch("reboot-replug")
        _, text = self.sh("cat /tmp/watch.log")
        records = [json.loads(line) for line in text.splitlines() if line.strip()]
        r = sim.check_updated(self.image, "the device behind the replugged adapter", device=1,
                              watched=True)
        check(r["queries"] == 1, "asked VERS %d times before its image" % r["queries"])
        check(r["queries_after_pusk"] >= 1, "never asked after its restart")
        check(sim.report["devices"] == 1, "%d devices behind the line" % sim.report["devices"])
        self.check_watch_records(records, [("8.4", "8.5", "confirmed")])
        check(err.count("device identified") == 1, "not one update:\n" + err)
        check("port not there" in err and "port is back" in err,
              "the watch did not see the adapter go and come back:\n" + err)
        # Once when the watch started, once when the port was back: the restart itself is
        # waited out on no open at all.
        check(len(opens) == 2, "the watch opened a terminal %d times, not twice:\n%s"
              % (len(opens), "\n".join(opens)))
        self.figures.append("watch: the restarted device confirmed %.1f s after device_add"
                            % confirmed_after)
        return "one update, boot confirmed (8.5) once the adapter was back; opened twice"

    # -- native USB boards on cdc_acm ----------------------------------------------------

    def gadget(self, name):
        if name not in self.gadgets:
            self.gadgets[name] = Gadget(self, name, GADGETS[name])
        return self.gadgets[name]

    def native_board(self, gadget, tag, extra=()):
        """A native USB board that names the old version, on the bus once this returns: the
        host has its ttyACM0. Its bootloader is strict: every byte after the "VERS" it answers
        is image data, so a second question would show in its image."""
        sim = GuestSim(self, gadget, tag, ("--strict", "--id", OLD_FIRMWARE) + tuple(extra))
        self.wait_for_node(ACM_NODE)
        return sim

    @staticmethod
    def restarting(after_ms, reset_ms=20):
        """A board that leaves the bus at "PUSK" and is back `after_ms` later, its new firmware
        naming the edition's version. Its reset takes `reset_ms`; acm-update's board takes 2 ms,
        so the host's port hangs up while the updater may still be waiting for "PUSK" to drain.
        The watch cases give their boards 20 ms: the guest has one processor, and an updater
        thread put aside for a scheduler tick or two between its write and its first look at
        the queue finds the port already hung up, and nobody can then tell whether the board
        got "PUSK" (it is recorded as not confirmed). Those cases are about the watch's rules,
        not that race."""
        return ("--after-pusk-id", NEW_FIRMWARE, "--reenumerate-after-pusk", str(after_ms),
                "--reset-ms", str(reset_ms))

    def log_records(self, path):
        _, text = self.sh("cat %s 2>/dev/null" % path)
        try:
            return [json.loads(line) for line in text.splitlines() if line.strip()]
        except ValueError:
            raise CaseFailure("the log %s holds no JSON records: %r" % (path, text))

    def check_native_records(self, records, expected):
        """Each record on the native board's port with its USB identity: expected holds
        (serial, outcome, version, version_after, boot) per record, in order."""
        check(len(records) == len(expected), "%d record(s), not %d: %s"
              % (len(records), len(expected), records))
        for r, (serial, outcome, version, after, boot) in zip(records, expected):
            check(r.get("port") == ACM_PORT and r.get("node") == ACM_NODE
                  and r.get("usb_id") == ACM_USB_ID and r.get("usb_serial") == serial,
                  "record without the board's port and USB identity (%s, %s, %s %s): %s"
                  % (ACM_PORT, ACM_NODE, ACM_USB_ID, serial, r))
            got = (r.get("outcome"), r.get("version"), r.get("version_after"), r.get("boot"))
            check(got == (outcome, version, after, boot),
                  "record says outcome, version, version_after, boot = %s, not %s: %s"
                  % (got, (outcome, version, after, boot), r))

    def run_cli(self, args, log):
        """The updater in the guest's foreground with --json and a log of its own; returns
        (exit code, its JSON result, seconds)."""
        started = time.monotonic()
        rc, out = self.sh("rm -f %s; %s %s --json --log %s 2>/tmp/cli.err" % (log, CLI, args, log),
                          120)
        seconds = time.monotonic() - started
        try:
            return rc, json.loads(out.strip().splitlines()[-1]), seconds
        except (ValueError, IndexError):
            _, err = self.sh("tail -5 /tmp/cli.err")
            raise CaseFailure("no JSON result (exit %d): %r %r" % (rc, out, err))

    def case_acm_update(self):
        """A native USB board on cdc_acm: --list names it with its USB identity and opens
        nothing; one update, "PUSK" drained although the board leaves the bus at once."""
        a = self.gadget("a")
        # Counted from before the board is there: the simulator's open of its ttyGS shows the
        # kprobe at work.
        self.count_opens()
        sim = self.native_board(a, "-update", self.restarting(1000, reset_ms=2))
        rc, lines = self.list_ports()
        trace = self.opens()
        check(rc == 0, "--list exited %d" % rc)
        check([l for l in trace if "device-sim" in l],
              "the kprobe saw no open at all (not even the simulator's):\n" + "\n".join(trace))
        by_list = [l for l in trace if CLI[:15] in l]
        check(not by_list, "--list opened a terminal:\n" + "\n".join(by_list))
        board = [l for l in lines if l.split()[0] == ACM_PORT]
        check(len(board) == 1 and re.match(r"%s\s+%s\s+free\s+\(USB %s serial %s\)$"
                                           % (ACM_PORT, ACM_NODE, ACM_USB_ID, a.serial),
                                           board[0]),
              "--list does not name the board by its USB identity: %s" % lines)

        rc, result, wall = self.run_cli("--port " + ACM_PORT, "/tmp/acm-update.log")
        check(rc == 0 and result.get("outcome") == "updated" and result.get("node") == ACM_NODE,
              "the update: exit %d, %s" % (rc, result))
        # The board left the bus at "PUSK" and came back: the drain raced its going.
        check(sim.wait_line("READY %s %s" % (sim.name, a.tty), 10, count=2),
              "the board did not leave the bus and come back")
        self.wait_for_node(ACM_NODE)
        report = sim.check_updated(self.image, "the native USB board")
        check(report["port_hangups"] == 1, "the board left the bus %d times"
              % report["port_hangups"])
        self.check_native_records(self.log_records("/tmp/acm-update.log"),
                                  [(a.serial, "updated", "8.4", None, None)])
        a.unplug()
        self.figures.append("update over cdc_acm (ttyACM0, unpaced): %.1f s by the updater, "
                            "%.1f s wall" % (result["seconds"], wall))
        return "%s; updated, PUSK drained as the board left the bus" % board[0].strip()

    def case_acm_confirm(self):
        """--confirm follows the board through its re-enumeration, looking for its port without
        opening anything, and names its new firmware."""
        a = self.gadget("a")
        sim = self.native_board(a, "-confirm", self.restarting(2000))
        rc, result, wall = self.run_cli("--port %s --confirm" % ACM_PORT, "/tmp/acm-confirm.log")
        check(rc == 0 and result.get("outcome") == "updated"
              and result.get("boot") == "confirmed" and result.get("version_after") == "8.5",
              "--confirm: exit %d, %s" % (rc, result))
        report = sim.check_updated(self.image, "the restarted board", watched=True)
        check(report["port_hangups"] == 1 and report["queries_after_pusk"] >= 1,
              "the board left the bus %d times and was asked %d times after"
              % (report["port_hangups"], report["queries_after_pusk"]))
        self.check_native_records(self.log_records("/tmp/acm-confirm.log"),
                                  [(a.serial, "updated", "8.4", "8.5", "confirmed")])
        a.unplug()
        self.figures.append("--confirm over cdc_acm, the board away 2 s: %.1f s wall" % wall)
        return "updated, the restart confirmed at 8.5 after the port came back"

    def case_acm_watch_reboot(self):
        """The watch on a native board that restarts at "PUSK" and is back within the boot
        wait: one update, confirmed once, the port opened again only once it is back."""
        a = self.gadget("a")
        sim = self.native_board(a, "-reboot", self.restarting(2500))
        self.start_watch(ACM_PORT)
        self.watch_records(1, 60)
        # Room for a second update to start, were the returned board taken for a new one.
        time.sleep(2)
        err, opens = self.end_watch("acm-reboot")
        records = self.log_records("/tmp/watch.log")
        r = sim.check_updated(self.image, "the restarting board", watched=True)
        check(r["queries"] == 1, "asked VERS %d times before its image" % r["queries"])
        check(r["queries_after_pusk"] >= 1 and r["port_hangups"] == 1,
              "asked %d times after its restart, away %d times"
              % (r["queries_after_pusk"], r["port_hangups"]))
        self.check_native_records(records, [(a.serial, "updated", "8.4", "8.5", "confirmed")])
        check(err.count("device identified") == 1, "not one update:\n" + err)
        check("port not there" in err and "port is back" in err,
              "the watch did not see the port go and come back:\n" + err)
        check(len(opens) == 2, "the watch opened a terminal %d times, not twice:\n%s"
              % (len(opens), "\n".join(opens)))
        a.unplug()
        return "one update, confirmed (8.5) once the board was back on the bus; opened twice"

    def case_acm_watch_late(self):
        """A native board whose restart takes longer than the boot wait: its record says the
        restart went unconfirmed, and when it is back naming the edition's version it is asked,
        never written again."""
        a = self.gadget("a")
        sim = self.native_board(a, "-late", self.restarting(5000))
        self.start_watch(ACM_PORT, "--boot-wait 3")
        self.watch_records(1, 60)
        check(sim.wait_line("READY %s %s" % (sim.name, a.tty), 15, count=2),
              "the board did not come back")
        # The watch finds the board at its next question (one every 0.75 s while it answers).
        time.sleep(2)
        err, _ = self.end_watch("acm-late")
        records = self.log_records("/tmp/watch.log")
        r = sim.check_updated(self.image, "the late board", watched=True)
        check(r["queries_after_pusk"] >= 1 and r["data_after_pusk"] == 0,
              "after its restart: asked %d times, %d bytes written into it"
              % (r["queries_after_pusk"], r["data_after_pusk"]))
        check(records and records[0].get("boot") == "silent",
              "the first record does not say the restart went silent: %s" % records)
        self.check_native_records(records[:1], [(a.serial, "updated", "8.4", None, "silent")])
        check(all(rec.get("outcome") != "updated" for rec in records[1:]),
              "written again: %s" % records)
        check(err.count("device identified") == 1, "not one update:\n" + err)
        a.unplug()
        return "one update recorded with its restart silent; back at 8.5 it was asked %d " \
               "time(s) and not written (%d record(s))" % (r["queries_after_pusk"], len(records))

    def case_acm_watch_swap(self):
        """Two native boards, one after the other on the watched port: A (8.4) restarts and is
        confirmed, is pulled out, and B (8.3, another serial number) is plugged in. Both are
        updated and recorded with their own serial numbers."""
        a, b = self.gadget("a"), self.gadget("b")
        first = self.native_board(a, "-swap", self.restarting(1000))
        self.start_watch(ACM_PORT)
        self.watch_records(1, 60)
        a.unplug()
        self.wait_for_node(ACM_NODE, present=False)
        first.stop()
        second = GuestSim(self, b, "-swap",
                          ("--id", OLDER_FIRMWARE) + self.restarting(1000))
        self.wait_for_node(ACM_NODE)
        plugged = time.monotonic()
        records = self.watch_records(2, 60)
        second_after = time.monotonic() - plugged
        err, _ = self.end_watch("acm-swap")
        for sim, what in ((first, "board A"), (second, "board B")):
            r = sim.check_updated(self.image, what, watched=True)
            check(r["queries"] == 1, "%s was asked VERS %d times before its image"
                  % (what, r["queries"]))
            check(r["queries_after_pusk"] >= 1, "%s never named its new firmware" % what)
        self.check_native_records(records, [(a.serial, "updated", "8.4", "8.5", "confirmed"),
                                            (b.serial, "updated", "8.3", "8.5", "confirmed")])
        b.unplug()
        self.figures.append("watch: the second native board recorded %.1f s after it was "
                            "plugged in" % second_after)
        return "A (%s, 8.4) and B (%s, 8.3) updated and confirmed (8.5)" % (a.serial, b.serial)

    def case_acm_unplug(self):
        """A native board pulled off the bus a tenth into its image: the line gone within a
        second, nothing after the block it reached, the port gone."""
        a = self.gadget("a")
        sim = self.native_board(a, "-unplugged")
        self.sh("rm -f /tmp/acm-unplug.log")
        self.start_update(ACM_PORT, blocks="(5[1-9]|[6-9][0-9]|[1-9][0-9][0-9])",
                          extra="--log /tmp/acm-unplug.log")
        a.unplug()
        unplugged = time.monotonic()
        rc, result, _ = self.finish_update(30)
        noticed = time.monotonic() - unplugged
        check(rc == 1 and result.get("outcome") == "line-gone",
              "after the unplug: exit %d, %s" % (rc, result))
        block = (result.get("reason") or {}).get("after_block", -1)
        check(isinstance(block, int) and block >= 0, "no block in the reason: %s" % result)
        check(noticed <= 1.0, "the line gone was reported %.2f s after the unplug" % noticed)
        report = sim.stop()
        got, prefix = sim.image_prefix()
        check(prefix, "the board got something other than the image")
        check(got <= (block + 2) * 256 and not report["pusk_seen"],
              "the board got %d bytes (block %d acknowledged) and PUSK=%s"
              % (got, block, report["pusk_seen"]))
        records = self.log_records("/tmp/acm-unplug.log")
        check(len(records) == 1 and records[0].get("outcome") == "line-gone"
              and records[0].get("usb_serial") == a.serial,
              "the log: %s" % records)
        self.wait_for_node(ACM_NODE, present=False)
        rc, lines = self.list_ports()
        check(not [l for l in lines if l.split()[0] == ACM_PORT], "after the unplug: %s" % lines)
        rc, out = self.sh("pidof %s" % CLI)
        check(rc != 0, "an updater still runs: " + out)
        self.figures.append("native board pulled off the bus: noticed %.2f s after the unbind"
                            % noticed)
        return "line gone after block %d, exit 1, %.2f s after the unbind" % (block, noticed)

    def case_host_pty(self):
        """The same paced update on a pty of the host, the rig's yardstick."""
        ports = os.path.join(self.work, "host-ports")
        sim_cmd = [self.args.sim, "--ports-dir", ports, "--name", "COM7", "--paced",
                   "--report", os.path.join(self.work, "host.report.json"),
                   "--image-out", os.path.join(self.work, "host.image.bin")]
        sim = subprocess.Popen(sim_cmd, stdout=subprocess.PIPE)
        try:
            check(sim.stdout.readline().startswith(b"READY"), "no simulator on the host")
            env = dict(os.environ, UPDATER_PORTS_DIR=ports)
            started = time.monotonic()
            run = subprocess.run([self.args.cli, "--port", "COM7", "--json"], env=env,
                                 capture_output=True, text=True, timeout=120)
            wall = time.monotonic() - started
        finally:
            sim.send_signal(signal.SIGTERM)
            sim.wait(timeout=10)
        result = json.loads(run.stdout.strip().splitlines()[-1])
        check(run.returncode == 0 and result.get("outcome") == "updated",
              "exit %d, %s" % (run.returncode, run.stdout))
        with open(os.path.join(self.work, "host.image.bin"), "rb") as f:
            check(f.read() == self.image, "the device did not get exactly the image")
        with open(os.path.join(self.work, "host.report.json")) as f:
            report = json.load(f)
        check(report["pusk_seen"] and report["bytes_after_image"] == 0
              and report["bytes_after_pusk"] == 0, "not the image then PUSK alone")
        self.figures.append("paced update over a pty on the host: %.1f s by the updater, %.1f s "
                            "wall" % (result["seconds"], wall))
        return "updated"

    CASES = [("list", case_list), ("no-hardware", case_no_hardware), ("update-16550", case_update_uart),
             ("update-ftdi", case_update_ftdi), ("unplug-replug", case_unplug),
             ("watch-replug", case_watch_replug), ("watch-swap", case_watch_swap),
             ("watch-reboot-replug", case_watch_reboot_replug), ("acm-update", case_acm_update),
             ("acm-confirm", case_acm_confirm), ("acm-watch-reboot", case_acm_watch_reboot),
             ("acm-watch-late", case_acm_watch_late), ("acm-watch-swap", case_acm_watch_swap),
             ("acm-unplug", case_acm_unplug), ("host-pty", case_host_pty)]

    def run(self):
        passed = failed = 0
        started = time.monotonic()
        try:
            try:
                self.boot()
            except (CaseFailure, rig_guest.RigError, OSError) as e:
                print("FAIL boot: %s" % e)
                print("0 passed, %d failed" % len(self.CASES))
                return 1
            for name, case in self.CASES:
                if self.args.only and name not in self.args.only:
                    continue
                t = time.monotonic()
                try:
                    note = case(self)
                    passed += 1
                    print("PASS %s (%.1f s): %s" % (name, time.monotonic() - t, note), flush=True)
                except (CaseFailure, rig_guest.RigError, OSError, ValueError) as e:
                    failed += 1
                    print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - t, e), flush=True)
                    try:
                        self.recover()
                    except (CaseFailure, rig_guest.RigError, OSError) as e:
                        print("  (after %s: %s)" % (name, e), flush=True)
        finally:
            # Nothing of the rig outlives it: the emulator and every simulator end here.
            self.shutdown()
        self.figures.append("whole rig: %.1f s" % (time.monotonic() - started))
        for figure in self.figures:
            print("  " + figure)
        print("%d passed, %d failed" % (passed, failed))
        return 0 if failed == 0 else 1

    def shutdown(self):
        if hasattr(self, "guest"):
            self.guest.stop()
        for sim in self.sims.values():
            if sim.proc.poll() is None:
                sim.proc.kill()
                sim.proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--sim", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--image", required=True)
    ap.add_argument("--kernel", required=True, help="the folder scripts/rig-kernel filled")
    ap.add_argument("--work", required=True, help="logs, reports and the initramfs go here")
    ap.add_argument("--only", action="append", metavar="CASE",
                    help="run only this case (repeatable), after the boot")
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.kernel, "vmlinuz")):
        print("FAIL: no kernel in %s; run scripts/rig-kernel" % args.kernel)
        return 1
    return Rig(args).run()


if __name__ == "__main__":
    sys.exit(main())
