#!/usr/bin/env python3
"""Drives device-sim over its pty the way the updater does, and checks what the device saw.

Usable by hand too, e.g. `e2e_check.py --sim build/bin/device-sim --scenario upload --paced`
prints how long the upload took.
"""

import argparse
import errno
import fcntl
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty

BLOCK = 256
BLOCKS = 508
ID = b"QUORVANDELL A1 8.5"
# Only guards against a hung simulator; nothing here judges speed.
GUARD_S = 30.0


def crc16(data, crc=0xFFFF):
    # Its own bitwise CRC-16/MODBUS, so a shared mistake cannot hide.
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def image_bytes(blocks=BLOCKS):
    return bytes((i * 31 + (i >> 8) * 7) & 0xFF for i in range(BLOCK * blocks))


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_readable(fd, what):
    r, _, _ = select.select([fd], [], [], GUARD_S)
    check(r, "timed out waiting for " + what)


def read_exact(fd, n, what):
    """Returns (bytes, number of reads it took)."""
    got = b""
    reads = 0
    while len(got) < n:
        wait_readable(fd, what)
        chunk = os.read(fd, n - len(got))
        check(chunk, "port closed while waiting for " + what)
        got += chunk
        reads += 1
    return got, reads


class Sim:
    def __init__(self, binary, workdir, extra, on_terminal=False, gadget=False):
        self.ports = os.path.join(workdir, "ports")
        self.report = os.path.join(workdir, "report.json")
        self.image = os.path.join(workdir, "image.bin")
        self.extra = extra
        self.emulator_side = None
        if on_terminal:
            # As an emulator does: it keeps the master, announces the slave and closes it.
            self.emulator_side, slave = os.openpty()
            where = ["--terminal", os.ttyname(slave)]
            os.close(slave)
            self.terminal = where[1]
        else:
            where = ["--ports-dir", self.ports]
        if gadget:
            # A gadget bound to its controller, as the rig binds it before the device starts.
            self.gadget = os.path.join(workdir, "gadget")
            os.makedirs(self.gadget)
            with open(os.path.join(self.gadget, "UDC"), "w") as f:
                f.write("fake_udc.0\n")
            where += ["--gadget", self.gadget]
        # Unbuffered: select() on the pipe must see every line that readline() has not taken.
        self.proc = subprocess.Popen(
            [binary, "--name", "COM7", "--report", self.report, "--image-out", self.image]
            + where + extra,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.stdout = self.proc.stdout
        line = self.line("READY")
        parts = line.split()
        check(len(parts) == 3 and parts[0] == "READY" and parts[1] == "COM7", "READY line: " + line)
        self.link = os.path.join(self.ports, "COM7")
        if on_terminal:
            check(parts[2] == where[1], "READY names %s, not the terminal" % parts[2])
            check(not os.path.lexists(self.ports), "a port link was published")
        else:
            check(os.path.realpath(self.link) == parts[2], "link does not point at " + parts[2])

    def line(self, what):
        wait_readable(self.stdout.fileno(), what)
        return self.stdout.readline().decode().strip()

    def command(self, text):
        """Sends a control command and waits until the simulator says it took effect."""
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()
        while True:
            line = self.line("answer to " + text)
            check(not line.startswith("ERR "), line)
            if line == "OK " + text:
                return

    def wait_port(self):
        """Waits until the port is back after it went away; returns its new pty."""
        while True:
            line = self.line("the port to come back")
            if line.startswith("READY COM7 "):
                check(os.path.realpath(self.link) == line.split()[2], "link not renewed")
                return line.split()[2]

    def device_report(self, n):
        with open(self.report + ".dev%d" % n) as f:
            return json.load(f)

    def device_image(self, n):
        with open(self.image + ".dev%d" % n, "rb") as f:
            return f.read()

    def open_port(self):
        if self.emulator_side is not None:
            # The line's settings are the simulator's business there.
            return os.dup(self.emulator_side)
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        return fd

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=GUARD_S)
        check(rc == 0, "simulator exit code %d" % rc)
        check(not os.path.lexists(self.link), "link left behind")
        with open(self.report) as f:
            return json.load(f)


