/*
 * Builds the simulator's help text: a first line with the program name the caller passes in, then
 * one fixed block of text. Nothing is printed here and no option is read, so the caller decides
 * where the text goes. The block covers the options by topic, then the control commands that
 * --control takes from standard input, then the fields of the JSON report. Apart from the program
 * name, the result is the same on each call.
 */
#include "usage.h"

namespace devsim {

// Defaults and limits such as 508 blocks, 38462 baud or the 4500 ms of --late-ms are typed into
// the text and taken from no constant, so a change to one of them elsewhere has to be repeated
// here by hand. Some values also depend on each other within the text. The default identification
// comes back in the examples of --stray-after-id and --split-at id, and the latter cuts it after 7
// bytes, "QUORVAN" | "DELL A1 8.5", so a new default identification means new examples too.
std::string UsageText(std::string_view program) {
  // The view is copied into a string first, because a string literal and a string_view cannot be
  // joined with + in the language versions that lack that operator, and because a view need not
  // end in a zero byte. The result owns its characters, so the caller's buffer only has to live
  // through the call. A program called "sim" gives "Usage: sim [OPTIONS]" and a line break; an
  // empty name leaves two spaces there and is not treated specially.
  std::string text = "Usage: " + std::string(program) + " [OPTIONS]\n";
  text += R"(
Plays the bootloader of the device on a pseudo-terminal, for testing the updater without
hardware. Once the port is usable it prints one line, "READY <NAME> <slave path>", to stdout.
When "PUSK" has arrived and the output files are written it prints the line "PUSK". When the
port goes away (see "hangup" and --reenumerate-after-pusk) it prints "GONE <NAME>", and "READY
<NAME> <slave path>" again once it is back as a new pty.

The port
  --ports-dir DIR       publish the port as the symbolic link DIR/NAME -> /dev/pts/N
                        (DIR is created if missing; the link is removed on exit)
  --name NAME           port name for the link and the READY line (default SIM)
  --terminal PATH       serve the existing terminal PATH instead of a pty of its own, such as
                        the pty that an emulator made for a serial port of its guest; the
                        terminal is made raw. Excludes --ports-dir, --hangup-after,
                        --reenumerate-after-pusk (but see --gadget) and --stall-after (the
                        line's owner unplugs it)
  --gadget DIR          with --terminal: the terminal is the serial function (/dev/ttyGS0) of
                        the USB gadget made in the configfs folder DIR. A gadget bound to no
                        USB device controller is bound to the first the system has
                        (/sys/class/udc) once the terminal is ready. The port goes away by
                        unbinding the gadget (its UDC file), the host's port (/dev/ttyACM0)
                        with it, and comes back by binding it to the same controller again, the
                        terminal opened anew: --reenumerate-after-pusk, "hangup" and "blink"
                        work as on a pty of its own
  --control             take commands from standard input, one a line (see "Control commands")
  --absent              start with no device at the far end of the line: nothing answers

The device
  --id TEXT             identification reply (default "QUORVANDELL A1 8.5")
  --id-hex HEX          identification reply as hex bytes, e.g. "51 55 0d 0a"
  --foreign-id          answer the query as another device would ("OTHERDEVICE B2 1.0")
  --after-pusk-id TEXT  after "PUSK", answer every "VERS" with TEXT, as new firmware that
                        still answers does (counted as queries_after_pusk)
  --after-pusk-id-hex HEX
                        the same as hex bytes, e.g. a firmware that ends its answer with CR LF:
                        "51 55 4f 52 56 41 4e 44 45 4c 4c 20 41 31 20 38 2e 35 0d 0a"
  --strict              a strict bootloader: from the moment it has heard the "VERS" it answers,
                        every byte it gets is image data, as its UART's receive buffer holds it,
                        bytes that come during --id-delay-ms before its answer leaves included. A
                        second "VERS" goes into the image and is never answered (see
                        queries_in_image). Without it the bootloader answers every "VERS" until
                        the first image byte
  --stray-after-id HEX  send these bytes right after every identification, the new firmware's
                        too, in the same write: "2e" makes "QUORVANDELL A1 8.5."
  --noise-every-ms MS   send a stray byte now and then, unasked: 0x00, 0xFF, 0x7F, 0x80, 0xFE, '.',
                        CR or LF, at random pauses that average MS (those of a Poisson process,
                        drawn from --seed and the device's number, so a seed repeats them). In
                        the bootloader before it takes an image and in the firmware after
                        "PUSK"; never while it takes an image (from its first image byte, or
                        with --strict from its answer, to "PUSK"), nor while no host has the port
                        set up. MS: 1 to 600000 (counted as noise_bytes)
  --banner-bytes N      answer the query with a boot banner of N bytes in one go, without a
                        pause, naming no device (with --byte-paced: a stream that goes on for
                        N character times)
  --id-then-banner N    answer the query with the identification and, in the same answer, N
                        bytes of a boot banner after it (with --byte-paced: a stream that begins
                        with the identification and goes on for N character times)
  --id-delay-ms MS      answer every query of the bootloader MS later (at most 60000)
  --boot-ms MS          after "PUSK" the new firmware answers nothing for MS (at most 600000);
                        it counts what it gets (bytes_while_booting), then answers "VERS" with
                        --after-pusk-id, if given
  --reenumerate-after-pusk MS
                        at "PUSK" the port goes away at once (pty closed, link removed), as a
                        native USB device's does when it resets into its new firmware, and comes
                        back as a new pty under the same name MS later (at most 600000)
  --reset-ms MS         with --reenumerate-after-pusk: the device takes MS (at most 1000) to
                        reset after "PUSK", doing nothing else, before its port goes away; a
                        gadget (--gadget) leaves the bus then, before its files are written
  --on-connect nul|banner:N
                        when the device is connected (at start, or by "device"), send one 0x00
                        byte (a break, as a board being plugged or powered makes) or N bytes of a
                        boot banner unasked. Lost when no host has the port set up then
  --blocks N            image length in 256-byte blocks (default 508), the same for every device

Output files (written on exit, as soon as "PUSK" arrives, and when a device is taken away)
  --image-out FILE      every image byte received, in order
  --report FILE         JSON summary of the session (see below)
  Both describe the device currently at the far end of the line (or the last one there). Each
  device also gets its own FILE.devN (N = 1 for the first device connected, 2 for the next...),
  written at its "PUSK", when it is taken away, when the next one is connected, and on exit.

Line timing
  --paced               model the line: each host byte counts as arrived one character time
                        (10 bits) after the later of its write and the previous byte's arrival;
                        an answer is handed over once its last byte would have crossed the line
  --byte-paced          hand answers over one byte per write, a character time apart
  --baud N              bit rate for the character time (default 38462)
  --slow-ms MS          delay every answer by MS
  --jitter-ms M         hand every answer (identification too) over one byte per write, each
                        byte after a pause drawn uniformly from 0 to M ms (whole microseconds)
                        after the one before; the first byte of an answer gets such a pause too.
                        With --paced each byte also takes its character time. M: 1 to 1000
  --seed N              seed of those pauses (default 1); a seed repeats its pauses exactly
  --adapter-timer-ms M  model a USB-serial adapter in front of the host: answer bytes cross the
                        line into it a character time apart, and it hands over what it holds at
                        every multiple of M ms since the simulator started. An answer whose
                        bytes straddle such a tick reaches the host in two writes M ms apart.
                        M: 1 to 1000; combines with --paced
  --byte-paced, --jitter-ms and --adapter-timer-ms exclude each other.

Faults (K is a 0-based block index; the block options may be repeated)
  --wrong-crc-at K      answer block K with a wrong CRC (low byte xor 0x01)
  --silent-at K         never answer block K, keep running
  --split-at K          answer block K in two writes: the first byte, a pause, the rest
  --split-at id         answer every query in two writes: the first 7 bytes (all but the last
                        byte of a shorter reply), a pause, the rest: "QUORVAN" | "DELL A1 8.5"
  --split-id-after N    the same, cutting the identification after its first N bytes
  --split-pause-ms MS   the pause of a split answer (default 50, at most 10000)
  --garbage-at K        answer block K with 64 pseudo-random bytes instead
  --late-at K           answer block K correctly, but --late-ms MS later (default 4500)
  --hangup-after K      after answering block K close the port, as if unplugged, and exit 0;
                        the close waits for the host's next byte (which is dropped), or 1 s
                        at most, so that the answer is not lost with the port
  --final-at K          answer block K (before the last) with the final answer: the CRC so far,
                        then "FZ"; the device then waits for "PUSK" as after the last block, and
                        counts whatever else comes as bytes after the image
  --no-final            answer the last block with its CRC alone, without "FZ"; the device then
                        answers nothing more, counts further bytes as bytes after the image, and
                        still notes a "PUSK" (pusk_seen) from a host that sends it regardless
  --stall-after K       once block K has arrived, stop taking the host's bytes for good: the
                        answer to block K still goes out, but the pty is no longer read and its
                        output is stopped (as by a flow control line), so the host's next
                        write() blocks, or fails with EAGAIN when non-blocking
  --stall-soft-after K  the same, but only stop reading: the pty still takes host writes until
                        its buffer is full
  Bytes that the host sent after block K without waiting for its answer are lost in a stall.

Sessions
  --restart-after-idle-ms MS
                        a device in the middle of an image (or waiting for "PUSK" after it)
                        that hears nothing for MS ms forgets the image and waits for "VERS"
                        again, as a bootloader's watchdog would, so that a host that went away
                        can be followed by another; it prints the line "RESTART" then. The
                        output files and the report describe the session after the last restart.
                        MS: 1 to 600000

Control commands (with --control; each line is answered on stdout, once it has taken effect,
with "OK <command>", or "ERR <command>: <reason>")
  device TEXT           a new device is connected: a fresh bootloader that waits for "VERS",
                        with an empty image, and answers TEXT. The device before it is gone
  device OPTIONS        the same, described by device options as on this command line, words
                        in double quotes, e.g.
                          device --id "QUORVANDELL A2 8.3" --after-pusk-id "QUORVANDELL A2 8.4"
                                 --boot-ms 3000 --id-delay-ms 600 --on-connect nul
                        Device options are --id, --id-hex, --foreign-id, --banner-bytes,
                        --id-then-banner, --after-pusk-id, --after-pusk-id-hex, --strict,
                        --stray-after-id, --noise-every-ms, --id-delay-ms, --boot-ms,
                        --reenumerate-after-pusk, --reset-ms, --on-connect and the faults. Each
                        one not given has its default, not this command line's value; the
                        line's own options (port, timing, --blocks) stay as they are
  absent                the device is taken away: nothing answers, the port stays open, and what
                        arrives is counted (absent_bytes, and bytes_while_absent of the device
                        that left)
  nul                   send one 0x00 byte now
  banner N              send N bytes of a boot banner now, in one go (N: 1 to 1048576)
  hangup MS             the port goes away now (pty closed, link removed) and comes back as a new
                        pty under the same name MS later (0 to 600000), as a device that
                        re-enumerates or sits on a loose contact does. The device keeps its state;
                        answers not yet given are lost. Not with --terminal, but with --gadget
  blink ON_MS OFF_MS    a loose contact: from now on the port stays ON_MS, then goes away for
                        OFF_MS as with "hangup", over and over (each 10 to 600000). Not with
                        --terminal, but with --gadget
  blink off             the contact holds again; a port that is away still comes back

  -h, --help            show this text

Report fields: queries, queries_after_pusk, bytes_received, blocks_received, blocks_answered, final_sent,
final_at_block, pusk_seen, bytes_after_pusk, data_after_pusk, queries_in_image, noise_bytes,
ignored_bytes, stray_bytes, bytes_after_image,
image_crc, hung_up, stalled, dropped_writes, restarts, first_byte_ms, final_ms, pusk_ms (ms since start,
or null), reply_to_next_block_us (median time from the last write of a block's answer to
reading the first byte of the next block, or null), reply_to_next_block_max_us,
reply_to_next_block_samples.
  final_at_block        the block answered as the last one (normally the last block, K with
                        --final-at), or null when no such answer went out
  bytes_after_image     bytes after the image (its last block, or the block of an early final
                        answer) other than the first "PUSK", counting an unfinished "PUSK"
                        prefix too; the host sent exactly the image and then "PUSK" when
                        bytes_received is the image's length, pusk_seen is true and
                        bytes_after_image and bytes_after_pusk are both 0
  stray_bytes           the same, but without an unfinished "PUSK" prefix at the end
  bytes_after_pusk      bytes after the first "PUSK"
  data_after_pusk       those that were not part of a "VERS", whether or not the firmware was
                        listening: what was written into the running firmware
  queries_in_image      "VERS" found among the image bytes (which the image file holds): asked
                        of a strict bootloader after its answer, or of one in the middle of an
                        image. An image that holds the word itself counts too
  noise_bytes           stray bytes the device sent (--noise-every-ms)
  stalled               whether --stall-after or --stall-soft-after took effect
  device                which device the report describes (1 for the first), or null before
                        any was connected
  identification, after_pusk_identification
                        the device's answers to "VERS" (strings; every byte outside printable
                        ASCII, and a comma, brace, quote or backslash, as \u00XX), or null
  present               whether the device is still at the far end of the line
  connected_ms, removed_ms
                        when it was connected and taken away (ms since start, or null)
  bytes_while_booting   bytes after "PUSK" that came while the new firmware booted (--boot-ms)
  bytes_while_absent, queries_while_absent
                        bytes, and "VERS" among them, that reached the empty line after this
                        device was taken away, until the next one came
  image_file            the file holding this device's image, or null
  The line as a whole, whichever device the rest describes:
  devices               devices connected so far
  absent_bytes, absent_queries
                        everything that reached the line while no device was there
  port_hangups          times the port went away and came back

Answers are only written while the port is in raw mode (echo off): with echo on, the pty would
send them straight back as if the host had sent them.

Stops on SIGTERM, SIGINT or SIGHUP.
)";
  // The text already ends in a line break, since the literal closes on a line of its own, so a
  // caller that adds another prints an empty line. For judging the timing options described above:
  // at the default 38462 baud a character of 10 bits takes about 0.26 ms, a block of 256 bytes
  // about 67 ms, and the default image of 508 blocks, 130048 bytes, about 34 s before any answer
  // or pause is counted.
  return text;
}

}  // namespace devsim
