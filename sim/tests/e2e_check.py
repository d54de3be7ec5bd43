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
    def __init__(self, binary, workdir, extra, on_terminal=False):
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
        else:
            where = ["--ports-dir", self.ports]
        self.proc = subprocess.Popen(
            [binary, "--name", "COM7", "--report", self.report, "--image-out", self.image]
            + where + extra,
            stdout=subprocess.PIPE)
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


SCENARIOS = {
    "upload": (scenario_upload, []),
    # Serving a terminal that another program made: the emulator's rig uses this.
    "terminal": (scenario_upload, []),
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
        sim = Sim(args.sim, workdir, extra, on_terminal=args.scenario.startswith("terminal"))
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