def identify(fd, expected=ID, one_read=True):
    os.write(fd, b"VERS")
    reply, reads = read_exact(fd, len(expected), "identification")
    check(reply == expected, "identification %r" % reply)
    # The updater only judges a reply that arrives in one read.
    check(reads == 1 or not one_read, "identification came in %d reads" % reads)


def upload(fd, image, expect_reply=lambda k, crc: crc, stop_after=None):
    """Sends the image block by block; returns the number of reads per answer."""
    blocks = len(image) // BLOCK
    reads_per_answer = []
    crc = 0xFFFF
    for k in range(blocks):
        block = image[k * BLOCK:(k + 1) * BLOCK]
        os.write(fd, block)
        crc = crc16(block, crc)
        want = bytes([crc >> 8, crc & 0xFF]) + (b"FZ" if k == blocks - 1 else b"")
        want = expect_reply(k, want)
        got, reads = read_exact(fd, len(want), "answer to block %d" % k)
        check(got == want, "block %d answered %s, expected %s" % (k, got.hex(), want.hex()))
        reads_per_answer.append(reads)
        if stop_after == k:
            break
    return reads_per_answer


def finish(sim, fd, image):
    blocks = len(image) // BLOCK
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    with open(sim.report) as f:
        early = json.load(f)
    check(early["pusk_seen"], "report after PUSK lacks pusk_seen")
    with open(sim.image, "rb") as f:
        check(f.read() == image, "image file differs from what was sent")
    os.close(fd)
    report = sim.stop()
    check(report["bytes_received"] == len(image), "bytes_received %d" % report["bytes_received"])
    check(report["blocks_answered"] == blocks, "blocks_answered %d" % report["blocks_answered"])
    check(report["final_sent"] and report["pusk_seen"], "final/pusk flags")
    check(report["final_at_block"] == blocks - 1, "final_at_block %s" % report["final_at_block"])
    # Exactly the image, then "PUSK", then nothing.
    check(report["bytes_after_image"] == 0, "bytes after the image")
    check(report["bytes_after_pusk"] == 0, "bytes after PUSK")
    check(report["image_crc"] == crc16(image), "image_crc")
    check(report["reply_to_next_block_samples"] == blocks - 1, "turnaround samples")
    check(not report["stalled"], "stalled")
    return report


# These hand the identification over in more than one write.
PIECEMEAL = ("--byte-paced", "--jitter-ms", "--adapter-timer-ms")


def scenario_upload(sim, image):
    fd = sim.open_port()
    identify(fd, one_read=not any(flag in sim.extra for flag in PIECEMEAL))
    start = time.monotonic()
    reads = upload(fd, image)
    elapsed = time.monotonic() - start
    report = finish(sim, fd, image)
    print("upload took %.2f s; answers needing more than one read: %d; median turnaround %s us"
          % (elapsed, sum(1 for r in reads if r > 1), report["reply_to_next_block_us"]))
    check(report["queries"] == 1, "queries %d" % report["queries"])


def scenario_requery(sim, image):
    fd = sim.open_port()
    identify(fd)
    os.close(fd)
    fd = sim.open_port()  # the operator chose the port again
    identify(fd)
    upload(fd, image)
    report = finish(sim, fd, image)
    check(report["queries"] == 2, "queries %d" % report["queries"])


def scenario_split(sim, image):
    fd = sim.open_port()
    identify(fd)
    reads = upload(fd, image)
    finish(sim, fd, image)
    print("answer to block 3 came in %d reads" % reads[3])


def scenario_wrong_crc(sim, image):
    def flip(k, want):
        return want[:1] + bytes([want[1] ^ 1]) + want[2:] if k == 5 else want

    fd = sim.open_port()
    identify(fd)
    upload(fd, image, expect_reply=flip)
    finish(sim, fd, image)


def scenario_hangup(sim, image):
    fd = sim.open_port()
    identify(fd)
    upload(fd, image, stop_after=3)
    os.write(fd, image[4 * BLOCK:5 * BLOCK])
    wait_readable(fd, "hang-up")
    try:
        check(os.read(fd, 1) == b"", "data after hang-up")
    except OSError:
        pass  # EIO is how Linux reports the other side of a pty going away
    os.close(fd)
    report = sim.stop()
    check(report["hung_up"], "hung_up not set")
    check(report["blocks_answered"] == 4, "blocks_answered %d" % report["blocks_answered"])


