#include "report.h"

#include <cstdio>

namespace devsim {
namespace {

std::string Number(const std::optional<double>& v) {
  if (!v) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", *v);
  return buf;
}

std::string Index(const std::optional<std::uint32_t>& v) {
  return v ? std::to_string(*v) : "null";
}

std::string Bool(bool v) {
  return v ? "true" : "false";
}

}  // namespace

std::string ToJson(const Report& r) {
  std::string s = "{\n";
  auto field = [&s](const char* name, const std::string& value, bool last = false) {
    s += "  \"";
    s += name;
    s += "\": ";
    s += value;
    s += last ? "\n" : ",\n";
  };
  field("queries", std::to_string(r.queries));
  field("queries_after_pusk", std::to_string(r.queries_after_pusk));
  field("bytes_received", std::to_string(r.bytes_received));
  field("blocks_received", std::to_string(r.blocks_received));
  field("blocks_answered", std::to_string(r.blocks_answered));
  field("final_sent", Bool(r.final_sent));
  field("final_at_block", Index(r.final_at_block));
  field("pusk_seen", Bool(r.pusk_seen));
  field("bytes_after_pusk", std::to_string(r.bytes_after_pusk));
  field("ignored_bytes", std::to_string(r.ignored_bytes));
  field("stray_bytes", std::to_string(r.stray_bytes));
  field("bytes_after_image", std::to_string(r.bytes_after_image));
  field("image_crc", std::to_string(r.image_crc));
  field("hung_up", Bool(r.hung_up));
  field("stalled", Bool(r.stalled));
  field("dropped_writes", std::to_string(r.dropped_writes));
  field("restarts", std::to_string(r.restarts));
  field("first_byte_ms", Number(r.first_byte_ms));
  field("final_ms", Number(r.final_ms));
  field("pusk_ms", Number(r.pusk_ms));
  field("reply_to_next_block_us", Number(r.reply_to_next_block_us));
  field("reply_to_next_block_max_us", Number(r.reply_to_next_block_max_us));
  field("reply_to_next_block_samples", std::to_string(r.reply_to_next_block_samples), true);
  s += "}\n";
  return s;
}

}  // namespace devsim
