#include "usage.h"

namespace devsim {

std::string UsageText(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTIONS]\n";
  text += R"(
Plays the bootloader of the device on a pseudo-terminal, for testing the updater without
hardware. Once the port is usable it prints one line, "READY <NAME> <slave path>", to stdout.
When "PUSK" has arrived and the output files are written it prints the line "PUSK".

The port
  --ports-dir DIR       publish the port as the symbolic link DIR/NAME -> /dev/pts/N
                        (DIR is created if missing; the link is removed on exit)
  --name NAME           port name for the link and the READY line (default SIM)

The device
  --id TEXT             identification reply (default "QUORVANDELL A1 8.5")
  --id-hex HEX          identification reply as hex bytes, e.g. "51 55 0d 0a"
  --foreign-id          answer the query as another device would ("OTHERDEVICE B2 1.0")
  --blocks N            image length in 256-byte blocks (default 508)

Output files (written on exit, and also as soon as "PUSK" arrives)
  --image-out FILE      every image byte received, in order
  --report FILE         JSON summary of the session (see below)

Line timing
  --paced               model the line: each host byte counts as arrived one character time
                        (10 bits) after the later of its write and the previous byte's arrival;
                        an answer is handed over once its last byte would have crossed the line
  --byte-paced          hand answers over one byte per write, a character time apart
  --baud N              bit rate for the character time (default 38462)
  --slow-ms MS          delay every answer by MS

Faults (K is a 0-based block index; the block options may be repeated)
  --wrong-crc-at K      answer block K with a wrong CRC (low byte xor 0x01)
  --silent-at K         never answer block K, keep running
  --split-at K          answer block K in two writes: the first byte, a pause, the rest
  --split-pause-ms MS   that pause (default 50)
  --garbage-at K        answer block K with 64 pseudo-random bytes instead
  --hangup-after K      after answering block K close the port, as if unplugged, and exit 0;
                        the close waits for the host's next byte (which is dropped), or 1 s
                        at most, so that the answer is not lost with the port

  -h, --help            show this text

Report fields: queries, bytes_received, blocks_received, blocks_answered, final_sent,
pusk_seen, bytes_after_pusk, ignored_bytes, stray_bytes, image_crc, hung_up, dropped_writes,
first_byte_ms, final_ms, pusk_ms (ms since start, or null), reply_to_next_block_us (median
time from the last write of a block's answer to reading the first byte of the next block, or
null), reply_to_next_block_max_us, reply_to_next_block_samples.

Answers are only written while the port is in raw mode (echo off): with echo on, the pty would
send them straight back as if the host had sent them.

Stops on SIGTERM, SIGINT or SIGHUP.
)";
  return text;
}

}  // namespace devsim