def scenario_split_id(sim, image):
    fd = sim.open_port()
    os.write(fd, b"VERS")
    reply, reads = read_exact(fd, len(ID), "identification")
    check(reply == ID, "identification %r" % reply)
    upload(fd, image)
    finish(sim, fd, image)
    print("identification came in %d reads" % reads)


def scenario_final_at(sim, image):
    def early_final(k, want):
        return want + b"FZ" if k == 9 else want

    fd = sim.open_port()
    identify(fd)
    upload(fd, image, expect_reply=early_final, stop_after=9)
    # A host that missed the early end sends on; none of it is image any more.
    os.write(fd, image[10 * BLOCK:11 * BLOCK] + b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    with open(sim.image, "rb") as f:
        check(f.read() == image[:10 * BLOCK], "image file is not the first 10 blocks")
    os.close(fd)
    report = sim.stop()
    check(report["final_at_block"] == 9, "final_at_block %s" % report["final_at_block"])
    check(report["final_sent"] and report["pusk_seen"], "final/pusk flags")
    check(report["bytes_received"] == 10 * BLOCK, "bytes_received %d" % report["bytes_received"])
    check(report["blocks_answered"] == 10, "blocks_answered %d" % report["blocks_answered"])
    check(report["bytes_after_image"] == BLOCK,
          "bytes_after_image %d" % report["bytes_after_image"])
    check(report["bytes_after_pusk"] == 0, "bytes after PUSK")


def scenario_no_final(sim, image):
    def no_fz(k, want):
        return want[:2]

    fd = sim.open_port()
    identify(fd)
    upload(fd, image, expect_reply=no_fz)
    os.close(fd)
    report = sim.stop()
    check(not report["final_sent"], "final_sent")
    check(report["final_at_block"] is None, "final_at_block %s" % report["final_at_block"])
    check(report["blocks_answered"] == BLOCKS, "blocks_answered %d" % report["blocks_answered"])
    check(not report["pusk_seen"] and report["bytes_after_image"] == 0, "bytes after the image")


def scenario_stall(sim, image, soft):
    fd = sim.open_port()
    identify(fd)
    upload(fd, image, stop_after=3)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    next_block = image[4 * BLOCK:5 * BLOCK]
    if soft:
        # The pty's buffer still takes a block; the device just never reads it.
        check(os.write(fd, next_block) == BLOCK, "short write to a softly stalled port")
    else:
        try:
            n = os.write(fd, next_block)
            raise Failure("a stalled port took %d bytes" % n)
        except OSError as e:
            check(e.errno == errno.EAGAIN, "write to a stalled port: %s" % e)
    report = sim.stop()
    os.close(fd)
    check(report["stalled"], "stalled not set")
    check(report["blocks_received"] == 4, "blocks_received %d" % report["blocks_received"])
    check(report["blocks_answered"] == 4, "blocks_answered %d" % report["blocks_answered"])
    with open(sim.image, "rb") as f:
        check(f.read() == image[:4 * BLOCK], "image file is not the first 4 blocks")


def silent(fd, what, wait_s=0.3):
    """Nothing may come; a short wait can only let a fault pass, never fail a good run."""
    r, _, _ = select.select([fd], [], [], wait_s)
    check(not r, what)


def check_clean_update(report, image, what):
    """The device got exactly the image, then "PUSK", and nothing more."""
    check(report["bytes_received"] == len(image), "%s: bytes_received %d"
          % (what, report["bytes_received"]))
    check(report["pusk_seen"], what + ": no PUSK")
    check(report["bytes_after_image"] == 0 and report["bytes_after_pusk"] == 0,
          what + ": bytes after the image or PUSK")
    check(report["image_crc"] == crc16(image), what + ": image_crc")


def scenario_line_devices(sim, image):
    fd = sim.open_port()
    identify(fd)
    upload(fd, image)
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line for the first device")

    sim.command("device QUORVANDELL A2 8.3")
    identify(fd, b"QUORVANDELL A2 8.3")
    upload(fd, image)
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line for the second device")

    sim.command("absent")
    os.write(fd, b"VERS")
    silent(fd, "an empty line answered")

    def fail_block_1(k, want):
        return want[:1] + bytes([want[1] ^ 1]) if k == 1 else want

    sim.command('device --id "QUORVANDELL A3 1.0" --wrong-crc-at 1')
    identify(fd, b"QUORVANDELL A3 1.0")
    upload(fd, image, expect_reply=fail_block_1, stop_after=1)
    # A host that asks again after the failure feeds the bootloader's image; the 256th byte
    # completes a block, which is answered.
    os.write(fd, b"VERS" * 64)
    sent = image[:2 * BLOCK] + b"VERS" * 64
    crc = crc16(sent)
    got, _ = read_exact(fd, 2, "answer to the queries taken as a block")
    check(got == bytes([crc >> 8, crc & 0xFF]), "queries as block answered %s" % got.hex())
    os.close(fd)
    flat = sim.stop()

    for n, ident in ((1, "QUORVANDELL A1 8.5"), (2, "QUORVANDELL A2 8.3")):
        report = sim.device_report(n)
        check_clean_update(report, image, "device %d" % n)
        check(report["device"] == n and report["identification"] == ident,
              "device %d named %s" % (n, report["identification"]))
        check(not report["present"] and report["removed_ms"] is not None, "device %d left" % n)
        check(sim.device_image(n) == image, "device %d image file" % n)
    check(sim.device_report(1)["bytes_while_absent"] == 0, "device 1 had an empty line after it")
    second = sim.device_report(2)
    check(second["bytes_while_absent"] == 4 and second["queries_while_absent"] == 1,
          "the query into the empty line: %d bytes" % second["bytes_while_absent"])
    third = sim.device_report(3)
    check(third["bytes_received"] == len(sent) and not third["pusk_seen"],
          "device 3 received %d bytes" % third["bytes_received"])
    check(third["blocks_answered"] == 3 and third["queries"] == 1, "device 3 answers")
    check(sim.device_image(3) == sent, "device 3 image file")
    check(flat["device"] == 3 and flat["devices"] == 3 and flat["present"], "flat report device")
    check(flat["bytes_received"] == len(sent), "flat report is not the last device's")
    check(flat["absent_bytes"] == 4 and flat["absent_queries"] == 1, "absent totals")


def scenario_absent_start(sim, image):
    fd = sim.open_port()
    os.write(fd, b"VERS")
    silent(fd, "a line with no device answered")
    sim.command('device --id "QUORVANDELL B1 2.0" --on-connect nul')
    got, _ = read_exact(fd, 1, "the NUL of a board being plugged")
    check(got == b"\0", "on connect %r" % got)
    sim.command("banner 40")
    got, _ = read_exact(fd, 40, "the boot banner")
    check(b"QUORVANDELL" not in got and b"\0" not in got, "banner %r" % got)
    identify(fd, b"QUORVANDELL B1 2.0")
    sim.command("nul")
    got, _ = read_exact(fd, 1, "a NUL on command")
    check(got == b"\0", "nul command sent %r" % got)
    upload(fd, image)
    finish(sim, fd, image)
    flat = sim.device_report(1)
    check(flat["absent_bytes"] == 4 and flat["absent_queries"] == 1, "query before the device")
    check(flat["bytes_while_absent"] == 0, "bytes before the first device are nobody's")
    check(flat["connected_ms"] > 0, "connected_ms")


def scenario_line_hangup(sim, image):
    fd = sim.open_port()
    identify(fd)
    sim.command("hangup 200")
    try:
        check(os.read(fd, 1) == b"", "data after hang-up")
    except OSError:
        pass  # EIO: the other side of the pty went away
    os.close(fd)
    check(not os.path.lexists(sim.link), "link left while the port is gone")
    sim.wait_port()
    fd = sim.open_port()
    # The device itself stayed as it was: it still waits for the image.
    upload(fd, image)
    report = finish(sim, fd, image)
    check(report["port_hangups"] == 1, "port_hangups %d" % report["port_hangups"])
    check(report["queries"] == 1, "queries %d" % report["queries"])


def scenario_line_blink(sim, image):
    sim.command("blink 1000 100")
    for cycle in range(2):
        check(sim.line("the port going") == "GONE COM7", "the port did not go, cycle %d" % cycle)
        sim.wait_port()
    # Right after it came back: the next cut is a second away.
    sim.command("blink off")
    fd = sim.open_port()
    identify(fd)
    upload(fd, image)
    report = finish(sim, fd, image)
    check(report["port_hangups"] == 2, "port_hangups %d" % report["port_hangups"])


def scenario_reenumerate(sim, image):
    fd = sim.open_port()
    identify(fd)
    upload(fd, image)
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    check(sim.line("the port going") == "GONE COM7", "the port did not go")
    os.close(fd)
    sim.wait_port()
    fd = sim.open_port()
    # Back long before the new firmware has booted: the query is lost.
    os.write(fd, b"VERS")
    silent(fd, "a booting firmware answered")
    deadline = time.monotonic() + GUARD_S
    reply = b""
    while not reply and time.monotonic() < deadline:
        os.write(fd, b"VERS")
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            reply, _ = read_exact(fd, len(b"QUORVANDELL A1 8.6"), "the new identification")
    check(reply == b"QUORVANDELL A1 8.6", "after boot %r" % reply)
    os.close(fd)
    report = sim.stop()
    check(report["port_hangups"] == 1, "port_hangups %d" % report["port_hangups"])
    check(report["bytes_while_booting"] >= 4, "bytes_while_booting %d"
          % report["bytes_while_booting"])
    check(report["queries_after_pusk"] == 1, "queries_after_pusk %d" % report["queries_after_pusk"])
    check(report["bytes_received"] == len(image) and report["bytes_after_image"] == 0,
          "image before the re-enumeration")


def scenario_id_delay(sim, image):
    fd = sim.open_port()
    start = time.monotonic()
    identify(fd)
    # A lower bound only: a busy machine can make it later, never earlier.
    check(time.monotonic() - start >= 0.6, "identification came before its delay")
    upload(fd, image)
    finish(sim, fd, image)


def scenario_stream_id(sim, image):
    fd = sim.open_port()
    identify(fd, b"QUORVANDELL A1 8.4 ", one_read=False)
    # The stream goes on after the identification, without the host asking again.
    got, _ = read_exact(fd, 2000, "the stream after the identification")
    check(got.startswith(b"boot banner line 0\r\nboot banner line 1\r\n"), "stream %r" % got[:40])
    check(b"QUORVANDELL" not in got, "the stream names a device again")
    os.close(fd)
    sim.stop()


def scenario_strict(sim, image):
    fd = sim.open_port()
    os.write(fd, b"VERS")
    # Asked again while the answer is still on its way: a strict bootloader's UART holds it.
    time.sleep(0.2)
    os.write(fd, b"VERS")
    reply, _ = read_exact(fd, len(ID), "identification")
    check(reply == ID, "identification %r" % reply)
    silent(fd, "the second VERS was answered", 0.5)
    taken = (b"VERS" + image)[:len(image)]
    os.write(fd, image[:BLOCK - 4])
    got, _ = read_exact(fd, 2, "answer to block 0")
    crc = crc16(taken[:BLOCK])
    check(got == bytes([crc >> 8, crc & 0xFF]), "block 0 answered %s" % got.hex())
    os.write(fd, image[BLOCK - 4:len(image) - 4])
    got, _ = read_exact(fd, 4, "answer to block 1")
    crc = crc16(taken)
    check(got == bytes([crc >> 8, crc & 0xFF]) + b"FZ", "block 1 answered %s" % got.hex())
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    identify(fd, b"QUORVANDELL A1 8.6")
    os.write(fd, b"xy")
    os.close(fd)
    report = sim.stop()
    with open(sim.image, "rb") as f:
        check(f.read() == taken, "image file is not the question and the image after it")
    check(report["queries"] == 1 and report["queries_in_image"] == 1,
          "queries %d, in the image %d" % (report["queries"], report["queries_in_image"]))
    check(report["queries_after_pusk"] == 1, "queries_after_pusk %d" % report["queries_after_pusk"])
    check(report["data_after_pusk"] == 2, "data_after_pusk %d" % report["data_after_pusk"])


NOISE = set(b"\x00\xff\x7f\x80\xfe.\r\n")


def noise_for(fd, seconds):
    """Everything that comes for this long, all of it from the noise table."""
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if r:
            got += os.read(fd, 4096)
    check(set(got) <= NOISE, "not noise: %r" % got)
    return got


def answer_among_noise(fd, expected):
    """Asks, and finds the whole answer among stray bytes; returns the noise around it."""
    os.write(fd, b"VERS")
    got = b""
    while expected not in got:
        wait_readable(fd, "the answer %r among noise" % expected)
        got += os.read(fd, 4096)
    before, _, after = got.partition(expected)
    check(set(before + after) <= NOISE, "not noise around the answer: %r" % got)
    return before + after


def scenario_noise(sim, image):
    fd = sim.open_port()
    heard = noise_for(fd, 0.5)
    # About 25 expected at a 20 ms mean; a handful proves the noise without judging its rate.
    check(len(heard) >= 5, "only %d stray bytes in 0.5 s" % len(heard))
    heard += answer_among_noise(fd, ID + b".")
    # A strict bootloader that has answered speaks only in answers until "PUSK".
    silent(fd, "a stray byte after the answer of a strict bootloader", 0.3)
    upload(fd, image)
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    after = noise_for(fd, 0.5)
    check(len(after) >= 5, "only %d stray bytes from the running firmware" % len(after))
    heard += after + answer_among_noise(fd, b"QUORVANDELL A1 8.6\r\n.")
    os.close(fd)
    report = sim.stop()
    # Exactly the image, then "PUSK", then only the question.
    check(report["bytes_received"] == len(image) and report["image_crc"] == crc16(image),
          "bytes_received %d" % report["bytes_received"])
    check(report["bytes_after_image"] == 0 and report["data_after_pusk"] == 0,
          "bytes after the image %d, data after PUSK %d"
          % (report["bytes_after_image"], report["data_after_pusk"]))
    check(report["noise_bytes"] >= len(heard), "noise_bytes %d, heard %d"
          % (report["noise_bytes"], len(heard)))


def scenario_reenumerate_device(sim, image):
    sim.command('device --strict --reenumerate-after-pusk 1500 --after-pusk-id "QUORVANDELL A1 8.6"')
    fd = sim.open_port()
    identify(fd)
    upload(fd, image)
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    check(sim.line("the port going") == "GONE COM7", "the port did not go")
    gone = time.monotonic()
    os.close(fd)
    sim.wait_port()
    # A lower bound only: a busy machine can make it later, never earlier.
    check(time.monotonic() - gone >= 1.4, "back after %.2f s" % (time.monotonic() - gone))
    fd = sim.open_port()
    identify(fd, b"QUORVANDELL A1 8.6")
    os.close(fd)
    report = sim.stop()
    check(report["port_hangups"] == 1, "port_hangups %d" % report["port_hangups"])
    check(report["queries_after_pusk"] == 1 and report["data_after_pusk"] == 0,
          "after PUSK: %d questions, %d data" % (report["queries_after_pusk"],
                                                 report["data_after_pusk"]))


def scenario_terminal_gadget(sim, image):
    """A USB gadget's serial terminal: at "PUSK" the gadget is unbound from its controller, and
    bound to the same one again once the terminal is open anew. A folder with a UDC file stands
    in for the gadget's configfs folder here; the real-driver rig has the real one."""
    udc = os.path.join(sim.gadget, "UDC")
    fd = sim.open_port()
    identify(fd)
    upload(fd, image)
    sent = time.monotonic()
    os.write(fd, b"PUSK")
    check(sim.line("PUSK") == "PUSK", "no PUSK line")
    # Its reset comes first (a lower bound only: a busy machine can make it later).
    check(time.monotonic() - sent >= 0.095, "the reset took %.3f s" % (time.monotonic() - sent))
    check(sim.line("the port going") == "GONE COM7", "the port did not go")
    with open(udc) as f:
        check(f.read() == "\n", "the gadget was not unbound")
    check(sim.line("the port to come back") == "READY COM7 " + sim.terminal,
          "the terminal did not come back")
    with open(udc) as f:
        check(f.read() == "fake_udc.0\n", "the gadget was not bound to its controller again")
    # Opened anew and raw: the new firmware hears the question and answers it whole.
    identify(fd, b"QUORVANDELL A1 8.6")
    os.close(fd)
    report = sim.stop()
    check(report["port_hangups"] == 1, "port_hangups %d" % report["port_hangups"])
    check(report["queries_after_pusk"] == 1 and report["bytes_after_image"] == 0,
          "after PUSK: %d questions, %d bytes after the image"
          % (report["queries_after_pusk"], report["bytes_after_image"]))


SCENARIOS = {
    "upload": (scenario_upload, []),
    # Serving a terminal that another program made: the emulator's rig uses this.
    "terminal": (scenario_upload, []),
    "terminal-gadget": (scenario_terminal_gadget, ["--blocks", "2", "--reenumerate-after-pusk",
                                                   "500", "--reset-ms", "100", "--after-pusk-id",
                                                   "QUORVANDELL A1 8.6"]),
    "byte-paced": (scenario_upload, ["--byte-paced"]),
    "jitter": (scenario_upload, ["--jitter-ms", "1", "--seed", "5"]),
    "adapter-timer": (scenario_upload, ["--adapter-timer-ms", "1"]),
    "adapter-timer-paced": (scenario_upload, ["--adapter-timer-ms", "16", "--paced",
                                              "--blocks", "24"]),
    "requery": (scenario_requery, []),
    "split": (scenario_split, ["--split-at", "3", "--split-pause-ms", "20"]),
    "split-id": (scenario_split_id, ["--split-at", "id", "--split-pause-ms", "200"]),
    "wrong-crc": (scenario_wrong_crc, ["--wrong-crc-at", "5"]),
    "hangup": (scenario_hangup, ["--hangup-after", "3"]),
    "final-at": (scenario_final_at, ["--final-at", "9"]),
    "no-final": (scenario_no_final, ["--no-final"]),
    "stall": (lambda sim, image: scenario_stall(sim, image, soft=False), ["--stall-after", "3"]),
    "stall-soft": (lambda sim, image: scenario_stall(sim, image, soft=True),
                   ["--stall-soft-after", "3"]),
    # A production line: devices change behind one port that stays open.
    "line-devices": (scenario_line_devices, ["--control", "--blocks", "4"]),
    "absent-start": (scenario_absent_start, ["--control", "--absent", "--blocks", "2"]),
    "line-hangup": (scenario_line_hangup, ["--control", "--blocks", "2"]),
    "line-blink": (scenario_line_blink, ["--control", "--blocks", "2"]),
    "reenumerate": (scenario_reenumerate, ["--blocks", "2", "--reenumerate-after-pusk", "100",
                                           "--boot-ms", "2000",
                                           "--after-pusk-id", "QUORVANDELL A1 8.6"]),
    "id-delay": (scenario_id_delay, ["--id-delay-ms", "600", "--blocks", "2"]),
    "strict": (scenario_strict, ["--strict", "--id-delay-ms", "600", "--blocks", "2",
                                 "--after-pusk-id", "QUORVANDELL A1 8.6"]),
    "noise": (scenario_noise, ["--strict", "--noise-every-ms", "20", "--seed", "3", "--blocks", "2",
                               "--stray-after-id", "2e", "--after-pusk-id-hex",
                               (b"QUORVANDELL A1 8.6\r\n").hex()]),
    "reenumerate-device": (scenario_reenumerate_device, ["--control", "--absent", "--blocks", "2"]),
    "stream-id": (scenario_stream_id, ["--id", "QUORVANDELL A1 8.4 ", "--id-then-banner",
                                       "100000", "--byte-paced"]),
}


def blocks_of(extra):
    return int(extra[extra.index("--blocks") + 1]) if "--blocks" in extra else BLOCKS


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--scenario", choices=SCENARIOS, default="upload")
    ap.add_argument("--paced", action="store_true")
    args = ap.parse_args()
    run, extra = SCENARIOS[args.scenario]
    if args.paced:
        extra = extra + ["--paced"]
    with tempfile.TemporaryDirectory() as workdir:
        sim = Sim(args.sim, workdir, extra, on_terminal=args.scenario.startswith("terminal"),
                  gadget=args.scenario == "terminal-gadget")
        try:
            run(sim, image_bytes(blocks_of(extra)))
        except Failure as e:
            print("FAIL %s: %s" % (args.scenario, e))
            return 1
        finally:
            if sim.proc.poll() is None:
                sim.proc.kill()
                sim.proc.wait()
            if sim.emulator_side is not None:
                os.close(sim.emulator_side)
    print("PASS %s" % args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
