#include "options.h"

#include <charconv>
#include <limits>

namespace devsim {
namespace {

constexpr std::uint32_t kMaxBlocks = 65536;
constexpr std::uint32_t kMaxBitRate = 10'000'000;

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
  std::uint32_t value = 0;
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
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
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
  if (high >= 0 || out.empty()) return std::nullopt;
  return out;
}

bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  ParsedArgs Run() {
    Options opts;
    while (pos_ < args_.size() && result_.error.empty()) {
      const std::string_view arg = args_[pos_++];
      std::string_view key = arg;
      inline_value_.reset();
      if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        key = arg.substr(0, eq);
        inline_value_ = arg.substr(eq + 1);
      }
      if (!Apply(key, opts)) break;
    }
    if (result_.error.empty() && !result_.help) Validate(opts);
    if (result_.error.empty() && !result_.help) result_.options = std::move(opts);
    return result_;
  }

 private:
  bool Apply(std::string_view key, Options& o) {
    if (key == "--help" || key == "-h") return Flag(key, result_.help);
    if (key == "--paced") return Flag(key, o.paced);
    if (key == "--byte-paced") return Flag(key, o.byte_paced);
    if (key == "--foreign-id") return Flag(key, foreign_id_);
    if (key == "--ports-dir") return Text(key, o.ports_dir);
    if (key == "--name") return Text(key, o.name);
    if (key == "--image-out") return Text(key, o.image_out);
    if (key == "--report") return Text(key, o.report);
    if (key == "--id") return IdText(key, o);
    if (key == "--id-hex") return IdHex(key, o);
    if (key == "--blocks") return Number(key, o.blocks);
    if (key == "--baud") return Number(key, o.bit_rate);
    if (key == "--split-pause-ms") return Number(key, o.split_pause_ms);
    if (key == "--slow-ms") return Number(key, o.slow_ms);
    if (key == "--wrong-crc-at") return BlockSet(key, o.faults.wrong_crc_at);
    if (key == "--silent-at") return BlockSet(key, o.faults.silent_at);
    if (key == "--split-at") return BlockSet(key, o.faults.split_at);
    if (key == "--garbage-at") return BlockSet(key, o.faults.garbage_at);
    if (key == "--hangup-after") {
      std::uint32_t k = 0;
      if (!Number(key, k)) return false;
      o.faults.hangup_after = k;
      return true;
    }
    return Fail("unknown option '" + std::string(key) + "'");
  }

  bool Fail(std::string message) {
    result_.error = std::move(message);
    return false;
  }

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

  bool BlockSet(std::string_view key, std::set<std::uint32_t>& out) {
    std::uint32_t k = 0;
    if (!Number(key, k)) return false;
    out.insert(k);
    return true;
  }

  bool IdText(std::string_view key, Options& o) {
    const auto v = Value(key);
    if (!v) return false;
    o.id_reply.assign(v->begin(), v->end());
    ++id_sources_;
    return true;
  }

  bool IdHex(std::string_view key, Options& o) {
    const auto v = Value(key);
    if (!v) return false;
    auto bytes = ParseHex(*v);
    if (!bytes) return Fail("--id-hex needs pairs of hex digits, got '" + std::string(*v) + "'");
    o.id_reply = std::move(*bytes);
    ++id_sources_;
    return true;
  }

  void Validate(Options& o) {
    if (id_sources_ + (foreign_id_ ? 1 : 0) > 1) {
      Fail("--id, --id-hex and --foreign-id exclude each other");
      return;
    }
    if (foreign_id_) o.id_reply.assign(kForeignId.begin(), kForeignId.end());
    if (o.id_reply.empty()) {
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
    const Faults& f = o.faults;
    for (const auto* set : {&f.wrong_crc_at, &f.silent_at, &f.split_at, &f.garbage_at}) {
      if (!set->empty() && *set->rbegin() >= o.blocks) {
        Fail("a fault names block " + std::to_string(*set->rbegin()) + " but the image has only " +
             std::to_string(o.blocks) + " blocks");
        return;
      }
    }
    if (f.hangup_after && *f.hangup_after >= o.blocks) {
      Fail("--hangup-after names block " + std::to_string(*f.hangup_after) +
           " but the image has only " + std::to_string(o.blocks) + " blocks");
    }
  }

  std::span<const std::string_view> args_;
  std::size_t pos_ = 0;
  std::optional<std::string_view> inline_value_;
  ParsedArgs result_;
  int id_sources_ = 0;
  bool foreign_id_ = false;
};

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string_view> args) {
  return Parser(args).Run();
}

}  // namespace devsim
