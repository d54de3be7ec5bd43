/*
 * Turns command-line words into checked Options, for the whole simulator or for one replacement
 * device on a line that already exists. Parsing runs in two passes: the first takes the words in
 * order and stores each value, some directly in the options and others in the parser's own fields;
 * the second checks ranges and combinations once all values are known, and derives the fields that
 * depend on several options. The first error ends the work, and options are returned only when
 * there was neither an error nor a request for help.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace devsim {
namespace {

// Limits are inclusive. Block indexes start at 0, so with 65536 blocks the highest index a fault
// can name is 65535.
constexpr std::uint32_t kMaxBlocks = 65536;
constexpr std::uint32_t kMaxBitRate = 10'000'000;
constexpr std::uint32_t kMaxSplitPauseMs = 10'000;
constexpr std::uint32_t kMaxLateMs = 60'000;
constexpr std::uint32_t kMaxBannerBytes = 16U << 20;
constexpr std::uint32_t kMaxIdDelayMs = 60'000;
constexpr std::uint32_t kMaxGoneMs = 600'000;
// The reset blocks the simulator: a moment, not a wait.
constexpr std::uint32_t kMaxResetMs = 1000;
constexpr std::uint32_t kMaxJitterMs = 1000;
constexpr std::uint32_t kMaxAdapterTimerMs = 1000;
constexpr std::uint32_t kMaxRestartIdleMs = 600'000;
constexpr std::uint32_t kMaxNoiseEveryMs = 600'000;
// A split identification cuts it mid-word by default, as a slow adapter does: "QUORVAN|DELL...".
constexpr std::size_t kDefaultIdSplit = 7;

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// '12x' parses as 12 but leaves ptr short of the end and is refused. A sign, a leading blank and a
// value too large for T are refused too, so nothing wraps: 4294967296 fails for 32 bits.
template <typename T = std::uint32_t>
std::optional<T> ParseUnsigned(std::string_view text) {
  T value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digit pairs; blanks between pairs are allowed for readability.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
  std::vector<std::uint8_t> out;
  // The first digit of an open pair, or -1 between pairs; '4F' gives 4, then 4 * 16 + 15 = 79.
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      // A blank may not cut a pair: '4 F' is refused, while '4F 50' gives two bytes.
      if (high >= 0) return std::nullopt;
      continue;
    }
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  // An unpaired last digit is an error, and so is text without a single pair, so callers never
  // receive an empty vector.
  if (high >= 0 || out.empty()) return std::nullopt;
  return out;
}

// Accepts one path component: joined to a directory, such a name stands for an entry directly
// inside it, not for the directory, its parent or something deeper.
bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Good for one Run: the position, the result and the source counters are not reset. The arguments
// and the line are only borrowed and must outlive Run; the result copies what it keeps, so it
// holds no views into them.
class Parser {
 public:
  // With `line`, only device options are taken, on top of that line's own options.
  Parser(std::span<const std::string_view> args, const Options* line) : args_(args), line_(line) {}

  ParsedArgs Run() {
    Options opts;
    if (line_) {
      opts = *line_;
      // The device starts from the defaults again, so nothing set for the old device carries over,
      // while the line's values stay for the checks that need them, such as the block count.
      opts.device = DeviceOptions{};
    }
    while (pos_ < args_.size() && result_.error.empty()) {
      const std::string_view arg = args_[pos_++];
      std::string_view key = arg;
      // Cleared for each word, or a value given with '=' would still be there for the next option.
      inline_value_.reset();
      // Only the first '=' separates, so '--id=A=B' gives the value 'A=B'. Words without the two
      // leading dashes are left whole.
      if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        key = arg.substr(0, eq);
        inline_value_ = arg.substr(eq + 1);
      }
      if (!Apply(key, opts)) break;
    }
    // A request for help does not end the loop, so a bad word after it is still an error; if there
    // is none, the checks are skipped and no options are returned.
    if (result_.error.empty() && !result_.help) Validate(opts);
    if (result_.error.empty() && !result_.help) result_.options = std::move(opts);
    return result_;
  }

 private:
  // Device options come first because both modes take them. ApplyDevice and ApplyLine return
  // nullopt for a key they do not know; a contained false means the key was known but its value
  // was refused, and Fail has already stored why.
  bool Apply(std::string_view key, Options& o) {
    if (const auto done = ApplyDevice(key, o.device)) return *done;
    if (!line_) {
      if (const auto done = ApplyLine(key, o)) return *done;
    }
    return Fail(std::string(line_ ? "unknown device option '" : "unknown option '") +
                std::string(key) + "'");
  }

  // nullopt: not a device option.
  std::optional<bool> ApplyDevice(std::string_view key, DeviceOptions& d) {
    if (key == "--foreign-id") return Flag(key, foreign_id_);
    if (key == "--banner-bytes") return OptionalNumber(key, banner_bytes_);
    if (key == "--id-then-banner") return OptionalNumber(key, id_then_banner_);
    if (key == "--late-at") return BlockSet(key, d.faults.late_at);
    if (key == "--late-ms") return Number(key, d.late_ms);
    if (key == "--id") return IdText(key, d);
    if (key == "--after-pusk-id") return AfterPuskId(key, d);
    if (key == "--after-pusk-id-hex") return AfterPuskIdHex(key, d);
    if (key == "--id-hex") return IdHex(key, d);
    if (key == "--stray-after-id") return HexBytes(key, d.id_stray);
    if (key == "--strict") return Flag(key, d.strict);
    if (key == "--noise-every-ms") return OptionalNumber(key, d.noise_every_ms);
    if (key == "--id-delay-ms") return Number(key, d.id_delay_ms);
    if (key == "--boot-ms") return Number(key, d.boot_ms);
    if (key == "--reenumerate-after-pusk") return OptionalNumber(key, d.reenumerate_after_pusk_ms);
    if (key == "--reset-ms") return Number(key, d.reset_ms);
    if (key == "--on-connect") return OnConnect(key, d);
    if (key == "--wrong-crc-at") return BlockSet(key, d.faults.wrong_crc_at);
    if (key == "--silent-at") return BlockSet(key, d.faults.silent_at);
    if (key == "--split-at") return SplitAt(key, d);
    if (key == "--garbage-at") return BlockSet(key, d.faults.garbage_at);
    if (key == "--hangup-after") return OptionalNumber(key, d.faults.hangup_after);
    if (key == "--split-id-after") return OptionalNumber(key, split_id_after_);
    if (key == "--final-at") return OptionalNumber(key, d.faults.final_at);
    if (key == "--no-final") return Flag(key, d.faults.no_final);
    if (key == "--stall-after") return OptionalNumber(key, stall_after_);
    if (key == "--stall-soft-after") return OptionalNumber(key, stall_soft_after_);
    return std::nullopt;
  }

  std::optional<bool> ApplyLine(std::string_view key, Options& o) {
    if (key == "--help" || key == "-h") return Flag(key, result_.help);
    if (key == "--paced") return Flag(key, o.paced);
    if (key == "--byte-paced") return Flag(key, o.byte_paced);
    if (key == "--ports-dir") return Text(key, o.ports_dir);
    if (key == "--terminal") return Text(key, o.terminal);
    if (key == "--gadget") return Text(key, o.gadget);
    if (key == "--name") return Text(key, o.name);
    if (key == "--image-out") return Text(key, o.image_out);
    if (key == "--report") return Text(key, o.report);
    if (key == "--blocks") return Number(key, o.blocks);
    if (key == "--baud") return Number(key, o.bit_rate);
    if (key == "--split-pause-ms") return Number(key, o.split_pause_ms);
    if (key == "--slow-ms") return Number(key, o.slow_ms);
    if (key == "--jitter-ms") return OptionalNumber(key, o.jitter_ms);
    if (key == "--seed") return Seed(key, o.seed);
    if (key == "--adapter-timer-ms") return OptionalNumber(key, o.adapter_timer_ms);
    if (key == "--restart-after-idle-ms") return OptionalNumber(key, o.restart_after_idle_ms);
    if (key == "--control") return Flag(key, o.control);
    if (key == "--absent") return Flag(key, o.absent);
    return std::nullopt;
  }

  // Returns false so that a caller can store the message and refuse in one statement. Run goes by
  // the stored message after Validate, which returns nothing itself.
  bool Fail(std::string message) {
    result_.error = std::move(message);
    return false;
  }

  // The value after '=' wins; otherwise the next word is consumed whatever it looks like, so '--id
  // --strict' makes '--strict' the identification. An inline value may be empty, as in
  // '--terminal='.
  std::optional<std::string_view> Value(std::string_view key) {
    if (inline_value_) return inline_value_;
    if (pos_ >= args_.size()) {
      Fail(std::string(key) + " needs a value");
      return std::nullopt;
    }
    return args_[pos_++];
  }

  bool Flag(std::string_view key, bool& flag) {
    if (inline_value_) return Fail(std::string(key) + " takes no value");
    flag = true;
    return true;
  }

  bool Text(std::string_view key, std::string& out) {
    const auto v = Value(key);
    if (!v) return false;
    out = *v;
    return true;
  }

  bool Number(std::string_view key, std::uint32_t& out) {
    const auto v = Value(key);
    if (!v) return false;
    const auto n = ParseUnsigned(*v);
    if (!n)
      return Fail(std::string(key) + " needs a non-negative whole number, got '" + std::string(*v) +
                  "'");
    out = *n;
    return true;
  }

  // A given 0 stays distinct from an option not given at all, which lets Validate refuse
  // --jitter-ms 0 yet accept its absence.
  bool OptionalNumber(std::string_view key, std::optional<std::uint32_t>& out) {
    std::uint32_t n = 0;
    if (!Number(key, n)) return false;
    out = n;
    return true;
  }

  bool Seed(std::string_view key, std::uint64_t& out) {
    const auto v = Value(key);
    if (!v) return false;
    const auto n = ParseUnsigned<std::uint64_t>(*v);
    if (!n)
      return Fail(std::string(key) + " needs a non-negative whole number, got '" + std::string(*v) +
                  "'");
    out = *n;
    return true;
  }

  // Each use adds one index, so a repeated option builds up a set and a repeated index changes
  // nothing. Whether the block exists is checked in Validate, since --blocks may come later.
  bool BlockSet(std::string_view key, std::set<std::uint32_t>& out) {
    std::uint32_t k = 0;
    if (!Number(key, k)) return false;
    out.insert(k);
    return true;
  }

  // A block index, or "id" for the identification reply.
  bool SplitAt(std::string_view key, DeviceOptions& d) {
    const auto v = Value(key);
    if (!v) return false;
    if (*v == "id") {
      // Only noted here: where the cut falls depends on the length of the reply, which a later
      // option may still change.
      split_id_ = true;
      return true;
    }
    const auto k = ParseUnsigned(*v);
    if (!k)
      return Fail(std::string(key) + " needs a block number or 'id', got '" + std::string(*v) +
                  "'");
    d.faults.split_at.insert(*k);
    return true;
  }

  // "nul", or "banner:N".
  bool OnConnect(std::string_view key, DeviceOptions& d) {
    const auto v = Value(key);
    if (!v) return false;
    if (*v == "nul") {
      d.on_connect = {0};
      return true;
    }
    constexpr std::string_view kBanner = "banner:";
    if (v->starts_with(kBanner)) {
      // 'banner:' with nothing after it fails to parse, and a length outside the range falls
      // through to the same message. The bound is checked before BannerText allocates.
      const auto n = ParseUnsigned(v->substr(kBanner.size()));
      if (n && *n > 0 && *n <= kMaxBannerBytes) {
        d.on_connect = BannerText(*n);
        return true;
      }
    }
    return Fail(std::string(key) + " needs 'nul' or 'banner:N' with N from 1 to " +
                std::to_string(kMaxBannerBytes) + ", got '" + std::string(*v) + "'");
  }

  // An empty text passes here and is refused by Validate. The counter makes a second --id an error
  // too, not a silent replacement.
  bool IdText(std::string_view key, DeviceOptions& d) {
    const auto v = Value(key);
    if (!v) return false;
    d.id_reply.assign(v->begin(), v->end());
    ++id_sources_;
    return true;
  }

  bool AfterPuskId(std::string_view key, DeviceOptions& d) {
    const auto v = Value(key);
    if (!v) return false;
    if (v->empty()) return Fail("--after-pusk-id needs a reply");
    d.after_pusk_id.assign(v->begin(), v->end());
    ++after_pusk_sources_;
    return true;
  }

  bool AfterPuskIdHex(std::string_view key, DeviceOptions& d) {
    if (!HexBytes(key, d.after_pusk_id)) return false;
    ++after_pusk_sources_;
    return true;
  }

  bool IdHex(std::string_view key, DeviceOptions& d) {
    if (!HexBytes(key, d.id_reply)) return false;
    ++id_sources_;
    return true;
  }

  // `out` is replaced only after the whole text has parsed, and then holds at least one byte. A
  // repeated --stray-after-id therefore replaces the earlier bytes.
  bool HexBytes(std::string_view key, std::vector<std::uint8_t>& out) {
    const auto v = Value(key);
    if (!v) return false;
    auto bytes = ParseHex(*v);
    if (!bytes) {
      return Fail(std::string(key) + " needs pairs of hex digits, got '" + std::string(*v) + "'");
    }
    out = std::move(*bytes);
    return true;
  }

  // The order matters. ValidateIdentification puts the final reply in place before its length is
  // used; ValidateStall fills in stall_after and soft_stall, which ValidateFinal and
  // ValidateTerminal read. The helpers' results only end the sequence early; Run looks at the
  // stored error.
  void Validate(Options& o) {
    if (!ValidateIdentification(o.device)) return;
    if (o.device.late_ms > kMaxLateMs) {
      Fail("--late-ms must be at most " + std::to_string(kMaxLateMs));
      return;
    }
    if (o.device.id_reply.empty()) {
      Fail("the identification reply must not be empty");
      return;
    }
    if (!ValidName(o.name)) {
      Fail("--name must be a plain file name");
      return;
    }
    if (o.blocks == 0 || o.blocks > kMaxBlocks) {
      Fail("--blocks must be between 1 and " + std::to_string(kMaxBlocks));
      return;
    }
    if (o.bit_rate == 0 || o.bit_rate > kMaxBitRate) {
      Fail("--baud must be between 1 and " + std::to_string(kMaxBitRate));
      return;
    }
    const Faults& f = o.device.faults;
    for (const auto* set :
         {&f.wrong_crc_at, &f.silent_at, &f.split_at, &f.garbage_at, &f.late_at}) {
      // std::set is sorted, so the last element is the largest, and checking it covers the whole
      // set. With 100 blocks, index 99 passes and 100 is refused.
      if (!set->empty() && *set->rbegin() >= o.blocks) {
        Fail("a fault names block " + std::to_string(*set->rbegin()) + " but the image has only " +
             std::to_string(o.blocks) + " blocks");
        return;
      }
    }
    if (f.hangup_after && *f.hangup_after >= o.blocks) {
      Fail("--hangup-after names block " + std::to_string(*f.hangup_after) +
           " but the image has only " + std::to_string(o.blocks) + " blocks");
      return;
    }
    if (!ValidateTiming(o) || !ValidateIdSplit(o) || !ValidateStall(o)) return;
    if (!ValidateFinal(o) || !ValidateDeviceTiming(o.device)) return;
    ValidateTerminal(o);
  }

  bool ValidateIdentification(DeviceOptions& d) {
    // --id and --id-hex have already written id_reply and counted themselves; the other two add
    // one each here. With more than one source, the reply would depend on which was applied last.
    if (id_sources_ + (foreign_id_ ? 1 : 0) + (banner_bytes_ ? 1 : 0) > 1) {
      return Fail("--id, --id-hex, --foreign-id and --banner-bytes exclude each other");
    }
    if (after_pusk_sources_ > 1) {
      return Fail("--after-pusk-id and --after-pusk-id-hex exclude each other");
    }
    if (foreign_id_) d.id_reply.assign(kForeignId.begin(), kForeignId.end());
    if (banner_bytes_) {
      if (*banner_bytes_ == 0 || *banner_bytes_ > kMaxBannerBytes) {
        return Fail("--banner-bytes must be between 1 and " + std::to_string(kMaxBannerBytes));
      }
      d.id_reply = BannerText(*banner_bytes_);
    }
    if (id_then_banner_) {
      if (*id_then_banner_ == 0 || *id_then_banner_ > kMaxBannerBytes) {
        return Fail("--id-then-banner must be between 1 and " + std::to_string(kMaxBannerBytes));
      }
      if (banner_bytes_) return Fail("--id-then-banner and --banner-bytes exclude each other");
      d.id_trailer = BannerText(*id_then_banner_);
    }
    return true;
  }

  bool ValidateDeviceTiming(const DeviceOptions& d) {
    if (d.id_delay_ms > kMaxIdDelayMs) {
      return Fail("--id-delay-ms must be at most " + std::to_string(kMaxIdDelayMs));
    }
    if (d.boot_ms > kMaxGoneMs) {
      return Fail("--boot-ms must be at most " + std::to_string(kMaxGoneMs));
    }
    if (d.reenumerate_after_pusk_ms && *d.reenumerate_after_pusk_ms > kMaxGoneMs) {
      return Fail("--reenumerate-after-pusk must be at most " + std::to_string(kMaxGoneMs));
    }
    if (d.reset_ms > 0 && !d.reenumerate_after_pusk_ms) {
      return Fail("--reset-ms needs --reenumerate-after-pusk");
    }
    if (d.reset_ms > kMaxResetMs) {
      return Fail("--reset-ms must be at most " + std::to_string(kMaxResetMs));
    }
    if (d.noise_every_ms && (*d.noise_every_ms == 0 || *d.noise_every_ms > kMaxNoiseEveryMs)) {
      return Fail("--noise-every-ms must be between 1 and " + std::to_string(kMaxNoiseEveryMs));
    }
    return true;
  }

  // On a terminal that another program made, the line belongs to that program: the simulator
  // can neither unplug it nor hold its flow control, and the host's name for it is not ours.
  // Only a USB gadget's own terminal can leave the bus: by its gadget.
  bool ValidateTerminal(const Options& o) {
    if (!o.gadget.empty() && o.terminal.empty()) {
      return Fail("--gadget needs --terminal, the gadget's serial terminal");
    }
    if (o.terminal.empty()) return true;
    if (!o.ports_dir.empty()) return Fail("--terminal and --ports-dir exclude each other");
    if (o.device.faults.hangup_after) {
      return Fail("--terminal and --hangup-after exclude each other");
    }
    if (o.device.reenumerate_after_pusk_ms && o.gadget.empty()) {
      return Fail("--terminal and --reenumerate-after-pusk exclude each other, but with --gadget");
    }
    // Reads what ValidateStall stored: a soft stall sets stall_after as well, so soft_stall is
    // what tells the two options apart.
    if (o.device.faults.stall_after && !o.device.soft_stall) {
      return Fail("--terminal and --stall-after exclude each other (--stall-soft-after works)");
    }
    return true;
  }

  bool ValidateTiming(const Options& o) {
    if (o.split_pause_ms > kMaxSplitPauseMs) {
      return Fail("--split-pause-ms must be at most " + std::to_string(kMaxSplitPauseMs));
    }
    if (o.jitter_ms && (*o.jitter_ms == 0 || *o.jitter_ms > kMaxJitterMs)) {
      return Fail("--jitter-ms must be between 1 and " + std::to_string(kMaxJitterMs));
    }
    if (o.adapter_timer_ms &&
        (*o.adapter_timer_ms == 0 || *o.adapter_timer_ms > kMaxAdapterTimerMs)) {
      return Fail("--adapter-timer-ms must be between 1 and " + std::to_string(kMaxAdapterTimerMs));
    }
    if (o.restart_after_idle_ms &&
        (*o.restart_after_idle_ms == 0 || *o.restart_after_idle_ms > kMaxRestartIdleMs)) {
      return Fail("--restart-after-idle-ms must be between 1 and " +
                  std::to_string(kMaxRestartIdleMs));
    }
    // Each of them decides how answer bytes are grouped into writes.
    if ((o.byte_paced ? 1 : 0) + (o.jitter_ms ? 1 : 0) + (o.adapter_timer_ms ? 1 : 0) > 1) {
      return Fail("--byte-paced, --jitter-ms and --adapter-timer-ms exclude each other");
    }
    return true;
  }

  // Turns --split-at id and --split-id-after into one cut position. Both sides of the cut must
  // hold at least one byte, so the position runs from 1 to length - 1.
  bool ValidateIdSplit(Options& o) {
    if (!split_id_ && !split_id_after_) return true;
    const std::size_t length = o.device.id_reply.size();
    if (length < 2) return Fail("a one-byte identification reply cannot be split");
    if (split_id_after_ && (*split_id_after_ == 0 || *split_id_after_ >= length)) {
      return Fail("--split-id-after must be between 1 and " + std::to_string(length - 1) +
                  " for an identification reply of " + std::to_string(length) + " bytes");
    }
    // An explicit position wins over the default. The default is shortened for small replies: 18
    // bytes are cut after min(7, 17) = 7, but 4 bytes after min(7, 3) = 3.
    o.device.faults.split_id_after =
        split_id_after_ ? std::size_t{*split_id_after_} : std::min(kDefaultIdSplit, length - 1);
    return true;
  }

  // Both options end in the same field, stall_after, with soft_stall as the difference; neither
  // field is written until the checks here have passed.
  bool ValidateStall(Options& o) {
    if (stall_after_ && stall_soft_after_) {
      return Fail("--stall-after and --stall-soft-after exclude each other");
    }
    const auto stall = stall_after_ ? stall_after_ : stall_soft_after_;
    if (!stall) return true;
    if (*stall >= o.blocks) {
      return Fail(std::string(stall_after_ ? "--stall-after" : "--stall-soft-after") +
                  " names block " + std::to_string(*stall) + " but the image has only " +
                  std::to_string(o.blocks) + " blocks");
    }
    if (o.device.faults.hangup_after) {
      return Fail("--hangup-after and --stall-after/--stall-soft-after exclude each other");
    }
    o.device.faults.stall_after = stall;
    o.device.soft_stall = stall_soft_after_.has_value();
    return true;
  }

  bool ValidateFinal(const Options& o) {
    const Faults& f = o.device.faults;
    if (!f.final_at) return true;
    if (f.no_final) return Fail("--final-at and --no-final exclude each other");
    const std::uint32_t k = *f.final_at;
    if (k + 1 >= o.blocks) {
      return Fail("--final-at must name a block before the last one, got " + std::to_string(k) +
                  " for an image of " + std::to_string(o.blocks) + " blocks");
    }
    // Blocks after an early final answer never come, so a fault there could never show.
    std::optional<std::uint32_t> latest = f.hangup_after;
    // From here on `latest` grows to the largest block index named by a hang-up, a stall or a
    // fault set, and stays empty when there is none.
    if (f.stall_after && (!latest || *f.stall_after > *latest)) latest = f.stall_after;
    for (const auto* set :
         {&f.wrong_crc_at, &f.silent_at, &f.split_at, &f.garbage_at, &f.late_at}) {
      if (!set->empty() && (!latest || *set->rbegin() > *latest)) latest = *set->rbegin();
    }
    // A fault at the final block itself is allowed and only a later one is refused: with
    // --final-at 5, a fault at 5 passes and one at 6 does not.
    if (latest && *latest > k) {
      return Fail("a fault names block " + std::to_string(*latest) +
                  ", which comes after --final-at " + std::to_string(k));
    }
    return true;
  }

  std::span<const std::string_view> args_;
  const Options* line_ = nullptr;
  std::size_t pos_ = 0;
  std::optional<std::string_view> inline_value_;
  ParsedArgs result_;
  int id_sources_ = 0;
  int after_pusk_sources_ = 0;
  bool foreign_id_ = false;
  std::optional<std::uint32_t> banner_bytes_;
  std::optional<std::uint32_t> id_then_banner_;
  bool split_id_ = false;
  std::optional<std::uint32_t> split_id_after_;
  std::optional<std::uint32_t> stall_after_;
  std::optional<std::uint32_t> stall_soft_after_;
};

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string_view> args) {
  return Parser(args, nullptr).Run();
}

ParsedArgs ParseDeviceArgs(std::span<const std::string_view> args, const Options& line) {
  return Parser(args, &line).Run();
}

std::vector<std::uint8_t> BannerText(std::uint32_t length) {
  std::vector<std::uint8_t> out;
  out.reserve(length);
  for (std::uint32_t line = 0; out.size() < length; ++line) {
    const std::string text = "boot banner line " + std::to_string(line) + "\r\n";
    for (const char c : text) {
      if (out.size() == length) break;
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

}  // namespace devsim
